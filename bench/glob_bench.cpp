// Cost of matching one compiled per-file-ignore pattern against one path: the per-file
// test runs it up to three times per entry and enabled rule, so it must stay far below a
// microsecond.
#include <benchmark/benchmark.h>

#include <string>

#include "support/glob.h"

namespace {

void match(benchmark::State& state, const char* pattern, const std::string& path) {
  auto glob = zorvik::Glob::compile(pattern);
  if (!glob) {
    state.SkipWithError(glob.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(glob->matches(path));
  }
}

const std::string kDeepPath =
    "/home/developer/projects/service/src/service/handlers/internal/test_request_parsing.py";

void BM_GlobLeadingDoubleStar(benchmark::State& state) {
  match(state, "**/tests/**/test_*.py", kDeepPath);
}
BENCHMARK(BM_GlobLeadingDoubleStar);

void BM_GlobPrefixStar(benchmark::State& state) { match(state, "tests/*", kDeepPath); }
BENCHMARK(BM_GlobPrefixStar);

void BM_GlobAlternativesAndClass(benchmark::State& state) {
  match(state, "{src,lib}/**/[a-z]*_{parsing,io}.py[iw]", kDeepPath);
}
BENCHMARK(BM_GlobAlternativesAndClass);

void BM_GlobManyStars(benchmark::State& state) {
  match(state, "*s*r*v*c*h*n*d*l*r*s*.py", kDeepPath);
}
BENCHMARK(BM_GlobManyStars);

void BM_GlobFileName(benchmark::State& state) {
  match(state, "test_*.py", std::string("test_request_parsing.py"));
}
BENCHMARK(BM_GlobFileName);

}  // namespace
