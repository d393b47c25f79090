#include "support/ignore_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "support/long_path.h"

namespace zorvik {
namespace {

// Besides a plain match or mismatch, a failed attempt can tell the callers above it that no
// later starting point can succeed either; that keeps patterns with several stars from
// backtracking without bound.
enum class Wild : std::uint8_t { match, no_match, abort_all, abort_to_double_star };

auto is_ascii_in_class(std::string_view name, unsigned char c, bool& known) -> bool {
  known = true;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7f;
  if (name == "alnum") {
    return upper || lower || digit;
  }
  if (name == "alpha") {
    return upper || lower;
  }
  if (name == "blank") {
    return c == ' ' || c == '\t';
  }
  if (name == "cntrl") {
    return c < 0x20 || c == 0x7f;
  }
  if (name == "digit") {
    return digit;
  }
  if (name == "graph") {
    return graph;
  }
  if (name == "lower") {
    return lower;
  }
  if (name == "print") {
    return graph || c == ' ';
  }
  if (name == "punct") {
    return graph && !upper && !lower && !digit;
  }
  if (name == "space") {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }
  if (name == "upper") {
    return upper;
  }
  if (name == "xdigit") {
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  known = false;
  return false;
}

struct BracketResult {
  bool well_formed = false;
  bool matched = false;
  std::size_t close = 0;  // index of the closing "]"
};

// Reads the bracket expression opening at `open` and tests `c` against it. The first
// character after "[" (or "[!") is taken literally even when it is "]"; a "[" not followed
// by a complete "[:name:]" is an ordinary member.
auto match_bracket(std::string_view pattern, std::size_t open, unsigned char c) -> BracketResult {
  const std::size_t n = pattern.size();
  std::size_t p = open + 1;
  auto at = [&](std::size_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(pattern[i]) : 0;
  };
  unsigned char pc = at(p);
  bool negated = false;
  if (pc == '!' || pc == '^') {
    negated = true;
    pc = at(++p);
  }
  unsigned char prev = 0;
  bool matched = false;
  do {
    if (p >= n) {
      return {};
    }
    if (pc == '\\') {
      pc = at(++p);
      if (p >= n) {
        return {};
      }
      matched = matched || c == pc;
    } else if (pc == '-' && prev != 0 && p + 1 < n && pattern[p + 1] != ']') {
      pc = at(++p);
      if (pc == '\\') {
        pc = at(++p);
        if (p >= n) {
          return {};
        }
      }
      matched = matched || (c <= pc && c >= prev);
      pc = 0;  // a range cannot start a following range
    } else if (pc == '[' && at(p + 1) == ':') {
      const std::size_t name_start = p + 2;
      std::size_t q = name_start;
      while (q < n && pattern[q] != ']') {
        ++q;
      }
      if (q >= n) {
        return {};
      }
      if (q == name_start || pattern[q - 1] != ':') {
        // Not a class after all: the "[" is an ordinary member and scanning goes on at ":".
        matched = matched || c == '[';
      } else {
        bool known = false;
        const bool in_class =
            is_ascii_in_class(pattern.substr(name_start, q - name_start - 1), c, known);
        if (!known) {
          return {};
        }
        matched = matched || in_class;
        p = q;
        pc = 0;
      }
    } else {
      matched = matched || c == pc;
    }
    prev = pc;
    pc = at(++p);
  } while (p >= n || pc != ']');
  return {true, matched != negated, p};
}

// What one match shares across its recursive attempts. A "**" may stand for any number of
// directories, so a pattern with several of them can reach the same (pattern position, text
// position) pair along exponentially many paths; each pair's answer is remembered once a
// "**" is involved. Most patterns never get there and allocate nothing.
struct MatchContext {
  std::unordered_map<std::uint64_t, Wild> memo;
};

auto match_here(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                bool pathname, MatchContext& context) -> Wild;

auto match_remembered(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                      bool pathname, MatchContext& context) -> Wild {
  const std::uint64_t key = (static_cast<std::uint64_t>(p) << 32) | t;
  if (const auto it = context.memo.find(key); it != context.memo.end()) {
    return it->second;
  }
  const Wild result = match_here(pattern, p, text, t, pathname, context);
  context.memo.emplace(key, result);
  return result;
}

// A star that may span "/" tries the rest of the pattern from every later text position and
// stops at the first attempt that matches or rules out all later ones. Those outcomes are
// remembered per starting position as well (the high bit of the key tells them apart), so
// each (pattern position, text position) pair costs one attempt in all, and a match takes
// time in proportion to the pattern's stars times the text's length.
auto first_decisive(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                    bool pathname, MatchContext& context) -> Wild {
  constexpr std::uint64_t kLoop = std::uint64_t{1} << 63;
  const auto key = [&](std::size_t at) {
    return kLoop | (static_cast<std::uint64_t>(p) << 32) | at;
  };
  Wild result = Wild::abort_all;
  std::size_t u = t;
  for (; u < text.size(); ++u) {
    if (const auto it = context.memo.find(key(u)); it != context.memo.end()) {
      result = it->second;
      break;
    }
    const Wild r = match_remembered(pattern, p, text, u, pathname, context);
    if (r == Wild::match || r == Wild::abort_all) {
      result = r;
      context.memo.emplace(key(u), r);
      break;
    }
  }
  for (std::size_t v = t; v < u; ++v) {
    context.memo.emplace(key(v), result);
  }
  return result;
}

auto match_here(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                bool pathname, MatchContext& context) -> Wild {
  const std::size_t pn = pattern.size();
  const std::size_t tn = text.size();
  while (p < pn) {
    const auto pc = static_cast<unsigned char>(pattern[p]);
    if (t >= tn && pc != '*') {
      return Wild::abort_all;
    }
    const auto tc = t < tn ? static_cast<unsigned char>(text[t]) : 0;
    switch (pc) {
      case '\\':
        if (++p >= pn || static_cast<unsigned char>(pattern[p]) != tc) {
          return Wild::no_match;
        }
        break;
      case '?':
        if (pathname && tc == '/') {
          return Wild::no_match;
        }
        break;
      case '[': {
        const BracketResult bracket = match_bracket(pattern, p, tc);
        if (!bracket.well_formed) {
          return Wild::abort_all;
        }
        if (!bracket.matched || (pathname && tc == '/')) {
          return Wild::no_match;
        }
        p = bracket.close;
        break;
      }
      case '*': {
        const std::size_t first_star = p;
        bool match_slash = !pathname;
        if (++p < pn && pattern[p] == '*') {
          while (p < pn && pattern[p] == '*') {
            ++p;
          }
          const bool after_slash = first_star == 0 || pattern[first_star - 1] == '/';
          const bool before_slash = p == pn || pattern[p] == '/' ||
                                    (pattern[p] == '\\' && p + 1 < pn && pattern[p + 1] == '/');
          if (after_slash && before_slash) {
            // "**/" may stand for no directory at all.
            if (p < pn && pattern[p] == '/' &&
                match_remembered(pattern, p + 1, text, t, pathname, context) == Wild::match) {
              return Wild::match;
            }
            match_slash = true;
          } else {
            match_slash = false;
          }
        }
        if (p == pn) {
          if (!match_slash && text.find('/', t) != std::string_view::npos) {
            return Wild::abort_to_double_star;
          }
          return Wild::match;
        }
        if (!match_slash && pattern[p] == '/') {
          // One star before a slash spans exactly the rest of this component.
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) {
            return Wild::abort_all;
          }
          t = slash;
          continue;
        }
        if (match_slash) {
          return first_decisive(pattern, p, text, t, pathname, context);
        }
        for (; t < tn; ++t) {
          const Wild r = match_here(pattern, p, text, t, pathname, context);
          if (r != Wild::no_match) {
            if (!match_slash || r != Wild::abort_to_double_star) {
              return r;
            }
          } else if (!match_slash && text[t] == '/') {
            return Wild::abort_to_double_star;
          }
        }
        return Wild::abort_all;
      }
      default:
        if (tc != pc) {
          return Wild::no_match;
        }
        break;
    }
    ++p;
    ++t;
  }
  return t >= tn ? Wild::match : Wild::no_match;
}

// Drops trailing spaces unless a backslash escapes them; a line ending in a lone backslash
// keeps its spaces (the pattern is malformed anyway).
auto trim_trailing_spaces(std::string_view line) -> std::string_view {
  std::size_t keep = line.size();
  bool in_space_run = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!in_space_run) {
        keep = i;
        in_space_run = true;
      }
    } else if (line[i] == '\\') {
      if (++i >= line.size()) {
        return line;
      }
      in_space_run = false;
    } else {
      in_space_run = false;
    }
  }
  return in_space_run ? line.substr(0, keep) : line;
}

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
    if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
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
  return value != nullptr && *value != '\0' ? value : nullptr;
}

