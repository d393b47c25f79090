// Configuration files: the [tool.zorvik] table of pyproject.toml, found upwards from a
// directory or named on the command line, resolved into a `LoadedConfig`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/check_arguments.h"
#include "setup/per_file_ignore.h"
#include "support/ignore_files.h"
#include "support/run_error.h"

namespace zorvik {

/// The [tool.zorvik.lint] table as read.
struct RawLintConfig {
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  // Key and selectors of each "per-file-ignores" entry; the table's entries have no order.
  std::vector<std::pair<std::string, std::vector<std::string>>> per_file_ignores;
};

/// The [tool.zorvik] table as read.
struct RawConfig {
  RawLintConfig lint;
  std::optional<OutputFormat> output_format;
  // "extend-exclude": patterns with the syntax of .gitignore lines, each one well formed.
  std::vector<std::string> extend_exclude;
  // "baseline": the baseline file, as written (relative to the configuration's directory).
  std::optional<std::string> baseline;
};

/// One resolved configuration. Default-constructed, it is the empty default: no directory,
/// nothing selected, no output format, no per-file ignores.
struct LoadedConfig {
  std::filesystem::path directory;
  RawConfig raw;
  std::vector<PerFileIgnore> per_file_ignores;
  // "extend-exclude" compiled, relative to `directory`.
  IgnoreList exclude;
};

/// Parses the text of a configuration file named `path` (only used in messages): the
/// [tool.zorvik] table, or nothing when the document has none. Fails with "Failed to parse
/// {path}: {description}".
auto parse_pyproject(std::string_view text, const std::filesystem::path& path)
    -> Result<std::optional<RawConfig>>;

/// `directory` made absolute without resolving anything: a relative one is joined to the
/// current directory, ".." and symbolic links stay as written (so the upward search follows
/// the path the user wrote), and "." and empty components, which name no directory, are
/// dropped. Fails with "Failed to read current directory: {}".
auto absolute_as_written(const std::filesystem::path& directory) -> Result<std::filesystem::path>;

/// The same for a caller that has read the current directory already (`cwd`, used only when
/// `directory` is relative).
auto absolute_as_written(std::string_view directory, std::string_view cwd) -> std::string;

/// The current directory, or "Failed to read current directory: {}".
auto current_directory_or_error() -> Result<std::string>;

/// One step of the upward search: the configuration in `directory`'s own pyproject.toml
/// (`directory` absolute as written), or nothing when there is no such regular file or it
/// has no [tool.zorvik] table.
auto config_in_directory(const std::filesystem::path& directory)
    -> Result<std::optional<LoadedConfig>>;

/// Searches `directory` and its ancestors for the nearest pyproject.toml with a
/// [tool.zorvik] table; none found is an empty optional.
auto discover_config(const std::filesystem::path& directory) -> Result<std::optional<LoadedConfig>>;

/// Loads a file named with --config; its directory is the current working directory.
auto load_config_file(const std::filesystem::path& path) -> Result<LoadedConfig>;

/// Validates the selectors of `raw` ("select", then "ignore") and compiles its per-file
/// ignores relative to `directory`.
auto resolve_config(const std::filesystem::path& directory, RawConfig raw) -> Result<LoadedConfig>;

}  // namespace zorvik
