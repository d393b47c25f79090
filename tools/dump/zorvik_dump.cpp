// zorvik-dump: writes, for each Python file, one JSON line in the format of the CPython
// oracle (tools/oracle/README.md), so that the oracle's `compare` can hold our front end to
// CPython file by file.
//
//   zorvik-dump [--no-ast] [--no-tokens] FILE...     ('-' = newline-separated paths on stdin)
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/source_text.h"
#include "syntax/ast_dump.h"
#include "syntax/parser.h"
#include "syntax/token.h"
#include "syntax/tokenizer.h"

namespace {

using zorvik::syntax::append_json_string;
using zorvik::syntax::SyntaxError;
using zorvik::syntax::TokenKind;

constexpr std::string_view kUsage =
    "usage: zorvik-dump [--no-ast] [--no-tokens] [--parse-only] FILE...\n"
    "  Prints one JSON object per line per file, in the CPython oracle's format.\n"
    "  A FILE given as '-' stands for a newline-separated list of paths read from stdin.\n"
    "  --parse-only parses each file and prints nothing (for timing).\n";

struct Options {
  bool ast = true;
  bool tokens = true;
  bool parse_only = false;
  std::vector<std::string> files;
};

// Writes the value in decimal; the largest uint32, 4294967295, has ten digits, so the 16-byte
// buffer always holds it.
void append_number(std::string& out, std::uint32_t value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Completes a record whose path and comma are already written, closing both the error object and
// the outer object. An end that is not past the start is written as null, so start 5 with end 5
// gives "start":5,"end":null.
void append_syntax_error(std::string& out, const SyntaxError& error) {
  out += R"("ok":false,"error":{"kind":"syntax","message":)";
  append_json_string(out, error.message);
  out += ",\"start\":";
  append_number(out, error.start);
  out += ",\"end\":";
  if (error.end > error.start) {
    append_number(out, error.end);
  } else {
    out += "null";
  }
  out += "}}";
}

// Each token becomes a three-element array [label, start, end]. Operators and error tokens are
// labelled by their own source text and every other kind by its oracle name, so in "x = 1" the "="
// appears as "=" while x and 1 appear by kind name. The leading comma assumes earlier fields are
// already in the object.
void append_tokens(std::string& out, std::string_view text,
                   std::span<const zorvik::syntax::Token> tokens) {
  {
    out += ",\"tokens\":[";
    bool first = true;
    for (const auto& token : tokens) {
      if (!first) {
        out += ',';
      }
      first = false;
      out += '[';
      if (zorvik::syntax::is_operator(token.kind) || token.kind == TokenKind::ErrorToken) {
        append_json_string(out, text.substr(token.start, token.end - token.start));
      } else {
        out += '"';
        out += zorvik::syntax::oracle_name(token.kind);
        out += '"';
      }
      out += ',';
      append_number(out, token.start);
      out += ',';
      append_number(out, token.end);
      out += ']';
    }
    out += ']';
  }
}

// Builds one newline-terminated JSON line per file. Invalid UTF-8 is reported before any
// tokenizing or parsing. With the tree enabled, the tokens printed are the parser's own; otherwise
// they come from a separate tokenize pass.
void append_file(std::string& out, const std::string& path, const std::string& bytes,
                 const Options& options) {
  out += "{\"path\":";
  append_json_string(out, path);
  out += ',';
  if (zorvik::find_invalid_utf8(bytes)) {
    out += R"("ok":false,"error":{"kind":"not-utf8"}})";
    out += '\n';
    return;
  }
  std::string_view text(bytes);
  if (options.ast) {
    auto parsed = zorvik::syntax::parse_module(text);
    if (!parsed) {
      append_syntax_error(out, parsed.error());
      out += '\n';
      return;
    }
    out += "\"ok\":true,\"ast\":";
    zorvik::syntax::append_ast_json(out, *parsed, text);
    if (options.tokens) {
      append_tokens(out, text, parsed->tokens());
    }
    out += "}\n";
    return;
  }
  // Without a tree, "ok" says whether CPython's tokenize module accepts the text, and that
  // module is more lenient than the parser.
  auto result = zorvik::syntax::tokenize(text, {.tokenize_module = true});
  // A tokenizer error replaces the whole result, so no partial token list is printed.
  if (result.error) {
    append_syntax_error(out, *result.error);
    out += '\n';
    return;
  }
  out += "\"ok\":true";
  if (options.tokens) {
    append_tokens(out, text, result.tokens);
  }
  out += "}\n";
}

// The bytes buffer is reused across files, and assign replaces its previous contents. The read
// fails if the file cannot be opened or the stream ends in a bad state.
auto read_file(const std::string& path, std::string& bytes) -> bool {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

auto main(int argc, char** argv) -> int {
  Options options;
  bool only_files = false;
  // Every argument is read before any output is produced, so an option still takes effect when it
  // comes after the files. After "--", each argument counts as a path, including "-" and names
  // starting with "--". A "-" reads paths from stdin, one per line, dropping a trailing carriage
  // return and skipping blank lines.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (only_files || !arg.starts_with("--")) {
      if (arg == "-" && !only_files) {
        std::string line;
        while (std::getline(std::cin, line)) {
          if (!line.empty() && line.back() == '\r') {
            line.pop_back();
          }
          if (!line.empty()) {
            options.files.push_back(line);
          }
        }
      } else {
        options.files.emplace_back(arg);
      }
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--no-ast") {
      options.ast = false;
    } else if (arg == "--no-tokens") {
      options.tokens = false;
    } else if (arg == "--parse-only") {
      options.parse_only = true;
    } else if (arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    } else {
      std::fprintf(stderr, "zorvik-dump: unknown option %s\n%s", argv[i], kUsage.data());
      return 2;
    }
  }
  std::string out;
  std::string bytes;
  std::size_t refused = 0;
  // Each record is built whole in out and then written with one fwrite; a short write stops the
  // run with status 1.
  for (const auto& path : options.files) {
    out.clear();
    if (!read_file(path, bytes)) {
      out += "{\"path\":";
      append_json_string(out, path);
      out += R"(,"ok":false,"error":{"kind":"other","message":"unreadable"}})";
      out += '\n';
    } else if (options.parse_only) {
      auto parsed = zorvik::syntax::parse_module(bytes);
      if (!parsed) {
        ++refused;
      }
      continue;
    } else {
      append_file(out, path, bytes, options);
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
      return 1;
    }
  }
  // The summary goes to stderr, leaving stdout empty in this mode.
  if (options.parse_only) {
    std::fprintf(stderr, "%zu files, %zu refused\n", options.files.size(), refused);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
