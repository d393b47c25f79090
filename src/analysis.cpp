#include "analysis.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zorvik {
namespace {

using syntax::Token;
using syntax::TokenKind;

// What a token means to the analysis. Comparison rows are those on which a `<`, `>`, `==`,
// `!=`, `<=`, `>=` or `assert` starts.
enum class TokenRole : std::uint8_t { Other, Comparison, StringText, Comment };

constexpr auto role_of_kind(TokenKind kind) -> TokenRole {
  switch (kind) {
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::EqEqual:
    case TokenKind::NotEqual:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
    case TokenKind::KwAssert:
      return TokenRole::Comparison;
    case TokenKind::String:
    case TokenKind::FStringMiddle:
    case TokenKind::TStringMiddle:
      return TokenRole::StringText;
    case TokenKind::Comment:
      return TokenRole::Comment;
    default:
      return TokenRole::Other;
  }
}

// Every token of a file passes through the role test: a table lookup costs it one load.
constexpr auto kRoles = [] {
  std::array<TokenRole, 256> roles{};
  for (std::size_t kind = 0; kind < roles.size(); ++kind) {
    roles[kind] = role_of_kind(static_cast<TokenKind>(kind));
  }
  return roles;
}();

auto token_role(TokenKind kind) -> TokenRole { return kRoles[static_cast<std::uint8_t>(kind)]; }

auto is_all_white_space(std::string_view text) -> bool {
  // Indentation is spaces and tabs nearly always; a visible ASCII character settles it at
  // once (the code before a trailing comment); anything else takes the full test.
  for (const char c : text) {
    if (c > ' ' && c < '\x7F') {
      return false;
    }
    if (c != ' ' && c != '\t') {
      return trim_white_space(text).empty();
    }
  }
  return true;
}

}  // namespace

auto CommentAnalysis::line_end(std::uint32_t row) const -> std::uint32_t {
  const std::uint32_t start = line_starts_[row];
  std::uint32_t end = row + 1 < line_starts_.size() ? line_starts_[row + 1]
                                                    : static_cast<std::uint32_t>(source_.size());
  // A "\r" right before a "\n" always pairs with it, so one of each at most is dropped.
  if (end > start && source_[end - 1] == '\n') {
    --end;
    if (end > start && source_[end - 1] == '\r') {
      --end;
    }
  } else if (end > start && source_[end - 1] == '\r') {
    --end;
  }
  return end;
}

void CommentAnalysis::append_code_line(std::uint32_t row, std::string& out) const {
  const std::uint32_t from = line_starts_[row];
  const std::uint32_t to = line_end(row);
  const std::size_t base = out.size();
  out.append(source_.substr(from, to - from));
  // A row holds no line break, so whatever of a span lies on it becomes spaces.
  auto span = std::partition_point(blanked_.begin(), blanked_.end(),
                                   [&](const Span& s) { return s.end <= from; });
  for (; span != blanked_.end() && span->start < to; ++span) {
    const std::uint32_t lo = std::max(span->start, from);
    const std::uint32_t hi = std::min(span->end, to);
    out.replace(base + (lo - from), hi - lo, hi - lo, ' ');
  }
}

auto CommentAnalysis::is_blank_code_line(std::uint32_t row) const -> bool {
  scratch_.clear();
  append_code_line(row, scratch_);
  return is_all_white_space(scratch_);
}

