// Rule selectors: which rules a selector list names, and the tests that decide, per file
// and rule, whether the rule runs.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_error.h"

namespace zorvik {

struct CheckArguments;
struct LoadedConfig;
struct Rule;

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

/// Replaces `rules` with the rules that run on `file` under `config`, in table order: those
/// enabled for it less those its per-file ignores exempt it from. `file` is the discovered
/// path, or the name standard input is checked under (which need not exist). Returns whether
/// any rule was enabled before the exemptions: the run warns when none was for any file.
auto rules_for_file(const CheckArguments& arguments, const LoadedConfig& config,
                    const std::filesystem::path& file, std::vector<const Rule*>& rules)
    -> Result<bool>;

}  // namespace zorvik
