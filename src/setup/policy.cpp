/*
 * Decides which rules run on each file from a loaded configuration and the command line's lists,
 * and caches one policy per configuration found by searching upward from a file's directory.
 * PolicyCache keeps its policies in a deque, so the pointers held in its two maps stay valid as
 * more are added. A lookup tries the as-written map first; otherwise search_upwards climbs parent
 * directories and stops at one an earlier search passed through. Each DirectoryPolicy settles its
 * enabled rules when it is built, and resolves its canonical directory only when a file first
 * needs per-file ignores.
 */
#include "setup/policy.h"

#include <utility>

#include "pipeline/rule_table.h"
#include "setup/per_file_ignore.h"

namespace zorvik {

auto is_rule_enabled(const CheckArguments& arguments, const LoadedConfig& config,
                     std::string_view code) -> Result<bool> {
  static const std::vector<std::string> kNone;
  const auto& cli_ignore = arguments.ignore ? *arguments.ignore : kNone;
  const auto& lint = config.raw.lint;
  // With --select the configuration's lists are not read, so not validated either.
  const std::vector<std::string>* lists[] = {&lint.select, &lint.ignore, &cli_ignore};
  // With --select, the command line's select and ignore lists replace the configuration's, and the
  // third slot is cleared so that no list is checked twice.
  if (arguments.select) {
    lists[0] = &*arguments.select;
    lists[1] = &cli_ignore;
    lists[2] = nullptr;
  }
  for (const auto* list : lists) {
    if (list == nullptr) {
      continue;
    }
    if (auto ok = validate_selectors(*list); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return is_selected(arguments, lint.select, lint.ignore, code);
}

DirectoryPolicy::DirectoryPolicy(const CheckArguments& arguments, LoadedConfig config)
    : config_(std::move(config)),
      enabled_(selected_rules(arguments, config_.raw.lint.select, config_.raw.lint.ignore)) {
  // Limiting exemptible_ to enabled rules lets exempt_rules skip entries that concern only
  // disabled rules.
  for (const PerFileIgnore& entry : config_.per_file_ignores) {
    exemptible_ |= entry.rules & enabled_;
  }
  consults_file_path_ = enabled_ != 0 && !config_.per_file_ignores.empty();
}

auto DirectoryPolicy::rules_for_file(std::string_view canonical_file,
                                     std::vector<const Rule*>& rules) -> Result<void> {
  RuleSet runs = enabled_;
  if (consults_file_path_) {
    // Only a successful resolution is stored, so after a failure the next call tries again.
    if (!canonical_directory_) {
      auto resolved = resolve_configuration_directory(config_.directory);
      if (!resolved) {
        return std::unexpected(resolved.error());
      }
      canonical_directory_ = std::move(*resolved);
    }
    runs &=
        ~exempt_rules(canonical_file, config_.per_file_ignores, *canonical_directory_, exemptible_);
  }
  rules.clear();
  const auto table = rule_table();
  // Bit i of runs picks table[i]: for example, runs = 0b101 pushes table[0] and table[2], in table
  // order.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((runs >> i & 1) != 0) {
      rules.push_back(&table[i]);
    }
  }
  return {};
}

PolicyCache::PolicyCache(const CheckArguments& arguments) : arguments_(arguments) {
  // The empty default is built first, so empty_default() can return policies_.front().
  policies_.emplace_back(arguments_, LoadedConfig{});
}

auto PolicyCache::adopt(LoadedConfig config) -> DirectoryPolicy& {
  return policies_.emplace_back(arguments_, std::move(config));
}

auto PolicyCache::for_directory(const std::filesystem::path& directory)
    -> Result<DirectoryPolicy*> {
  if (auto it = by_directory_.find(directory); it != by_directory_.end()) {
    return it->second;
  }
  auto policy = search_upwards(directory);
  if (policy) {
    // Only successful results are cached; a failed search runs again on the next call.
    by_directory_.emplace(directory, *policy);
  }
  return policy;
}

auto PolicyCache::search_upwards(const std::filesystem::path& directory)
    -> Result<DirectoryPolicy*> {
  auto start = absolute_as_written(directory);
  if (!start) {
    return std::unexpected(start.error());
  }
  // The same steps as `discover_config`, stopping early at a directory an earlier search
  // has passed through: from there on that search's answer holds.
  std::filesystem::path current = std::move(*start);
  std::vector<std::string> passed;
  DirectoryPolicy* found = nullptr;
  // The loop stops at a directory searched before, at a configuration, or at the root. Each
  // directory passed gets the answer: searching /a/b/c with a configuration in /a records /a/b/c,
  // /a/b and /a.
  while (found == nullptr) {
    if (auto it = by_absolute_.find(current.native()); it != by_absolute_.end()) {
      found = it->second;
      break;
    }
    passed.push_back(current.native());
    auto config = config_in_directory(current);
    if (!config) {
      return std::unexpected(config.error());
    }
    if (*config) {
      found = &adopt(std::move(**config));
    } else if (!current.has_relative_path()) {
      found = &empty_default();
    } else {
      current = current.parent_path();
    }
  }
  for (std::string& level : passed) {
    by_absolute_.emplace(std::move(level), found);
  }
  return found;
}

}  // namespace zorvik
