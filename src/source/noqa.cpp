#include "source/noqa.h"

#include "support/white_space.h"

namespace zorvik {
namespace {

// What may stand just before the "#" of a directive.
auto is_lead(char c) -> bool {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '#';
}

// What may follow "noqa" for it to be the directive's word rather than the start of one.
auto ends_word(char c) -> bool {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '#' || c == ':';
}

auto is_separator(char c) -> bool {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ',';
}

auto starts_with_noqa(std::string_view text) -> bool {
  constexpr std::string_view word = "noqa";
  if (text.size() < word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only ASCII letters fold; bytes of other characters never equal a lower-case letter.
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != word[i]) {
      return false;
    }
  }
  return true;
}

// One or more capitals followed by one or more digits, and nothing else.
auto is_code_shaped(std::string_view piece) -> bool {
  std::size_t letters = 0;
  while (letters < piece.size() && piece[letters] >= 'A' && piece[letters] <= 'Z') {
    ++letters;
  }
  if (letters == 0 || letters == piece.size()) {
    return false;
  }
  for (std::size_t i = letters; i < piece.size(); ++i) {
    if (piece[i] < '0' || piece[i] > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

auto find_noqa_directive(std::string_view comment) -> std::optional<NoqaDirective> {
  for (std::size_t hash = comment.find('#'); hash != std::string_view::npos;
       hash = comment.find('#', hash + 1)) {
    if (hash > 0 && !is_lead(comment[hash - 1])) {
      continue;
    }
    std::string_view rest = trim_white_space_start(comment.substr(hash + 1));
    if (!starts_with_noqa(rest)) {
      continue;
    }
    rest.remove_prefix(4);
    if (!rest.empty() && !ends_word(rest.front())) {
      continue;
    }
    rest = trim_white_space_start(rest);
    if (!rest.empty() && rest.front() == ':') {
      return NoqaDirective{hash, rest.substr(1)};
    }
    return NoqaDirective{hash, std::nullopt};
  }
  return std::nullopt;
}

namespace {

// Calls `visit` with each piece of the list that names a code, in order, until it returns
// true (then true) or the list ends (then false).
template <typename Visit>
auto visit_listed_codes(std::string_view codes, Visit visit) -> bool {
  std::string_view list = codes.substr(0, codes.find('#'));
  while (!list.empty()) {
    std::size_t start = 0;
    while (start < list.size() && is_separator(list[start])) {
      ++start;
    }
    std::size_t end = start;
    while (end < list.size() && !is_separator(list[end])) {
      ++end;
    }
    const std::string_view piece = list.substr(start, end - start);
    if (piece.empty() || !is_code_shaped(piece)) {
      return false;
    }
    if (visit(piece)) {
      return true;
    }
    list.remove_prefix(end);
  }
  return false;
}

}  // namespace

auto directive_names_code(std::optional<std::string_view> codes, std::string_view code) -> bool {
  if (!codes) {
    return true;
  }
  return visit_listed_codes(*codes, [&](std::string_view piece) { return piece == code; });
}

auto listed_codes(std::string_view codes) -> std::vector<std::string_view> {
  std::vector<std::string_view> out;
  visit_listed_codes(codes, [&](std::string_view piece) {
    out.push_back(piece);
    return false;
  });
  return out;
}

}  // namespace zorvik
