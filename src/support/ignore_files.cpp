#include "support/ignore_files.h"

#include <algorithm>

#include "support/wildmatch.h"

namespace zorvik {
namespace {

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

auto exclude_pattern_fault(std::string_view pattern) -> std::optional<std::string> {
  if (pattern.find_first_of("\n\r") != std::string_view::npos) {
    return "a pattern is one line";
  }
  IgnorePattern compiled;
  bool invalid = false;
  if (parse_ignore_line(pattern, compiled, invalid)) {
    return std::nullopt;
  }
  if (invalid) {
    return "malformed glob (an unclosed bracket, an unknown class or a trailing backslash)";
  }
  return "holds no pattern (blank, or a comment)";
}

auto compile_exclude_patterns(const std::vector<std::string>& patterns) -> IgnoreList {
  std::string text;
  for (const std::string& pattern : patterns) {
    text.append(pattern);
    text.push_back('\n');
  }
  return IgnoreList::parse(text);
}

}  // namespace zorvik
