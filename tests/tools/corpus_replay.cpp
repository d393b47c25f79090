// corpus_replay: feeds files, and damaged copies of them, to a fuzz target's entry point in an
// ordinary build, so the sanitizer build's own checks (and the standard library's assertions,
// which the fuzzing build lacks) see the corpora without libFuzzer or clang.
//
//   corpus_replay [--mutants N] [--seed S] [--verbose | --print-mutant K] PATH...
//
// Every regular file below each PATH is passed as it is, in path order; then N copies, each
// with one token deleted, doubled, replaced or preceded by another, the way a real slip damages
// a file. The damage comes from a fixed-seed generator whose sequence the C++ standard defines,
// so a failing copy is the same on every machine: --verbose names each input before it is fed,
// and --print-mutant K writes copy K instead of running anything. A crash, a sanitizer report
// or a broken contract ends the run; there is no oracle to agree with.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "source/source_text.h"
#include "syntax/tokenizer.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int;

namespace {

namespace fs = std::filesystem;

// What a slip puts where a token was: punctuation and keywords the grammar treats specially,
// and one token of each literal kind.
constexpr std::string_view kReplacements[] = {
    ":",      "(",      ")",        ",",       "=",      "*",
    "**",     "if",     "else",     "lambda",  "not",    "[",
    "]",      "{",      "}",        ".",       "as",     "in",
    "yield",  "await",  "@",        ":=",      "async",  "del",
    "return", "for",    "match",    "case",    "type",   "->",
    ";",      "...",    "!",        "from",    "import", "global",
    "is",     "and",    "+",        "-",       "~",      "x",
    "1",      "\"s\"",  "f\"{x}\"", "b\"y\"",  "def",    "class",
    "with",   "try",    "except",   "finally", "while",  "pass",
    "raise",  "assert", "_",        "**=",     "+=",     "|",
    "\\",     "\n",     "    ",     "#",       "'''",    "t\"{x!r:>{w}}\""};

auto read_file(const fs::path& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void feed(std::string_view text) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// `std::uniform_int_distribution` may differ between standard libraries; this may not.
auto pick(std::mt19937& rng, std::size_t n) -> std::size_t { return rng() % n; }

auto mutate(std::mt19937& rng, const std::string& text) -> std::string {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (const auto& token : zorvik::syntax::tokenize(text).tokens) {
    if (token.end > token.start) {
      spans.emplace_back(token.start, token.end);
    }
  }
  if (spans.empty()) {
    std::string out = text;
    out += kReplacements[pick(rng, std::size(kReplacements))];
    return out;
  }
  const auto [a, b] = spans[pick(rng, spans.size())];
  const std::string_view other = kReplacements[pick(rng, std::size(kReplacements))];
  std::string out = text;
  switch (pick(rng, 4)) {
    case 0:
      out.erase(a, b - a);
      break;
    case 1:
      out.insert(b, text, a, b - a);
      out.insert(b, " ");
      break;
    case 2:
      out.replace(a, b - a, other);
      break;
    default:
      out.insert(a, " ");
      out.insert(a, other);
      break;
  }
  return out;
}

auto parse_count(std::string_view word, unsigned long& value) -> bool {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

auto main(int argc, char** argv) -> int {
  unsigned long mutants = 0;
  unsigned long seed = 1;
  bool verbose = false;
  std::optional<unsigned long> print_mutant;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--mutants" || arg == "--seed" || arg == "--print-mutant") && i + 1 < argc) {
      unsigned long value = 0;
      if (!parse_count(argv[++i], value)) {
        std::fprintf(stderr, "corpus_replay: %s wants a number\n", argv[i - 1]);
        return 2;
      }
      (arg == "--mutants" ? mutants : arg == "--seed" ? seed : print_mutant.emplace()) = value;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (!arg.starts_with("--")) {
      roots.emplace_back(arg);
    } else {
      std::fputs(
          "usage: corpus_replay [--mutants N] [--seed S] [--verbose | --print-mutant K] PATH...\n",
          stderr);
      return 2;
    }
  }

  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    if (fs::is_regular_file(root)) {
      files.push_back(root);
      continue;
    }
    if (!fs::is_directory(root)) {
      std::fprintf(stderr, "corpus_replay: no such file or directory: %s\n", root.c_str());
      return 2;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fputs("corpus_replay: no files to replay\n", stderr);
    return 2;
  }

  // Mutants start from texts the reader accepts: the others never reach the front end.
  std::vector<std::string> valid;
  for (const fs::path& file : files) {
    std::string text = read_file(file);
    if (!print_mutant) {
      if (verbose) {
        std::fprintf(stderr, "corpus_replay: %s\n", file.c_str());
      }
      feed(text);
    }
    if (!zorvik::find_invalid_utf8(text)) {
      valid.push_back(std::move(text));
    }
  }
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  if (print_mutant) {
    mutants = *print_mutant + 1;
  }
  for (unsigned long n = 0; n < mutants && !valid.empty(); ++n) {
    const std::string& original = valid[pick(rng, valid.size())];
    const std::string mutant = mutate(rng, original);
    if (print_mutant) {
      if (n == *print_mutant) {
        std::fwrite(mutant.data(), 1, mutant.size(), stdout);
      }
      continue;
    }
    if (verbose) {
      std::fprintf(stderr, "corpus_replay: damaged copy %lu\n", n);
    }
    feed(mutant);
  }
  if (print_mutant) {
    return 0;
  }
  std::printf("corpus_replay: %zu files and %lu damaged copies (seed %lu) passed\n", files.size(),
              valid.empty() ? 0UL : mutants, seed);
  return 0;
}
