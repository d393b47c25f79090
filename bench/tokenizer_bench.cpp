// Tokenizer throughput over real code: every .py file of the system Python 3.11 standard
// library, held in memory and tokenized file by file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "source/source_text.h"
#include "syntax/tokenizer.h"

namespace {

auto load_stdlib() -> const std::vector<std::string>& {
  // Built once; with no standard library folder the list stays empty and the benchmark is skipped
  // rather than timing nothing.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const std::filesystem::path root = "/usr/lib/python3.11";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
      return out;
    }
    std::vector<std::filesystem::path> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // The error code ends the walk on the first failure; is_regular_file keeps out anything else
      // whose name ends in .py.
      if (it->path().extension() == ".py" && it->is_regular_file(ec)) {
        paths.push_back(it->path());
      }
    }
    // Sorting fixes the file order, which directory listing does not guarantee, so every run reads
    // the files in the same order.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Files with invalid UTF-8 are dropped, so the tokenizer is timed only on valid UTF-8.
      if (!zorvik::find_invalid_utf8(text)) {
        out.push_back(std::move(text));
      }
    }
    return out;
  }();
  return files;
}

void BM_TokenizeStdlib(benchmark::State& state) {
  const auto& files = load_stdlib();
  if (files.empty()) {
    state.SkipWithError("no Python 3.11 standard library under /usr/lib/python3.11");
    return;
  }
  // Bytes and tokens are counted once, outside the timed loop; bytes_per_token divides them, with
  // the token count clamped to 1 so an empty result cannot divide by zero.
  std::size_t bytes = 0;
  std::size_t tokens = 0;
  for (const auto& text : files) {
    bytes += text.size();
    tokens += zorvik::syntax::tokenize(text).tokens.size();
  }
  for (auto _ : state) {
    for (const auto& text : files) {
      auto result = zorvik::syntax::tokenize(text);
      benchmark::DoNotOptimize(result.tokens.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes_per_token"] =
      static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(tokens, 1));
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_TokenizeStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
