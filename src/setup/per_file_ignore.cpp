#include "setup/per_file_ignore.h"

#include <algorithm>
#include <optional>
#include <system_error>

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
  entry.rules = rules_matched_by(selectors);
  return entry;
}

auto resolve_configuration_directory(const fs::path& directory) -> Result<std::string> {
  auto canonical = canonical_long(directory);
  if (!canonical) {
    return fail("Failed to resolve configuration directory " + directory.string() + ": " +
                canonical.error().message());
  }
  return std::move(*canonical);
}

auto resolve_checked_file(const fs::path& file) -> Result<std::string> {
  // Files below PATH_MAX's reach are found by the walk, so they are resolved here too.
  auto canonical = canonical_long(file);
  if (!canonical) {
    return fail("Failed to resolve " + file.string() + ": " + canonical.error().message());
  }
  return std::move(*canonical);
}

auto resolve_unread_file(const fs::path& name) -> Result<std::string> {
  std::error_code ec;
  fs::path resolved = fs::absolute(name, ec);
  if (!ec) {
    resolved = fs::weakly_canonical(resolved, ec);
  }
  if (ec) {
    return fail("Failed to resolve " + name.string() + ": " + ec.message());
  }
  return std::move(resolved).native();
}

namespace {

// The three texts a pattern is tried on.
struct Candidates {
  std::string_view absolute;
  std::string_view relative;
  std::string_view name;

  Candidates(std::string_view file, std::string_view canonical_directory)
      : absolute(file),
        relative(canonically_below(file, canonical_directory).value_or(file)),
        name(relative.substr(relative.rfind('/') + 1)) {}

  [[nodiscard]] auto matched_by(const PerFileIgnore& entry) const -> bool {
    return entry.pattern.matches(absolute) || entry.pattern.matches(relative) ||
           (!name.empty() && entry.pattern.matches(name));
  }
};

}  // namespace

auto exempt_rules(std::string_view file, std::span<const PerFileIgnore> entries,
                  std::string_view canonical_directory, RuleSet asked) -> RuleSet {
  const Candidates candidates(file, canonical_directory);
  RuleSet exempt = 0;
  for (const PerFileIgnore& entry : entries) {
    // An entry that could only exempt rules already exempt, or not asked about, need not be
    // matched: the answer is the same whichever entry exempts a rule first.
    if ((entry.rules & asked & ~exempt) == 0) {
      continue;
    }
    if (candidates.matched_by(entry) != entry.negated) {
      exempt |= entry.rules & asked;
    }
  }
  return exempt;
}

auto is_exempt(std::string_view file, std::span<const PerFileIgnore> entries,
               std::string_view canonical_directory, std::string_view code) -> bool {
  const Candidates candidates(file, canonical_directory);
  for (const PerFileIgnore& entry : entries) {
    if (best_match(entry.selectors, code) && candidates.matched_by(entry) != entry.negated) {
      return true;
    }
  }
  return false;
}

}  // namespace zorvik
