// Per-file ignores: glob patterns that keep selected rules from running on matching files.
// The test takes a configuration's compiled entries and its canonical directory, both
// settled once per configuration, and a file's canonical path, settled once per file.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "setup/selection.h"
#include "support/glob.h"
#include "support/run_error.h"

namespace zorvik {

/// One compiled "per-file-ignores" entry.
struct PerFileIgnore {
  Glob pattern;  // the key without its leading "!", made relative when it was absolute
  std::vector<std::string> selectors;
  RuleSet rules = 0;     // the rules `selectors` concern
  bool negated = false;  // exempts the files the pattern does not match
};

/// Compiles one entry of a configuration that applies from `directory`. An absolute key
/// below that directory (as written, or else after resolving both) becomes relative to it.
auto compile_per_file_ignore(const std::filesystem::path& directory, std::string_view key,
                             const std::vector<std::string>& selectors) -> Result<PerFileIgnore>;

/// The canonical form of a configuration's directory, which the entries' relative patterns
/// are matched below. Fails with "Failed to resolve configuration directory {}: {}".
auto resolve_configuration_directory(const std::filesystem::path& directory) -> Result<std::string>;

/// The canonical path of a checked file as it was discovered. Fails with "Failed to resolve
/// {}: {}".
auto resolve_checked_file(const std::filesystem::path& file) -> Result<std::string>;

/// The path a name that need not exist (the one standard input is checked under) stands
/// for: resolved as far as the file system allows and lexically beyond. Fails with "Failed
/// to resolve {}: {}".
auto resolve_unread_file(const std::filesystem::path& name) -> Result<std::string>;

/// The rules of `asked` that an entry exempts the file with canonical path `file` from.
/// Each pattern is tried on the file's canonical path, on that path relative to
/// `canonical_directory`, and on the file name; each entry is matched at most once.
auto exempt_rules(std::string_view file, std::span<const PerFileIgnore> entries,
                  std::string_view canonical_directory, RuleSet asked) -> RuleSet;

/// Whether an entry exempts the file with canonical path `file` from `code`; the entries
/// are looked at in order and the first that concerns the code and exempts the file decides.
auto is_exempt(std::string_view file, std::span<const PerFileIgnore> entries,
               std::string_view canonical_directory, std::string_view code) -> bool;

}  // namespace zorvik
