// package-dunder-all (ZV003): a package initializer defines `__all__` on every way its import
// can complete that leaves a public name behind. The ways come from the import path analysis
// (package_dunder_all.h); this file picks the modules it applies to and judges the final paths.
#include "rules/package_dunder_all.h"

#include <optional>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "syntax/ast.h"

namespace zorvik::rules {
namespace {

using namespace package_dunder_all;

constexpr std::string_view kMessage =
    "Package initializer with public bindings must define __all__ on every import path";

// The range of the earliest public binding a final path leaves without `__all__`, if any.
auto reported_binding(PathModel& model, const State& path, std::vector<Binding>& bindings)
    -> std::optional<syntax::Range> {
  if (path.termination != Termination::Completed || !model.final_bindings(path, bindings)) {
    return std::nullopt;
  }
  std::optional<syntax::Range> earliest;
  for (const Binding& binding : bindings) {
    const std::string_view name = model.name(binding.name);
    if (name == "__all__") {
      return std::nullopt;
    }
    if (is_public(name) && (!earliest || binding.range.start < earliest->start)) {
      earliest = binding.range;
    }
  }
  return earliest;
}

}  // namespace

void check_package_dunder_all(const RuleInput& input, Diagnostics& out) {
  const std::string_view path = input.path();
  const std::size_t slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file != "__init__.py" && file != "__init__.pyi") {
    return;
  }
  PathModel model;
  const auto finals = analyse_module(model, input.body(), file.ends_with(".pyi"));
  if (!finals) {
    return;
  }
  std::optional<syntax::Range> chosen;
  std::vector<Binding> bindings;
  for (const State& final_path : *finals) {
    const auto reported = reported_binding(model, final_path, bindings);
    if (reported && (!chosen || reported->start < chosen->start)) {
      chosen = reported;
    }
  }
  if (chosen) {
    Reporter(out).report({chosen->start, chosen->end}, std::string(kMessage));
  }
}

}  // namespace zorvik::rules