auto analyse_comments(std::string_view source, syntax::TokenList tokens) -> CommentAnalysis {
  using Span = CommentAnalysis::Span;
  CommentAnalysis analysis;
  analysis.source_ = source;

  // Physical lines: the same breaks as the line index, but a break that ends the text opens
  // no row of its own.
  auto& starts = analysis.line_starts_;
  const auto size = static_cast<std::uint32_t>(source.size());
  // Enough for lines of 24 bytes on average, so the lists rarely grow.
  starts.reserve(size / 24 + 2);
  std::uint32_t line_start = 0;
  const auto end_line = [&](std::uint32_t at, std::uint32_t terminator) {
    starts.push_back(line_start);
    line_start = at + terminator;
  };
  if (size == 0) {
    // Nothing to scan; memchr must not see the null data of an empty view.
  } else if (source.find('\r') == std::string_view::npos) {
    // The common case: every line ends with "\n" alone, which memchr finds many bytes at a
    // time.
    const char* at = source.data();
    const char* const stop = at + size;
    while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(stop - at))) {
      at = static_cast<const char*>(found);
      end_line(static_cast<std::uint32_t>(at - source.data()), 1);
      ++at;
    }
  } else {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (source[i] == '\n') {
        end_line(i, 1);
      } else if (source[i] == '\r') {
        const bool pair = i + 1 < size && source[i + 1] == '\n';
        end_line(i, pair ? 2 : 1);
        i += pair ? 1 : 0;
      }
    }
  }
  if (line_start < size) {
    starts.push_back(line_start);
  }

  // Tokens come in source order, so the row of each one that matters is found by moving a
  // cursor forward; every token starts inside the text, so inside some row.
  std::uint32_t row = 0;
  const auto row_of = [&](std::uint32_t offset) -> std::uint32_t {
    if (offset < starts[row]) {
      row = static_cast<std::uint32_t>(
          std::upper_bound(starts.begin(), starts.begin() + row, offset) - starts.begin() - 1);
    }
    while (row + 1 < starts.size() && starts[row + 1] <= offset) {
      ++row;
    }
    return row;
  };

  // Strings are blanked once the whole row is known to compare: the operator may follow them.
  struct StringText {
    std::uint32_t row;
    Span span;
  };
  std::vector<StringText> strings;
  std::vector<Span> comment_spans;
  std::vector<bool> comparison_rows(starts.size(), false);
  const bool has_byte_order_mark = source.starts_with("\xEF\xBB\xBF");
  for (const Token& token : tokens) {
    switch (token_role(token.kind)) {
      case TokenRole::Other:
        break;
      case TokenRole::Comparison:
        comparison_rows[row_of(token.start)] = true;
        break;
      case TokenRole::StringText:
        if (token.start < token.end) {
          strings.push_back({row_of(token.start), {token.start, token.end}});
        }
        break;
      case TokenRole::Comment: {
        comment_spans.push_back({token.start, token.end});
        const std::uint32_t comment_row = row_of(token.start);
        std::uint32_t before = starts[comment_row];
        // A byte-order mark opens the file, not the comment's line.
        if (comment_row == 0 && has_byte_order_mark) {
          before = std::min<std::uint32_t>(3, token.start);
        }
        analysis.comments_.push_back(
            {source.substr(token.start, token.end - token.start), comment_row, token.start,
             token.end, is_all_white_space(source.substr(before, token.start - before))});
        break;
      }
    }
  }
  // Both lists are in source order; merged, they stay so.
  std::vector<Span>& blanked = analysis.blanked_;
  blanked.reserve(comment_spans.size() + strings.size());
  auto comment = comment_spans.begin();
  for (const StringText& string : strings) {
    if (!comparison_rows[string.row]) {
      continue;
    }
    while (comment != comment_spans.end() && comment->start < string.span.start) {
      blanked.push_back(*comment++);
    }
    blanked.push_back(string.span);
  }
  blanked.insert(blanked.end(), comment, comment_spans.end());

  // Blocks: a comment joins the previous one's block when both stand alone on consecutive
  // rows.
  const auto& comments = analysis.comments_;
  for (std::size_t c = 0; c < comments.size();) {
    std::size_t next = c + 1;
    if (comments[c].own_line) {
      while (next < comments.size() && comments[next].own_line &&
             comments[next - 1].row + 1 == comments[next].row) {
        ++next;
      }
    }
    analysis.blocks_.push_back({std::span(comments).subspan(c, next - c)});
    c = next;
  }
  return analysis;
}

}  // namespace zorvik