auto trim(std::string_view text) -> std::string_view {
  while (!text.empty() && (is_space(text.front()) || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (is_space(text.back()) || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

constexpr std::ptrdiff_t kMaxStars = 256;

// "**/**/" matches exactly what "**/" matches; repeating it only multiplies the ways a
// match can be tried.
auto collapse_double_stars(std::string_view pattern) -> std::string {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    const bool at_component_start = i == 0 || pattern[i - 1] == '/';
    if (at_component_start && pattern.substr(i).starts_with("**/")) {
      out.append("**/");
      i += 3;
      while (pattern.substr(i).starts_with("**/")) {
        i += 3;
      }
      continue;
    }
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      out.append(pattern.substr(i, 2));
      i += 2;
      continue;
    }
    out.push_back(pattern[i]);
    ++i;
  }
  return out;
}

}  // namespace

auto wildmatch(std::string_view pattern, std::string_view text, bool pathname) -> bool {
  MatchContext context;
  return match_here(pattern, 0, text, 0, pathname, context) == Wild::match;
}

auto is_valid_wildmatch(std::string_view pattern) -> bool {
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '\\') {
      if (++p >= pattern.size()) {
        return false;
      }
    } else if (pattern[p] == '[') {
      const BracketResult bracket = match_bracket(pattern, p, 'a');
      if (!bracket.well_formed) {
        return false;
      }
      p = bracket.close;
    }
  }
  return true;
}

