// Inputs that once blew up: doubling each of them should double time and peak memory, no
// more. Run with the input size as the argument and compare neighbouring rows; the counter
// `peak_bytes` is the most memory held at once by one iteration (this executable counts
// every allocation, which is why it is separate from the other benchmarks).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "report/report.h"
#include "rules/rules.h"
#include "setup/discovery.h"
#include "setup/per_file_ignore.h"
#include "support/glob.h"
#include "support/ignore_files.h"
#include "syntax/parser.h"

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  g_live += malloc_usable_size(p);
  g_peak = std::max(g_peak, g_live);
  return p;
}

void release(void* p) {
  if (p != nullptr) {
    g_live -= malloc_usable_size(p);
    std::free(p);
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

auto repeat(std::string_view text, std::size_t times) -> std::string {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out.append(text);
  }
  return out;
}

// Runs `body` and records the peak memory of its last iteration beyond what was live before.
template <typename Body>
void measure(benchmark::State& state, Body body) {
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_live;
    g_peak = before;
    body();
    peak = g_peak - before;
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.SetComplexityN(state.range(0));
}

// A one-line definition with N inputs: N ZV005 findings on one row, analysed and printed.
void BM_FindingsOnOneRow(benchmark::State& state) {
  std::string source = "def f(";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    source.append("a").append(std::to_string(i)).append(", ");
  }
  source.append("): pass\n");
  const std::vector<const zorvik::Rule*> rules = {zorvik::find_rule_by_code("ZV005")};
  measure(state, [&] {
    const auto findings = zorvik::analyse_source("a.py", source, rules);
    benchmark::DoNotOptimize(zorvik::render_findings(findings, zorvik::OutputFormat::concise));
  });
}
BENCHMARK(BM_FindingsOnOneRow)->RangeMultiplier(2)->Range(5000, 40000)->Complexity();

// An ignore pattern of N "**/a/" parts against a path 2N directories deep.
void BM_IgnoreDoubleStars(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string pattern = repeat("**/a/", n) + "zz";
  const std::string path = repeat("a/", 2 * n) + "b";
  measure(state, [&] { benchmark::DoNotOptimize(zorvik::wildmatch(pattern, path, true)); });
}
BENCHMARK(BM_IgnoreDoubleStars)->RangeMultiplier(2)->Range(8, 128)->Complexity();

// The same pattern (16 parts) against ever deeper paths: linear in the path.
void BM_IgnoreDeepPath(benchmark::State& state) {
  const std::string pattern = repeat("**/a/", 16) + "zz";
  const std::string path = repeat("a/", static_cast<std::size_t>(state.range(0))) + "b";
  measure(state, [&] { benchmark::DoNotOptimize(zorvik::wildmatch(pattern, path, true)); });
}
BENCHMARK(BM_IgnoreDeepPath)->RangeMultiplier(2)->Range(64, 1024)->Complexity();

