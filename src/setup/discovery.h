// File discovery: the paths of the command line become the ordered, duplicate-free list of
// files to check, each known by its displayed path.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/ignore_files.h"
#include "support/run_error.h"

namespace zorvik {

/// Orders canonical paths (absolute, no "." or ".." components, no repeated or trailing
/// separators) component by component, the order of `compare_paths_by_components`. For such
/// paths that order is the byte order with the separator ranked below every other byte,
/// which needs no splitting.
struct CanonicalPathLess {
  using is_transparent = void;
  auto operator()(std::string_view a, std::string_view b) const -> bool;
};

/// How a file was found: the path it is shown under, and whether the command line named it.
struct DiscoveredFile {
  std::string displayed;
  bool is_explicit = false;
};

/// The files found so far, keyed by canonical path.
using FileMap = std::map<std::string, DiscoveredFile, CanonicalPathLess>;

/// Exclusion patterns and the directory they are relative to. Without a list, nothing.
struct ExcludeSource {
  std::filesystem::path base;  // absolute or relative to the current directory
  const IgnoreList* list = nullptr;
};

/// Which exclusion patterns a run applies besides the fixed excluded names.
struct Exclusions {
  /// The configuration's patterns for the entries of a directory (as written, derived from
  /// the entries' displayed paths). Empty when no configuration applies.
  std::function<Result<ExcludeSource>(const std::filesystem::path& directory)> for_directory;
  /// The command line's patterns; they decide before the configuration's.
  ExcludeSource command_line;
  /// Apply the patterns and the fixed excluded names to files named on the command line.
  bool force = false;

  [[nodiscard]] auto any_patterns() const -> bool {
    return static_cast<bool>(for_directory) || command_line.list != nullptr;
  }
};

/// A file to check: the path it is shown under and its canonical path.
struct FoundFile {
  std::filesystem::path path;
  std::string canonical;
};

/// Expands the command line's paths: files are taken as named, directories are walked for
/// Python files. The result is ordered by canonical path, component-wise. With exclusions, a
/// walk does not enter a directory that a pattern excludes and passes over a file that one
/// excludes, exactly as for the fixed excluded names. A configuration that cannot be read
/// fails the expansion only when a kept file lies below it.
auto discover_files(const std::vector<std::filesystem::path>& paths,
                    const Exclusions& exclusions = {}) -> Result<std::vector<FoundFile>>;

/// `discover_files`, the displayed paths only.
auto expand_paths(const std::vector<std::filesystem::path>& paths)
    -> Result<std::vector<std::filesystem::path>>;

/// True when a file named `path` would be excluded, were each of its components (as written,
/// "." and ".." aside) met by a walk: one has an excluded name or a pattern excludes it.
auto is_excluded_path(const std::filesystem::path& path, const Exclusions& exclusions)
    -> Result<bool>;

/// Adds one file under its canonical path. A file already present keeps its first displayed
/// path, unless this one was named on the command line and the stored one was not.
auto add_file(FileMap& map, const std::filesystem::path& path, bool is_explicit) -> Result<void>;

/// True when a walk prunes entries of this name (tool, cache and environment directories).
auto is_excluded_name(std::string_view name) -> bool;

/// True when a walk keeps a regular file of this name: its extension is "py", "pyi" or "pyw".
auto has_python_extension(std::string_view name) -> bool;

/// `path` made absolute against `cwd` and normalised lexically: "/"-separated, without "."
/// or ".." components and without a trailing separator, the form that prefix tests between
/// directories rely on. Nothing is resolved on the file system.
auto normal_absolute(const std::filesystem::path& path, const std::filesystem::path& cwd)
    -> std::string;

}  // namespace zorvik
