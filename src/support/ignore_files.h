// Ignore files as git reads them: the pattern syntax of `.gitignore` (also used by `.ignore`
// files), a compiled list per file, and the places git keeps the repository-wide and the
// user's global exclude files.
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
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

/// True when `text` matches the glob `pattern` with git's wildmatch rules. With `pathname`
/// set, "*", "?" and brackets do not match "/" and "**" may span directories. A malformed
/// pattern (an unterminated bracket, an unknown [:class:], a trailing backslash) never matches.
auto wildmatch(std::string_view pattern, std::string_view text, bool pathname) -> bool;

/// True when `pattern` is well formed: every bracket expression is closed, every [:class:]
/// is known, no lone backslash ends it.
auto is_valid_wildmatch(std::string_view pattern) -> bool;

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

/// The outcome of reading a file that may be missing.
struct OptionalFileText {
  bool present = false;
  std::string text;
  int error = 0;  // errno of a failed read of a file that exists
};

/// Reads a regular file whole. A missing path, or one that is not a regular file, is absent
/// (never opened for reading, so a FIFO cannot block). With `follow_links` false a symbolic
/// link is absent too.
auto read_optional_file(const std::filesystem::path& path, bool follow_links) -> OptionalFileText;

/// The same for `name` in the directory open as `dir_fd` (symbolic links are not followed).
auto read_optional_file_at(int dir_fd, const char* name) -> OptionalFileText;

/// The `core.excludesFile` setting of git configuration text, if the text sets it (the last
/// setting wins); a leading "~/" is left for the caller to expand.
auto find_core_excludes_file(std::string_view config_text) -> std::optional<std::string>;

/// Where the user's global git excludes file lives, read from the environment and the user's
/// git configuration: `core.excludesFile`, else $XDG_CONFIG_HOME/git/ignore, else
/// ~/.config/git/ignore. Empty when none can be named.
auto global_excludes_path() -> std::filesystem::path;

/// The exclude file of the repository whose working tree holds `git_entry` (its ".git",
/// either the repository directory or a "gitdir:" file of a linked worktree). Empty when it
/// cannot be located.
auto repository_exclude_path(const std::filesystem::path& git_entry, bool git_entry_is_directory)
    -> std::filesystem::path;

}  // namespace zorvik
