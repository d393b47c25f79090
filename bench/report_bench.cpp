// Time to render 100,000 findings in each output format (rendering only: the write to
// standard output is one system call loop over the finished buffer).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report/report.h"

namespace zorvik {
namespace {

constexpr std::size_t kFindings = 100'000;

// Findings spread over 1,000 files of 100 findings each, as a sorted run produces them; the
// source lines mix ASCII, a tab and a few wide characters so the marker has work to do.
auto make_findings() -> FindingList {
  FindingList findings;
  std::string path;
  for (std::size_t i = 0; i < kFindings; ++i) {
    Finding f;
    f.noqa_row = static_cast<std::uint32_t>(i % 100 + 1);
    path = "src/package_" + std::to_string(i / 100 % 10) + "/module_" + std::to_string(i / 100) +
           ".py";
    f.path = path;
    f.code = "ZV001";
    f.message = "Input `data` must be positional-only or keyword-only";
    f.source_line = i % 7 == 0 ? "\tdef _resize(\xe6\x97\xa5\xe6\x9c\xac, data, width):"
                               : "    def _resize(self, data, width, height, depth):";
    f.location = {static_cast<std::uint32_t>(i % 100 + 1), 22};
    f.end_location = {f.location.row, 26};
    findings.push_back(f);
  }
  return findings;
}

void render(benchmark::State& state, OutputFormat format) {
  const FindingList findings = make_findings();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = render_findings(findings, format);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFindings));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK_CAPTURE(render, full, OutputFormat::full)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, concise, OutputFormat::concise)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, json, OutputFormat::json)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render, github, OutputFormat::github)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik
