// Per-file ignores: glob patterns that keep selected rules from running on matching files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "run_error.h"

namespace zorvik {

struct LoadedConfig;

/// One compiled "per-file-ignores" entry.
struct PerFileIgnore {
  std::string pattern;  // the key without its leading "!", made relative when it was absolute
  std::vector<std::string> selectors;
  bool negated = false;
};

/// Compiles one entry of a configuration living in `directory`.
auto compile_per_file_ignore(const std::filesystem::path& directory, std::string_view key,
                             const std::vector<std::string>& selectors) -> Result<PerFileIgnore>;

/// Whether a per-file ignore of `config` exempts `file` (its discovered path) from `code`.
auto is_exempt(const std::filesystem::path& file, const LoadedConfig& config,
               std::string_view code) -> Result<bool>;

}  // namespace zorvik
