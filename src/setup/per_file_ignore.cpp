#include "setup/per_file_ignore.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "setup/config.h"
#include "setup/selection.h"
#include "support/long_path.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// The part of `pattern` below `directory`, comparing their components as written (no
// file-system access); none when the pattern is not strictly below it.
auto lexically_below(std::string_view pattern, const fs::path& directory)
    -> std::optional<std::string_view> {
  const auto skip_separators = [&](std::size_t at) {
    while (at < pattern.size() && pattern[at] == '/') {
      ++at;
    }
    return at;
  };
  std::size_t at = 0;
  for (const fs::path& component : directory.relative_path()) {
    const std::string& name = component.native();
    if (name.empty()) {
      continue;
    }
    at = skip_separators(at);
    const std::size_t end = std::min(pattern.find('/', at), pattern.size());
    if (pattern.substr(at, end - at) != name) {
      return std::nullopt;
    }
    at = end;
  }
  at = skip_separators(at);
  if (at == 0 || at == pattern.size()) {
    return std::nullopt;
  }
  return pattern.substr(at);
}

// The part of canonical `path` below canonical `directory`, or none.
auto canonically_below(std::string_view path, std::string_view directory)
    -> std::optional<std::string_view> {
  if (directory == "/") {
    return path.size() > 1 ? std::optional(path.substr(1)) : std::nullopt;
  }
  if (path.size() > directory.size() + 1 && path.starts_with(directory) &&
      path[directory.size()] == '/') {
    return path.substr(directory.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

auto compile_per_file_ignore(const fs::path& directory, std::string_view key,
                             const std::vector<std::string>& selectors) -> Result<PerFileIgnore> {
  if (auto ok = validate_selectors(selectors); !ok) {
    return std::unexpected(ok.error());
  }
  PerFileIgnore entry;
  entry.negated = key.starts_with('!');
  const std::string_view written = entry.negated ? key.substr(1) : key;
  std::string pattern(written);
  if (fs::path(pattern).is_absolute()) {
    if (auto below = lexically_below(pattern, directory)) {
      pattern = std::string(*below);
    } else {
      // The key may reach the directory through a symbolic link; this needs the key to name
      // an existing path, so it mostly serves keys written without wildcards.
      std::error_code ec;
      const fs::path canonical_pattern = fs::canonical(pattern, ec);
      std::error_code dir_ec;
      const fs::path canonical_directory = fs::canonical(directory, dir_ec);
      if (!ec && !dir_ec) {
        if (auto inside =
                canonically_below(canonical_pattern.native(), canonical_directory.native())) {
          pattern = std::string(*inside);
        }
      }
    }
  }
  auto glob = Glob::compile(pattern);
  if (!glob) {
    return fail("Invalid per-file ignore `" + std::string(written) + "`: " + glob.error().message);
  }
  entry.pattern = std::move(*glob);
  entry.selectors = selectors;
  return entry;
}

auto is_exempt(const fs::path& file, const LoadedConfig& config, std::string_view code)
    -> Result<bool> {
  if (config.per_file_ignores.empty()) {
    return false;
  }
  // Files below PATH_MAX's reach are found by the walk, so they are resolved here too.
  const auto canonical_file = canonical_long(file);
  if (!canonical_file) {
    return fail("Failed to resolve " + file.string() + ": " + canonical_file.error().message());
  }
  return is_exempt_resolved(*canonical_file, config, code);
}

auto is_exempt_resolved(std::string_view resolved_file, const LoadedConfig& config,
                        std::string_view code) -> Result<bool> {
  if (config.per_file_ignores.empty()) {
    return false;
  }
  const auto canonical_directory = canonical_long(config.directory);
  if (!canonical_directory) {
    return fail("Failed to resolve configuration directory " + config.directory.string() + ": " +
                canonical_directory.error().message());
  }
  const std::string_view absolute = resolved_file;
  const std::string_view relative =
      canonically_below(absolute, *canonical_directory).value_or(absolute);
  const std::size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);

  for (const PerFileIgnore& entry : config.per_file_ignores) {
    if (!best_match(entry.selectors, code)) {
      continue;
    }
    const bool matched = entry.pattern.matches(absolute) || entry.pattern.matches(relative) ||
                         (!name.empty() && entry.pattern.matches(name));
    if (matched != entry.negated) {
      return true;
    }
  }
  return false;
}

}  // namespace zorvik
