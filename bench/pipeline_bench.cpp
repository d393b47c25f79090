// Per-file cost of the analysis around the parser: the line index, the comment index and the
// searches that place and filter every diagnostic, each measured next to parsing the same
// text, so their share of a file's analysis can be read off directly.
//
// Parsing time depends on whether the allocator returns the parser's arena to the kernel
// between iterations (each parse then page-faults its tree in again). To see the warm figure:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "source/source_text.h"
#include "syntax/parser.h"

namespace zorvik {
namespace {

// A module shaped like everyday code: imports, constants, classes with methods and
// docstrings, calls spread over several lines, comments (some of them `# noqa`).
auto make_module(int sections, bool with_non_ascii) -> std::string {
  std::string text = "\"\"\"Generated module for benchmarks.\"\"\"\n\nimport os\nimport sys\n\n";
  for (int i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    text += "LIMIT_" + n + " = " + n + "  # upper bound of section " + n + "\n\n\n";
    text += "class Handler" + n + ":\n";
    text += "    \"\"\"Handles section " + n + " of the input.\"\"\"\n\n";
    text += "    def __init__(self, name: str, size: int = " + n + ") -> None:\n";
    text += "        self.name = name\n        self.size = size\n\n";
    text += "    def run(self, items, *, strict=False):\n";
    text += "        # Walk the items and keep the ones that fit.\n";
    text += "        kept = []\n";
    text += "        for item in items:\n";
    text += "            if item.size > self.size and not strict:  # noqa: ZV010\n";
    text += "                continue\n";
    text += "            kept.append(\n                item.name,\n            )\n";
    text += "        return {\"name\": self.name, \"kept\": kept, \"count\": len(kept)}\n\n\n";
    text += "def build_" + n + "(path):\n";
    text += with_non_ascii ? "    # Réglages par défaut.\n" : "    # Default settings.\n";
    text += "    handler = Handler" + n + "(os.path.basename(path), size=LIMIT_" + n + ")\n";
    text += "    return handler.run(sys.argv[1:], strict=True)\n\n\n";
  }
  return text;
}

constexpr int sections = 400;  // about 10 000 lines, 330 KB

auto module_text(bool with_non_ascii) -> const std::string& {
  static const std::string ascii = make_module(sections, false);
  static const std::string non_ascii = make_module(sections, true);
  return with_non_ascii ? non_ascii : ascii;
}

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  for (auto _ : state) {
    auto parsed = syntax::parse_module(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed->tokens().data());
  }
  set_bytes(state, text);
}
BENCHMARK(parse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void line_index(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  for (auto _ : state) {
    const LineIndex lines(text);
    benchmark::DoNotOptimize(lines.line_count());
  }
  set_bytes(state, text);
}
BENCHMARK(line_index)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void utf8_check(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_invalid_utf8(text));
  }
  set_bytes(state, text);
}
BENCHMARK(utf8_check)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void comment_index(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  const LineIndex lines(text);
  auto parsed = syntax::parse_module(text);
  if (!parsed) {
    state.SkipWithError(parsed.error().message.c_str());
    return;
  }
  const std::filesystem::path path = "module.py";
  FindingList findings;
  for (auto _ : state) {
    const FileReporter reporter(path, text, lines, parsed->tokens(), findings);
    benchmark::DoNotOptimize(&reporter);
  }
  set_bytes(state, text);
}
BENCHMARK(comment_index)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One diagnostic on every `state.range(1)`-th name token: its suppression row, the comment
// lookup on that row and, when not silenced, the finding with its positions and source line.
void report_diagnostics(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  const LineIndex lines(text);
  auto parsed = syntax::parse_module(text);
  if (!parsed) {
    state.SkipWithError(parsed.error().message.c_str());
    return;
  }
  const std::filesystem::path path = "module.py";
  std::vector<Diagnostic> planned;
  std::int64_t seen = 0;
  for (const syntax::Token& token : parsed->tokens()) {
    if (token.kind == syntax::TokenKind::Name && seen++ % state.range(1) == 0) {
      planned.push_back({{token.start, token.end}, "message"});
    }
  }
  for (auto _ : state) {
    FindingList findings;
    FileReporter reporter(path, text, lines, parsed->tokens(), findings);
    reporter.report("ZV010", planned);
    benchmark::DoNotOptimize(&findings);
  }
  state.counters["diagnostics"] = static_cast<double>(planned.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * planned.size()));
}
BENCHMARK(report_diagnostics)
    ->Args({0, 1})
    ->Args({0, 50})
    ->Args({1, 1})
    ->Args({1, 50})
    ->Unit(benchmark::kMicrosecond);

// A rule that reports the first name of the file: enough to make the analysis build its
// line index and comment index.
void report_first_name(const RuleInput& input, Diagnostics& out) {
  for (const syntax::Token& token : input.tokens()) {
    if (token.kind == syntax::TokenKind::Name) {
      out.push_back({{token.start, token.end}, "first name"});
      return;
    }
  }
}

constexpr Rule first_name_rule{.check = report_first_name,
                               .code = "ZV007",
                               .name = "first-name",
                               .summary = "",
                               .explanation = ""};

// The whole analysis of a text with one finding: parse, line index, comment index, finding.
void analyse_with_one_finding(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  const Rule* rules[] = {&first_name_rule};
  for (auto _ : state) {
    auto findings = analyse_source("module.py", text, rules);
    benchmark::DoNotOptimize(&findings);
  }
  set_bytes(state, text);
}
BENCHMARK(analyse_with_one_finding)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole analysis of a text without findings: parse only.
void analyse_without_rules(benchmark::State& state) {
  const std::string& text = module_text(state.range(0) != 0);
  for (auto _ : state) {
    auto findings = analyse_source("module.py", text, {});
    benchmark::DoNotOptimize(&findings);
  }
  set_bytes(state, text);
}
BENCHMARK(analyse_without_rules)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorvik
