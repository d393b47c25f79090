/*
 * Checks rule selectors, scores how specifically a selector list matches a rule code, and turns
 * those scores into bit sets over `rule_table()`. A selector is "ALL", which scores 0, or a code
 * prefix, which scores its length. `is_selected` compares the best select and ignore scores for
 * one code, and `selected_rules` repeats that test for each row of the table.
 */
#include "setup/selection.h"

#include <vector>

#include "pipeline/rule_table.h"
#include "support/assert.h"

namespace zorvik {

auto is_valid_selector(std::string_view selector) -> bool {
  if (selector == "ALL") {
    return true;
  }
  // The empty string would prefix every code, so it is rejected before the table scan.
  if (selector.empty() || selector.size() > 5) {
    return false;
  }
  for (const Rule& rule : rule_table()) {
    if (rule.code.starts_with(selector)) {
      return true;
    }
  }
  return false;
}

auto validate_selectors(std::span<const std::string> selectors) -> Result<void> {
  for (const std::string& selector : selectors) {
    if (!is_valid_selector(selector)) {
      return fail("Unknown rule selector: " + selector);
    }
  }
  return {};
}

auto best_match(std::span<const std::string> selectors, std::string_view code)
    -> std::optional<int> {
  std::optional<int> best;
  for (const std::string& selector : selectors) {
    // A score of -1 means no match. For example, {"ALL", "ZV0"} against "ZV001" yields 3.
    int specificity = -1;
    if (selector == "ALL") {
      specificity = 0;
    } else if (!selector.empty() && code.starts_with(selector)) {
      specificity = static_cast<int>(selector.size());
    }
    if (specificity >= 0 && (!best || specificity > *best)) {
      best = specificity;
    }
  }
  return best;
}

auto rules_matched_by(std::span<const std::string> selectors) -> RuleSet {
  const auto table = rule_table();
  // The `RuleSet` is 64 bits wide, one bit per table row.
  ZORVIK_ASSERT(table.size() <= 64);
  RuleSet rules = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (best_match(selectors, table[i].code)) {
      rules |= RuleSet{1} << i;
    }
  }
  return rules;
}

auto is_selected(const CheckArguments& arguments, std::span<const std::string> select,
                 std::span<const std::string> ignore, std::string_view code) -> bool {
  static const std::vector<std::string> kNone;
  // An absent command-line ignore list behaves as an empty one.
  const auto& cli_ignore = arguments.ignore ? *arguments.ignore : kNone;
  if (arguments.select) {
    const auto s = best_match(*arguments.select, code);
    const auto i = best_match(cli_ignore, code);
    // A command-line select replaces the configuration lists and wins only when strictly more
    // specific. For example, select "ZV" (2) against ignore "ZV0" (3) rejects ZV001.
    return s.has_value() && (!i.has_value() || *s > *i);
  }
  const auto s = best_match(select, code);
  const auto i = best_match(ignore, code);
  // In a configuration, ties go to ignore.
  if (!s.has_value() || (i.has_value() && *i >= *s)) {
    return false;
  }
  // Any command-line ignore match removes the rule, whatever its specificity.
  return !best_match(cli_ignore, code).has_value();
}

auto selected_rules(const CheckArguments& arguments, std::span<const std::string> select,
                    std::span<const std::string> ignore) -> RuleSet {
  const auto table = rule_table();
  ZORVIK_ASSERT(table.size() <= 64);
  RuleSet rules = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (is_selected(arguments, select, ignore, table[i].code)) {
      rules |= RuleSet{1} << i;
    }
  }
  return rules;
}

}  // namespace zorvik
