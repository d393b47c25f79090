// What the files of one directory share in a run, settled the first time the run meets the
// directory: the governing configuration, the rules it enables under the command line, and
// its per-file ignores. Per file only the file's canonical path is new, and each
// per-file-ignore entry is matched against it once.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/check_arguments.h"
#include "setup/config.h"
#include "setup/selection.h"
#include "support/run_error.h"

namespace zorvik {

struct Rule;

/// The rule-selection test for one code under `config`, with the command line's lists. It
/// validates the lists it reads first ("Unknown rule selector: {}"), although within a run
/// they were validated when the command line was read and the configuration loaded.
auto is_rule_enabled(const CheckArguments& arguments, const LoadedConfig& config,
                     std::string_view code) -> Result<bool>;

/// One configuration as a run applies it. There is one per configuration file (and one for
/// the empty default), shared by every directory that configuration governs.
class DirectoryPolicy {
 public:
  DirectoryPolicy(const CheckArguments& arguments, LoadedConfig config);

  [[nodiscard]] auto config() const -> const LoadedConfig& { return config_; }

  /// The rules selection enables, before per-file ignores take any away.
  [[nodiscard]] auto enabled() const -> RuleSet { return enabled_; }

  /// Whether a file's canonical path is asked for: some rule is enabled and the
  /// configuration has per-file-ignore entries (whether or not one concerns those rules).
  [[nodiscard]] auto consults_file_path() const -> bool { return consults_file_path_; }

  /// Replaces `rules` with the rules that run on the file whose canonical path is
  /// `canonical_file`, in table order: the enabled ones less those its per-file ignores
  /// exempt it from. `canonical_file` is read only when `consults_file_path()`. The first
  /// call that needs it resolves the configuration's canonical directory, which can fail
  /// with "Failed to resolve configuration directory {}: {}".
  auto rules_for_file(std::string_view canonical_file, std::vector<const Rule*>& rules)
      -> Result<void>;

 private:
  LoadedConfig config_;
  RuleSet enabled_ = 0;
  RuleSet exemptible_ = 0;  // enabled rules that some per-file-ignore entry concerns
  bool consults_file_path_ = false;
  std::optional<std::string> canonical_directory_;
};

/// The run's policies: a map from a directory, exactly as written in a file's path, to the
/// policy of the configuration that governs it. The upward search for configuration is
/// shared too: every directory it passes through remembers the answer, so each
/// pyproject.toml is read, parsed and compiled at most once per run (once per spelling of
/// its directory when paths are written with "..").
class PolicyCache {
 public:
  explicit PolicyCache(const CheckArguments& arguments);
  PolicyCache(const PolicyCache&) = delete;
  auto operator=(const PolicyCache&) -> PolicyCache& = delete;

  /// The policy of the empty default configuration.
  auto empty_default() -> DirectoryPolicy& { return policies_.front(); }

  /// A policy for a configuration loaded elsewhere (the file named with --config).
  auto adopt(LoadedConfig config) -> DirectoryPolicy&;

  /// The policy of the configuration found for `directory` by searching it and its
  /// ancestors (the empty default when none is found), with the failures of
  /// `discover_config`.
  auto for_directory(const std::filesystem::path& directory) -> Result<DirectoryPolicy*>;

 private:
  auto search_upwards(const std::filesystem::path& directory) -> Result<DirectoryPolicy*>;

  const CheckArguments& arguments_;
  std::deque<DirectoryPolicy> policies_;  // stable addresses; the first is the empty default
  std::map<std::filesystem::path, DirectoryPolicy*> by_directory_;  // keyed as written
  std::map<std::string, DirectoryPolicy*> by_absolute_;             // every directory searched
};

}  // namespace zorvik
