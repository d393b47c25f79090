// Cost of package-dunder-all (ZV003) on the hardest initializer we can build: five unknown
// flags up front give 32 live paths, and every section of the long rest splits all of them
// again on a freshly bound name (so the list is truncated back to 32 each time while no path
// runs out of room for assumptions), decides the remembered flags, runs a `try` whose
// handler is reached, a loop and a `match`, and binds a dozen names on every path. The rule
// is measured next to parsing the same text; both should grow linearly with the sections.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "findings/finding.h"
#include "rules/package_dunder_all.h"
#include "rules/rules.h"
#include "syntax/parser.h"

namespace zorvik {
namespace {

auto make_initializer(int sections) -> std::string {
  std::string text = "\"\"\"Generated package initializer.\"\"\"\n\n_total = 0\n";
  for (int flag = 1; flag <= 5; ++flag) {
    text += "if _flag" + std::to_string(flag) + ":\n    _seen = " + std::to_string(flag) + "\n";
  }
  for (int i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    const std::string flag = std::to_string(i % 5 + 1);
    text += "\n_mode = _load(" + n + ")\n";
    text += "if _mode:\n    from .fast" + n + " import run" + n + "\n";
    text += "elif _mode is None:\n    run" + n + " = None\n";
    text += "else:\n    from .slow" + n + " import run" + n + " as run" + n + "\n";
    text += "if not _flag" + flag + ":\n    _extra" + n + " = [(x := " + n + ") for _ in ()]\n";
    text += "try:\n    raise errors.Missing" + n + "()\nexcept (KeyError, errors.Missing" + n +
            ") as _error:\n    handled" + n + " = True\nfinally:\n    _done = True\n";
    text += "for item" + n + " in _items:\n    if item" + n + ":\n        break\nelse:\n    item" +
            n + " = None\n";
    text += "match _command:\n    case [first" + n + ", *rest" + n + "]:\n        pass\n";
    text += "    case _:\n        first" + n + " = rest" + n + " = None\n";
    text += "with _open() as handle" + n + ":\n    _total += 1\n";
  }
  return text;
}

void set_counters(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}

void parse_initializer(benchmark::State& state) {
  const std::string text = make_initializer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = syntax::parse_module(text);
    benchmark::DoNotOptimize(parsed->body().data());
  }
  set_counters(state, text);
}
BENCHMARK(parse_initializer)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void package_dunder_all_rule(benchmark::State& state) {
  const std::string text = make_initializer(static_cast<int>(state.range(0)));
  auto parsed = syntax::parse_module(text);
  if (!parsed) {
    state.SkipWithError(parsed.error().message.c_str());
    return;
  }
  std::vector<Diagnostic> out;
  for (auto _ : state) {
    out.clear();
    rules::check_package_dunder_all(RuleInput("pkg/__init__.py", text, *parsed), out);
    benchmark::DoNotOptimize(out.data());
  }
  // The figures that show the work is bounded: live paths at the end, history entries made.
  rules::package_dunder_all::PathModel model;
  const auto finals = rules::package_dunder_all::analyse_module(model, parsed->body(), false);
  state.counters["final_paths"] = static_cast<double>(finals ? finals->size() : 0);
  state.counters["operations"] = static_cast<double>(model.operations());
  state.counters["steps"] = static_cast<double>(model.steps());
  set_counters(state, text);
}
BENCHMARK(package_dunder_all_rule)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace zorvik
