// A directory walker that honours ignore files the way git does, extended by ".ignore" files
// that apply everywhere.
//
// Sources, from strongest to weakest, for an entry in directory D:
//   the ".ignore" of D, the ".gitignore" of D, then the same pair of D's parent, and so on up
//   to the file-system root (within the walked tree and above it); then the repository's
//   exclude file; then the user's global excludes file.
// The first source with a matching pattern decides (within a file, the last matching pattern).
// ".gitignore" files, the exclude file and the global excludes apply only inside a
// repository: below the nearest directory that holds a ".git" or ".jj" entry. A nested
// repository starts afresh: the ".gitignore" files of the enclosing one stop at its root.
// An excluded directory is not entered, so nothing inside it can be re-included.
//
// Symbolic links are reported as links and never followed; hidden entries are walked; there
// is no depth limit. Ignore files inside the walked tree that cannot be read, or lines in them
// that are malformed, are passed over, as are such problems in the repository's exclude file
// and the global excludes file (git itself shrugs them off); the same problems in the
// ".gitignore" or ".ignore" of a directory above the walk root are errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "support/run_error.h"

namespace zorvik {

enum class EntryType : std::uint8_t { regular_file, directory, symlink, other };

/// One entry below the walk root, valid only during the callback that receives it.
struct WalkEntry {
  std::string_view path;       // the root as given joined with the entry's path below it
  std::string_view canonical;  // the canonical root joined with the entry's path below it
  std::string_view name;       // the last component
  EntryType type = EntryType::other;
};

struct WalkOptions {
  /// Called for every entry below the root before the ignore files are consulted; false
  /// skips the entry (and, for a directory, everything inside it).
  std::function<bool(const WalkEntry&)> filter;
  /// Called for every entry kept, in no particular order.
  std::function<void(const WalkEntry&)> visit;
};

/// Walks the directory `root`. The root itself is neither filtered nor reported. Because
/// links are not followed, `canonical` needs no resolution: it is the canonical root joined
/// with real directory names.
auto walk_directory(const std::filesystem::path& root, const WalkOptions& options) -> Result<void>;

}  // namespace zorvik