auto parse_ignore_line(std::string_view line, IgnorePattern& out, bool& invalid) -> bool {
  invalid = false;
  if (line.empty() || line.front() == '#') {
    return false;
  }
  if (line.back() == '\r') {
    line.remove_suffix(1);
  }
  line = trim_trailing_spaces(line);
  IgnorePattern pattern;
  if (!line.empty() && line.front() == '!') {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    pattern.directory_only = true;
    line.remove_suffix(1);
  }
  pattern.basename_only = line.find('/') == std::string_view::npos;
  if (!line.empty() && line.front() == '/') {
    line.remove_prefix(1);
  }
  if (line.empty()) {
    return false;
  }
  if (!is_valid_wildmatch(line)) {
    invalid = true;
    return false;
  }
  pattern.glob = collapse_double_stars(line);
  // Matching recurses once per star; no real pattern has this many, and a file anyone can
  // commit must not be able to exhaust the stack.
  if (std::count(pattern.glob.begin(), pattern.glob.end(), '*') > kMaxStars) {
    invalid = true;
    return false;
  }
  pattern.literal = line.find_first_of("*?[\\") == std::string_view::npos;
  out = std::move(pattern);
  return true;
}

auto IgnoreList::parse(std::string_view text) -> IgnoreList {
  IgnoreList list;
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    IgnorePattern pattern;
    bool invalid = false;
    if (parse_ignore_line(line, pattern, invalid)) {
      list.patterns_.push_back(std::move(pattern));
    } else if (invalid) {
      list.invalid_.push_back({line_number, std::string(line)});
    }
  }
  return list;
}

auto IgnoreList::match(std::string_view path, std::string_view name, bool is_directory) const
    -> IgnoreVerdict {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    const IgnorePattern& pattern = *it;
    if (pattern.directory_only && !is_directory) {
      continue;
    }
    const std::string_view subject = pattern.basename_only ? name : path;
    const bool hit = pattern.literal ? subject == pattern.glob
                                     : wildmatch(pattern.glob, subject, !pattern.basename_only);
    if (hit) {
      return pattern.negated ? IgnoreVerdict::included : IgnoreVerdict::ignored;
    }
  }
  return IgnoreVerdict::none;
}

namespace {

// The largest ignore or git configuration file read, as for configuration files: real ones
// are a few kilobytes, and a repository can carry a file of gigabytes that compresses to
// almost nothing.
constexpr std::uint64_t kMaxIgnoreFileSize = std::uint64_t{16} << 20;

auto read_open_file(int dir_fd, const char* path, bool follow_links) -> OptionalFileText {
  OptionalFileText result;
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (!follow_links) {
    flags |= O_NOFOLLOW;
  }
  // Directories above a deep walk root may lie beyond PATH_MAX themselves.
  const int fd = dir_fd == AT_FDCWD ? open_long(path, flags) : ::openat(dir_fd, path, flags);
  if (fd < 0) {
    const int error = errno;
    const bool missing =
        error == ENOENT || error == ENOTDIR || (!follow_links && error == ELOOP) || error == ENXIO;
    if (!missing) {
      result.present = true;
      result.error = error;
    }
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return result;
  }
  result.present = true;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxIgnoreFileSize) {
    ::close(fd);
    result.error = EFBIG;
    return result;
  }
  result.text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    if (result.text.size() > kMaxIgnoreFileSize) {
      // Grew while being read.
      result.error = EFBIG;
      break;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.error = errno;
      break;
    }
    if (got == 0) {
      break;
    }
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return result;
}

}  // namespace

auto read_optional_file(const std::filesystem::path& path, bool follow_links) -> OptionalFileText {
  return read_open_file(AT_FDCWD, path.c_str(), follow_links);
}

auto read_optional_file_at(int dir_fd, const char* name) -> OptionalFileText {
  return read_open_file(dir_fd, name, false);
}

auto find_core_excludes_file(std::string_view config_text) -> std::optional<std::string> {
  std::optional<std::string> found;
  bool in_core = false;
  while (!config_text.empty()) {
    const std::size_t end = config_text.find('\n');
    std::string_view line = config_text.substr(0, end);
    config_text.remove_prefix(end == std::string_view::npos ? config_text.size() : end + 1);
    while (!line.empty() && is_space(line.front())) {
      line.remove_prefix(1);
    }
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        in_core = false;
        continue;
      }
      // "[core]" only: a subsection ("[core "x"]" or "[core.x]") is another section.
      in_core = lower_ascii(trim(line.substr(1, close - 1))) == "core";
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
  for (const auto& config : configs) {
    const OptionalFileText file = read_optional_file(config, true);
    if (file.present && file.error == 0) {
      if (auto value = find_core_excludes_file(file.text)) {
        setting = std::move(value);
      }
    }
  }
  if (setting) {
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
  std::filesystem::path git_dir(std::string(trim(text.substr(7))));
  if (git_dir.is_relative()) {
    git_dir = git_entry.parent_path() / git_dir;
  }
  const OptionalFileText common = read_optional_file(git_dir / "commondir", true);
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
