/*
 * Defines the fixed table of the twelve rules and the lookups into it. Each entry ties a code and
 * kebab-case name to its check function, a one-line summary and its Markdown heading from
 * rule_docs.h. In every entry the leading number matches the one filled check slot: 0 the first, 1
 * the second, 2 the third. The array is a constant in an unnamed namespace, so other files reach
 * it only through the three functions here. The finders hand out pointers into it that stay valid
 * for the whole run.
 */
#include "rule_table.h"

#include <array>

#include "rule_docs.h"
#include "rules/rules.h"

namespace zorvik {
namespace {

// clang-format off
const std::array<Rule, 12> kRules = {{
    {0, rules::check_explicit_non_public_input_conventions, nullptr, nullptr,
     "ZV001", "explicit-non-public-input-conventions",
     "Every fixed input to a non-public callable has an explicit calling convention.",
     docs::kZV001},
    {0, rules::check_required_non_public_inputs, nullptr, nullptr,
     "ZV002", "required-non-public-inputs",
     "Callers supply every fixed input to non-public callables.", docs::kZV002},
    {0, &rules::check_package_dunder_all, nullptr, nullptr, "ZV003", "package-dunder-all",
     "Every public package import path defines `__all__`.", docs::kZV003},
    {0, &rules::check_final_constants, nullptr, nullptr, "ZV004", "final-constants",
     "Uppercase names and `Final` annotations appear together.", docs::kZV004},
    {0, rules::check_explicit_public_input_conventions, nullptr, nullptr,
     "ZV005", "explicit-public-input-conventions",
     "Every fixed input to a public callable has an explicit calling convention.", docs::kZV005},
    {0, rules::check_no_non_public_docstrings, nullptr, nullptr,
     "ZV006", "no-non-public-docstrings",
     "Non-public definitions carry their purpose in their names instead of docstrings.",
     docs::kZV006},
    {2, nullptr, nullptr, &rules::check_no_subsumed_comments, "ZV007", "no-subsumed-comments",
     "One-line comments state something beyond the statements they annotate.", docs::kZV007},
    {0, &rules::check_no_exception_swallowing_tests, nullptr, nullptr, "ZV008",
     "no-exception-swallowing-tests", "Tests let exceptions propagate instead of swallowing them.",
     docs::kZV008},
    {1, nullptr, &rules::check_no_guarded_tails, nullptr, "ZV009", "no-guarded-tails",
     "Trailing conditions invert into guards instead of nesting the rest of the body.",
     docs::kZV009},
    {0, &rules::check_positive_branch_conditions, nullptr, nullptr, "ZV010",
     "positive-branch-conditions",
     "Branch conditions state the positive form instead of negating around an `else`.",
     docs::kZV010},
    {0, &rules::check_no_single_consumer_module_bindings, nullptr, nullptr, "ZV011",
     "no-single-consumer-module-bindings",
     "Non-public module bindings live in the one definition that reads them.", docs::kZV011},
    {0, &rules::check_explicit_instance_data, nullptr, nullptr, "ZV012",
     "explicit-instance-data",
     "Public instance data is explicit through class-body annotations or properties.",
     docs::kZV012},
}};
// clang-format on

}  // namespace

// Spans the whole array in declaration order, ZV001 through ZV012; this is the table order that
// enabled rules and documentation follow.
auto rule_table() -> std::span<const Rule> { return kRules; }

// Linear scan with exact, case-sensitive comparison; all twelve codes are distinct, so at most one
// entry matches, and an unknown code gives null.
auto find_rule_by_code(std::string_view code) -> const Rule* {
  for (const Rule& rule : kRules) {
    if (rule.code == code) {
      return &rule;
    }
  }
  return nullptr;
}

// Same scan over the kebab-case names, which are also distinct; null when none matches.
auto find_rule_by_name(std::string_view name) -> const Rule* {
  for (const Rule& rule : kRules) {
    if (rule.name == name) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace zorvik
