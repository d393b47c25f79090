// Ignore files as git reads them: the pattern syntax of `.gitignore` (also used by `.ignore`
// files) and a compiled list per file. The patterns are matched by `wildmatch`
// (support/wildmatch.h); where git keeps the repository-wide and the user's global exclude
// files is support/git_config.h's.
//
// Pattern rules, as git applies them:
// - blank lines and lines starting with "#" hold no pattern; "\#" and "\!" start a pattern
//   with a literal "#" or "!";
// - trailing spaces are dropped unless escaped with a backslash; a trailing "\r" is dropped;
// - a leading "!" re-includes what an earlier pattern excluded;
// - a trailing "/" makes the pattern match directories only;
// - a pattern with no other "/" matches the name of an entry at any depth; one with a "/" at
//   its start or in its middle matches the path relative to the ignore file's directory;
// - "*" and "?" never match "/", brackets hold sets, ranges, "!"/"^" negation and [:class:]
//   names; "**/" at the start or between slashes matches any number of directories, "/**" at
//   the end everything inside; a backslash makes the next character literal;
// - matching is case-sensitive; the last matching pattern of a file decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

/// One pattern line of an ignore file, compiled.
struct IgnorePattern {
  std::string glob;  // without its "!", its leading "/" and its trailing "/"
  bool negated = false;
  bool directory_only = false;
  bool basename_only = false;  // no "/": matched against the entry's name at any depth
  bool literal = false;        // no wildcard and no escape: matched by comparison
};

/// The verdict of the last pattern that matched an entry, if any did.
enum class IgnoreVerdict : std::uint8_t { none, ignored, included };

/// A malformed line of an ignore file: it takes no part in matching.
struct InvalidIgnoreLine {
  std::size_t line = 0;  // 1-based
  std::string text;
};

/// The patterns of one ignore file, in file order.
class IgnoreList {
 public:
  /// Compiles the text of an ignore file. Malformed patterns are left out and recorded.
  static auto parse(std::string_view text) -> IgnoreList;

  /// Judges an entry. `path` is relative to the ignore file's directory ("/"-separated, no
  /// leading slash), `name` is its last component.
  [[nodiscard]] auto match(std::string_view path, std::string_view name, bool is_directory) const
      -> IgnoreVerdict;

  [[nodiscard]] auto empty() const -> bool { return patterns_.empty(); }
  [[nodiscard]] auto invalid_lines() const -> const std::vector<InvalidIgnoreLine>& {
    return invalid_;
  }

 private:
  std::vector<IgnorePattern> patterns_;
  std::vector<InvalidIgnoreLine> invalid_;
};

/// Compiles one line of an ignore file; false for a line that holds no pattern or a
/// malformed one (`invalid` tells which).
auto parse_ignore_line(std::string_view line, IgnorePattern& out, bool& invalid) -> bool;

/// Why `pattern`, given as one exclusion pattern rather than a line of an ignore file, is not
/// one: it is malformed, spans lines, or holds no pattern (blank, or a "#" comment). Nothing
/// for a good pattern.
auto exclude_pattern_fault(std::string_view pattern) -> std::optional<std::string>;

/// Exclusion patterns compiled into one list, in order, as if they were the lines of one
/// ignore file; each must be free of faults (`exclude_pattern_fault`).
auto compile_exclude_patterns(const std::vector<std::string>& patterns) -> IgnoreList;

}  // namespace zorvik