// N one-line comments, each followed by blank rows, above one code line.
void BM_SubsumedCommentBlocks(benchmark::State& state) {
  const std::string source =
      repeat("pass\n", 5) +
      repeat("# get the element\n\n\n", static_cast<std::size_t>(state.range(0))) +
      "element = get()\n";
  const auto parsed = zorvik::syntax::parse_module(source);
  measure(state, [&] {
    std::vector<zorvik::Diagnostic> out;
    zorvik::rules::check_no_subsumed_comments(out, source, *parsed);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_SubsumedCommentBlocks)->RangeMultiplier(2)->Range(10000, 80000)->Complexity();

// One comment of N words above a code line of N words.
void BM_SubsumedCommentWords(benchmark::State& state) {
  std::string comment = "# ";
  std::string code = "x = [";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    comment.append("w").append(std::to_string(i)).append(" ");
    code.append("w").append(std::to_string(i)).append(", ");
  }
  const std::string source = repeat("pass\n", 5) + comment + "\n" + code + "]\n";
  const auto parsed = zorvik::syntax::parse_module(source);
  measure(state, [&] {
    std::vector<zorvik::Diagnostic> out;
    zorvik::rules::check_no_subsumed_comments(out, source, *parsed);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_SubsumedCommentWords)->RangeMultiplier(2)->Range(10000, 80000)->Complexity();

// A per-file-ignore key of N "**/" parts: compiled and matched once.
void BM_PerFileIgnoreDoubleStars(benchmark::State& state) {
  const std::string pattern = repeat("**/", static_cast<std::size_t>(state.range(0))) + "x.py";
  measure(state, [&] {
    const auto glob = zorvik::Glob::compile(pattern);
    benchmark::DoNotOptimize(glob->matches("src/pkg/x.py"));
  });
}
BENCHMARK(BM_PerFileIgnoreDoubleStars)->RangeMultiplier(2)->Range(8000, 128000)->Complexity();

// N findings on one row, printed in `full`: each shows a window of its row, so the output
// grows with N, not with N times the row.
void BM_FullOutputLongRow(benchmark::State& state) {
  std::string source = "def _f(";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    source.append("a").append(std::to_string(i)).append(", ");
  }
  source.append("): pass\n");
  const std::vector<const zorvik::Rule*> rules = {zorvik::find_rule_by_code("ZV001")};
  const auto findings = zorvik::analyse_source("a.py", source, rules);
  std::size_t bytes = 0;
  measure(state, [&] {
    const std::string out = zorvik::render_findings(findings, zorvik::OutputFormat::full);
    bytes = out.size();
  });
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullOutputLongRow)->RangeMultiplier(2)->Range(5000, 40000)->Complexity();

// N findings on one row under a `# noqa:` comment listing N codes that are not theirs: the
// comment is read once for the row.
void BM_NoqaLongComment(benchmark::State& state) {
  std::string source = "def f(";
  std::string comment = "  # noqa: ";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    source.append("a").append(std::to_string(i)).append(", ");
    comment.append("XY").append(std::to_string(i)).append(", ");
  }
  source.append("): pass").append(comment).append("\n");
  const std::vector<const zorvik::Rule*> rules = {zorvik::find_rule_by_code("ZV005")};
  measure(state, [&] { benchmark::DoNotOptimize(zorvik::analyse_source("a.py", source, rules)); });
}
BENCHMARK(BM_NoqaLongComment)->RangeMultiplier(2)->Range(5000, 40000)->Complexity();

// A chain of N directories with a Python file in each, deeper than PATH_MAX from N = 2048 on:
// listed by discovery in time linear in N.
void BM_DeepChainDiscovery(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  std::string root = (std::filesystem::temp_directory_path() / "zorvik-deep-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  {
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < depth && dir >= 0; ++i) {
      ::close(::openat(dir, "m.py", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      ::mkdirat(dir, "d", 0755);
      const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(dir);
      dir = next;
    }
    if (dir >= 0) {
      ::close(dir);
    }
  }
  measure(state, [&] {
    auto files = zorvik::expand_paths({std::filesystem::path(root)});
    benchmark::DoNotOptimize(files);
  });
  // GNU rm removes trees of any depth; std::filesystem stops at PATH_MAX.
  const std::string remove = "rm -rf '" + root + "'";
  if (std::system(remove.c_str()) != 0) {
    state.SkipWithError("could not remove the chain");
  }
}
BENCHMARK(BM_DeepChainDiscovery)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Complexity()
    ->Iterations(1);

// An ignore file of N lines (up to the 16 MiB that are read of one).
void BM_LargeIgnoreFile(benchmark::State& state) {
  const std::string text =
      repeat("build-*/cache/**/*.tmp\n", static_cast<std::size_t>(state.range(0)));
  measure(state, [&] { benchmark::DoNotOptimize(zorvik::IgnoreList::parse(text)); });
}
BENCHMARK(BM_LargeIgnoreFile)->RangeMultiplier(2)->Range(65536, 524288)->Complexity();

}  // namespace
