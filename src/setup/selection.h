// Rule selectors: which rules a selector list names, and the rule-selection test that
// decides which rules a configuration and the command line enable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "setup/check_arguments.h"
#include "support/run_error.h"

namespace zorvik {

/// A set of rules of the table: bit i stands for `rule_table()[i]`.
using RuleSet = std::uint64_t;

/// True for "ALL" and for the non-empty prefixes (at most five characters) of a rule code.
auto is_valid_selector(std::string_view selector) -> bool;

/// Fails with "Unknown rule selector: {}" on the first invalid entry, in list order.
auto validate_selectors(std::span<const std::string> selectors) -> Result<void>;

/// The largest specificity (0 for "ALL", else the selector's length) among the selectors of
/// `selectors` that match `code`, or none when none matches.
auto best_match(std::span<const std::string> selectors, std::string_view code)
    -> std::optional<int>;

/// The rules that some selector of `selectors` matches, whatever the specificity.
auto rules_matched_by(std::span<const std::string> selectors) -> RuleSet;

/// The rule-selection test for one code: the command line's lists first, then a
/// configuration's "select" and "ignore". The lists must have been validated.
auto is_selected(const CheckArguments& arguments, std::span<const std::string> select,
                 std::span<const std::string> ignore, std::string_view code) -> bool;

/// `is_selected` for every rule of the table at once.
auto selected_rules(const CheckArguments& arguments, std::span<const std::string> select,
                    std::span<const std::string> ignore) -> RuleSet;

}  // namespace zorvik
