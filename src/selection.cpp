/*
 * Decides per rule code whether a rule runs, from prefix selectors. best_match scores a list by
 * its most specific matching selector, and is_rule_enabled compares the select and ignore scores.
 * Each list it reads is validated first, so an unknown selector fails the call instead of quietly
 * matching nothing.
 */
#include "selection.h"

#include "cli.h"
#include "config.h"
#include "rule_table.h"

namespace zorvik {

auto is_valid_selector(std::string_view selector) -> bool {
  if (selector == "ALL") {
    return true;
  }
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
    int specificity = -1;
    // For code "ZV010", selectors "ALL", "ZV0" and "ZV01" score 0, 3 and 4, so the result is 4;
    // "ZV1" scores nothing.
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

auto is_rule_enabled(const CheckArguments& arguments, const LoadedConfig& config,
                     std::string_view code) -> Result<bool> {
  static const std::vector<std::string> kNone;
  const auto& cli_ignore = arguments.ignore ? *arguments.ignore : kNone;
  // A command-line select list replaces the configuration's select and ignore lists, which are
  // then neither read nor validated.
  if (arguments.select) {
    if (auto ok = validate_selectors(*arguments.select); !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok = validate_selectors(cli_ignore); !ok) {
      return std::unexpected(ok.error());
    }
    const auto s = best_match(*arguments.select, code);
    const auto i = best_match(cli_ignore, code);
    // Select must be strictly more specific: select "ZV" against ignore "ZV0" is 2 against 3, so
    // the rule is off, and equal scores also turn it off.
    return s.has_value() && (!i.has_value() || *s > *i);
  }
  const auto& lint = config.raw.lint;
  for (const auto* list : {&lint.select, &lint.ignore, &cli_ignore}) {
    if (auto ok = validate_selectors(*list); !ok) {
      return std::unexpected(ok.error());
    }
  }
  const auto s = best_match(lint.select, code);
  const auto i = best_match(lint.ignore, code);
  if (!s.has_value() || (i.has_value() && *i >= *s)) {
    return false;
  }
  // Any command-line ignore match disables the rule, however specific the configuration's select
  // was.
  if (arguments.ignore && best_match(*arguments.ignore, code).has_value()) {
    return false;
  }
  return true;
}

}  // namespace zorvik
