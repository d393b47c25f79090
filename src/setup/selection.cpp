#include "setup/selection.h"

#include "pipeline/rule_table.h"
#include "setup/check_arguments.h"
#include "setup/config.h"
#include "setup/per_file_ignore.h"

namespace zorvik {
namespace {

// The per-file-ignore test for the name standard input is checked under. That name need not
// exist, so it is resolved as far as the file system allows and lexically beyond.
auto is_stdin_exempt(const std::filesystem::path& name, const LoadedConfig& config,
                     std::string_view code) -> Result<bool> {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::absolute(name, ec);
  if (!ec) {
    resolved = std::filesystem::weakly_canonical(resolved, ec);
  }
  if (ec) {
    return fail("Failed to resolve " + name.string() + ": " + ec.message());
  }
  return is_exempt_resolved(resolved.native(), config, code);
}

}  // namespace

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
  if (arguments.select) {
    if (auto ok = validate_selectors(*arguments.select); !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok = validate_selectors(cli_ignore); !ok) {
      return std::unexpected(ok.error());
    }
    const auto s = best_match(*arguments.select, code);
    const auto i = best_match(cli_ignore, code);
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
  if (arguments.ignore && best_match(*arguments.ignore, code).has_value()) {
    return false;
  }
  return true;
}

auto rules_for_file(const CheckArguments& arguments, const LoadedConfig& config,
                    const std::filesystem::path& file, std::vector<const Rule*>& rules)
    -> Result<bool> {
  rules.clear();
  bool any_enabled = false;
  for (const Rule& rule : rule_table()) {
    auto on = is_rule_enabled(arguments, config, rule.code);
    if (!on) {
      return std::unexpected(on.error());
    }
    if (!*on) {
      continue;
    }
    any_enabled = true;
    if (!config.per_file_ignores.empty()) {
      auto exempt = arguments.stdin_filename ? is_stdin_exempt(file, config, rule.code)
                                             : is_exempt(file, config, rule.code);
      if (!exempt) {
        return std::unexpected(exempt.error());
      }
      if (*exempt) {
        continue;
      }
    }
    rules.push_back(&rule);
  }
  return any_enabled;
}

}  // namespace zorvik
