/*
 * Turns one per-file-ignore key and its selectors into an entry, and answers exemption queries,
 * which return false for any file, configuration and code.
 */
#include "per_file_ignore.h"

#include "config.h"

namespace zorvik {

auto compile_per_file_ignore(const std::filesystem::path& /*directory*/, std::string_view key,
                             const std::vector<std::string>& selectors) -> Result<PerFileIgnore> {
  PerFileIgnore entry;
  entry.negated = key.starts_with('!');
  entry.pattern = std::string(entry.negated ? key.substr(1) : key);
  entry.selectors = selectors;
  return entry;
}

auto is_exempt(const std::filesystem::path& /*file*/, const LoadedConfig& /*config*/,
               std::string_view /*code*/) -> Result<bool> {
  return false;
}

}  // namespace zorvik
