// Rule selectors: which rules a selector list names, and the test that decides, per file
// and rule, whether the rule runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/run_error.h"

namespace zorvik {

struct CheckArguments;
struct LoadedConfig;

/// True for "ALL" and for the non-empty prefixes (at most five characters) of a rule code.
auto is_valid_selector(std::string_view selector) -> bool;

/// Fails with "Unknown rule selector: {}" on the first invalid entry, in list order.
auto validate_selectors(std::span<const std::string> selectors) -> Result<void>;

/// The largest specificity (0 for "ALL", else the selector's length) among the selectors of
/// `selectors` that match `code`, or none when none matches.
auto best_match(std::span<const std::string> selectors, std::string_view code)
    -> std::optional<int>;

/// Whether `code` runs for a file governed by `config`, given the command line's lists.
auto is_rule_enabled(const CheckArguments& arguments, const LoadedConfig& config,
                     std::string_view code) -> Result<bool>;

}  // namespace zorvik
