// Per-file ignores: glob patterns that keep selected rules from running on matching files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/glob.h"
#include "support/run_error.h"

namespace zorvik {

struct LoadedConfig;

/// One compiled "per-file-ignores" entry.
struct PerFileIgnore {
  Glob pattern;  // the key without its leading "!", made relative when it was absolute
  std::vector<std::string> selectors;
  bool negated = false;  // exempts the files the pattern does not match
};

/// Compiles one entry of a configuration that applies from `directory`. An absolute key
/// below that directory (as written, or else after resolving both) becomes relative to it.
auto compile_per_file_ignore(const std::filesystem::path& directory, std::string_view key,
                             const std::vector<std::string>& selectors) -> Result<PerFileIgnore>;

/// Whether a per-file ignore of `config` exempts `file` (its discovered path) from `code`.
/// Each pattern is tried on the file's canonical path, on that path relative to the
/// configuration's canonical directory, and on the file name.
auto is_exempt(const std::filesystem::path& file, const LoadedConfig& config, std::string_view code)
    -> Result<bool>;

/// `is_exempt` for a file whose absolute, resolved path the caller already knows, which lets
/// a file that does not exist (standard input checked under a name) be matched.
auto is_exempt_resolved(std::string_view resolved_file, const LoadedConfig& config,
                        std::string_view code) -> Result<bool>;

}  // namespace zorvik
