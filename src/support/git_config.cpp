/*
 * Finds the user's global git excludes file and a repository's exclude file.
 * find_core_excludes_file scans configuration text line by line, tracking whether the current
 * section is "[core]", and hands each excludesfile value to parse_config_value.
 * global_excludes_path runs that scan over each candidate configuration file in turn, falls back
 * to the git/ignore defaults, and expands a leading "~". repository_exclude_path follows a
 * "gitdir:" file and any "commondir" to the info/exclude path.
 */
#include "support/git_config.h"

#include <cstdlib>
#include <vector>

#include "support/file_read.h"

namespace zorvik {
namespace {

auto lower_ascii(std::string_view text) -> std::string {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

auto is_space(char c) -> bool {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The value of a git configuration line after its "=": quotes group, backslash escapes,
// an unquoted "#" or ";" starts a comment, unquoted trailing blanks are dropped.
auto parse_config_value(std::string_view raw) -> std::string {
  std::string out;
  std::size_t trailing_blank_start = std::string::npos;
  bool quoted = false;
  std::size_t i = 0;
  while (i < raw.size() && is_space(raw[i])) {
    ++i;
  }
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      trailing_blank_start = std::string::npos;
      continue;
    }
    if (!quoted && (c == '#' || c == ';')) {
      break;
    }
    // A backslash as the very last character has nothing to escape, so it is kept as a plain
    // character.
    if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
      // An escaped character, even a blank, is never trimmed as trailing.
      trailing_blank_start = std::string::npos;
      continue;
    }
    if (!quoted && is_space(c)) {
      if (trailing_blank_start == std::string::npos) {
        trailing_blank_start = out.size();
      }
    } else {
      trailing_blank_start = std::string::npos;
    }
    out += c;
  }
  if (trailing_blank_start != std::string::npos) {
    out.resize(trailing_blank_start);
  }
  return out;
}

auto getenv_nonempty(const char* name) -> const char* {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  return value != nullptr && *value != '\0' ? value : nullptr;
}

auto trim(std::string_view text) -> std::string_view {
  // is_space leaves out '\n', so it is tested here as well.
  while (!text.empty() && (is_space(text.front()) || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (is_space(text.back()) || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

auto find_core_excludes_file(std::string_view config_text) -> std::optional<std::string> {
  std::optional<std::string> found;
  bool in_core = false;
  while (!config_text.empty()) {
    const std::size_t end = config_text.find('\n');
    std::string_view line = config_text.substr(0, end);
    // The last line may lack a newline; then the whole rest is consumed.
    config_text.remove_prefix(end == std::string_view::npos ? config_text.size() : end + 1);
    while (!line.empty() && is_space(line.front())) {
      line.remove_prefix(1);
    }
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      // A header without "]" ends any core section, so keys after it are not taken.
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        in_core = false;
        continue;
      }
      // "[core]" only: a subsection ("[core "x"]" or "[core.x]") is another section.
      in_core = lower_ascii(trim(line.substr(1, close - 1))) == "core";
      // Text after the header may still hold a key, as in "[core] excludesfile = x", so it falls
      // through to the key check.
      line.remove_prefix(close + 1);
      while (!line.empty() && is_space(line.front())) {
        line.remove_prefix(1);
      }
      if (line.empty() || line.front() == '#' || line.front() == ';') {
        continue;
      }
    }
    if (!in_core) {
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    // Key names match case-insensitively, and each later match overwrites `found`, so the last one
    // wins.
    if (lower_ascii(trim(line.substr(0, equals))) == "excludesfile") {
      found = parse_config_value(line.substr(equals + 1));
    }
  }
  return found;
}

auto global_excludes_path() -> std::filesystem::path {
  const char* home = getenv_nonempty("HOME");
  const char* xdg = getenv_nonempty("XDG_CONFIG_HOME");
  std::vector<std::filesystem::path> configs;
  // GIT_CONFIG_GLOBAL replaces both of the usual files rather than adding to them.
  if (const char* global = getenv_nonempty("GIT_CONFIG_GLOBAL")) {
    configs.emplace_back(global);
  } else {
    if (xdg != nullptr) {
      configs.push_back(std::filesystem::path(xdg) / "git" / "config");
    } else if (home != nullptr) {
      configs.push_back(std::filesystem::path(home) / ".config" / "git" / "config");
    }
    if (home != nullptr) {
      configs.push_back(std::filesystem::path(home) / ".gitconfig");
    }
  }
  std::optional<std::string> setting;
  // Files are read in order and a later setting replaces an earlier one, so ~/.gitconfig overrides
  // the XDG file; unreadable files are skipped.
  for (const auto& config : configs) {
    const OptionalFileText file = read_optional_file(config, true);
    if (file.present && file.error == 0) {
      if (auto value = find_core_excludes_file(file.text)) {
        setting = std::move(value);
      }
    }
  }
  if (setting) {
    // Example: "~/ign" with HOME "/h" gives "/h/ign". A form such as "~user/x" is returned
    // unchanged.
    if (home != nullptr && (*setting == "~" || setting->starts_with("~/"))) {
      return std::string(home) + setting->substr(1);
    }
    return *setting;
  }
  if (xdg != nullptr) {
    return std::filesystem::path(xdg) / "git" / "ignore";
  }
  if (home != nullptr) {
    return std::filesystem::path(home) / ".config" / "git" / "ignore";
  }
  return {};
}

auto repository_exclude_path(const std::filesystem::path& git_entry, bool git_entry_is_directory)
    -> std::filesystem::path {
  if (git_entry_is_directory) {
    return git_entry / "info" / "exclude";
  }
  // A linked worktree's ".git" file names its private directory, whose "commondir" leads to
  // the repository that holds the shared exclude file.
  const OptionalFileText link = read_optional_file(git_entry, true);
  const std::string_view text = trim(link.text);
  if (!link.present || link.error != 0 || !text.starts_with("gitdir:")) {
    return {};
  }
  // Seven is the length of "gitdir:". A relative target is taken from the directory holding the
  // ".git" file.
  std::filesystem::path git_dir(std::string(trim(text.substr(7))));
  if (git_dir.is_relative()) {
    git_dir = git_entry.parent_path() / git_dir;
  }
  const OptionalFileText common = read_optional_file(git_dir / "commondir", true);
  // Example: gitdir "/r/.git/worktrees/w" with commondir "../.." yields
  // "/r/.git/worktrees/w/../../info/exclude".
  if (common.present && common.error == 0 && !trim(common.text).empty()) {
    std::filesystem::path common_dir(std::string(trim(common.text)));
    if (common_dir.is_relative()) {
      common_dir = git_dir / common_dir;
    }
    return common_dir / "info" / "exclude";
  }
  return git_dir / "info" / "exclude";
}

}  // namespace zorvik
