// Tokenizer and parser throughput over a real corpus held in memory: the Python 3.11
// standard library (ZORVIK_BENCH_CORPUS names another folder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/tokenizer.h"

namespace {

// Only the first call walks the folder and reads the files; the function-local static then hands
// the same texts to every later call and every benchmark here, and whichever benchmark calls it
// first pays for the reading.
auto corpus() -> const std::vector<std::string>& {
  static const std::vector<std::string> texts = [] {
    const char* root = std::getenv("ZORVIK_BENCH_CORPUS");
    // An unset ZORVIK_BENCH_CORPUS gives a null pointer, so the default folder is used.
    std::filesystem::path folder = root != nullptr ? root : "/usr/lib/python3.11";
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // The error-code overloads do not throw: a folder that cannot be opened yields the end
      // iterator at once, and a failure while walking ends the walk, keeping the texts already
      // read.
      if (error) {
        break;
      }
      const auto& path = it->path();
      // The substring test drops any path containing "-packages", so trees such as site-packages
      // are left out along with every non-.py file.
      if (path.extension() != ".py" || path.string().find("-packages") != std::string::npos) {
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return texts;
}

auto corpus_bytes() -> std::int64_t {
  std::int64_t total = 0;
  for (const auto& text : corpus()) {
    total += static_cast<std::int64_t>(text.size());
  }
  return total;
}

void BM_Tokenize(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      auto tokens = zorvik::syntax::tokenize(text);
      benchmark::DoNotOptimize(tokens.tokens.data());
    }
  }
  // One iteration covers the whole corpus, so bytes per iteration is the corpus size.
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_TokenizeAndParse(benchmark::State& state) {
  std::int64_t parsed = 0;
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      auto result = zorvik::syntax::parse_module(text);
      parsed += result.has_value() ? 1 : 0;
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
  state.counters["files"] = static_cast<double>(corpus().size());
  // Divided by the iterations, this is files parsed per pass: with 1 000 files of which 998 parse,
  // each iteration adds 998 and the counter reads 998, beside files.
  state.counters["parsed"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TokenizeAndParse)->Unit(benchmark::kMillisecond);

// What the check run does: each file read into a padded text, tokenized in place and parsed
// into one workspace that every file reuses.
void BM_TokenizeAndParseInWorkspace(benchmark::State& state) {
  // The padded copies are made before the timed loop, so only tokenizing and parsing into the
  // shared workspace are measured.
  std::vector<zorvik::syntax::PaddedText> padded;
  for (const auto& text : corpus()) {
    padded.emplace_back(text);
  }
  zorvik::syntax::ParseWorkspace workspace;
  std::int64_t parsed = 0;
  for (auto _ : state) {
    for (const auto& text : padded) {
      auto result = zorvik::syntax::parse_module(text, workspace);
      parsed += result.has_value() ? 1 : 0;
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
  state.counters["parsed"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TokenizeAndParseInWorkspace)->Unit(benchmark::kMillisecond);

}  // namespace
