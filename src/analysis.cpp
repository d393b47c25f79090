#include "analysis.h"

#include <algorithm>

namespace zorvik {
namespace {

using syntax::Token;
using syntax::TokenKind;

auto is_comparison(TokenKind kind) -> bool {
  switch (kind) {
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::EqEqual:
    case TokenKind::NotEqual:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
    case TokenKind::KwAssert:
      return true;
    default:
      return false;
  }
}

auto is_string_text(TokenKind kind) -> bool {
  return kind == TokenKind::String || kind == TokenKind::FStringMiddle ||
         kind == TokenKind::TStringMiddle;
}

// Spaces over every byte of [start, end) but the line breaks, so rows and offsets survive.
void blank(std::string& text, std::uint32_t start, std::uint32_t end) {
  for (std::uint32_t i = start; i < end; ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      text[i] = ' ';
    }
  }
}

auto is_all_white_space(std::string_view text) -> bool { return trim_white_space(text).empty(); }

}  // namespace

auto CommentAnalysis::code_line(std::uint32_t row) const -> std::string_view {
  return std::string_view(blanked_).substr(line_starts_[row], line_ends_[row] - line_starts_[row]);
}

auto analyse_comments(std::string_view source, syntax::TokenList tokens) -> CommentAnalysis {
  CommentAnalysis analysis;
  analysis.blanked_.assign(source);

  // Physical lines: the same breaks as the line index, but a break that ends the text opens
  // no row of its own.
  auto& starts = analysis.line_starts_;
  auto& ends = analysis.line_ends_;
  std::uint32_t line_start = 0;
  const auto size = static_cast<std::uint32_t>(source.size());
  for (std::uint32_t i = 0; i < size; ++i) {
    if (source[i] != '\n' && source[i] != '\r') {
      continue;
    }
    starts.push_back(line_start);
    ends.push_back(i);
    if (source[i] == '\r' && i + 1 < size && source[i + 1] == '\n') {
      ++i;
    }
    line_start = i + 1;
  }
  if (line_start < size) {
    starts.push_back(line_start);
    ends.push_back(size);
  }
  // Every token starts inside the text, so inside some row; an empty text has no tokens of
  // interest.
  const auto row_of = [&](std::uint32_t offset) -> std::uint32_t {
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    return static_cast<std::uint32_t>(next - starts.begin()) - 1;
  };

  std::vector<bool> comparison_rows(starts.size(), false);
  for (const Token& token : tokens) {
    if (is_comparison(token.kind)) {
      comparison_rows[row_of(token.start)] = true;
    }
  }

  for (const Token& token : tokens) {
    if (token.kind == TokenKind::Comment) {
      blank(analysis.blanked_, token.start, token.end);
      const std::uint32_t row = row_of(token.start);
      std::uint32_t before = starts[row];
      // A byte-order mark opens the file, not the comment's line.
      if (row == 0 && source.starts_with("\xEF\xBB\xBF")) {
        before = std::min<std::uint32_t>(3, token.start);
      }
      analysis.comments_.push_back(
          {source.substr(token.start, token.end - token.start), row, token.start, token.end,
           is_all_white_space(source.substr(before, token.start - before))});
    } else if (is_string_text(token.kind) && token.start < token.end &&
               comparison_rows[row_of(token.start)]) {
      blank(analysis.blanked_, token.start, token.end);
    }
  }

  // Blocks: a comment joins the previous one's block when both stand alone on consecutive
  // rows.
  const auto& comments = analysis.comments_;
  for (std::size_t i = 0; i < comments.size();) {
    std::size_t next = i + 1;
    if (comments[i].own_line) {
      while (next < comments.size() && comments[next].own_line &&
             comments[next - 1].row + 1 == comments[next].row) {
        ++next;
      }
    }
    analysis.blocks_.push_back({std::span(comments).subspan(i, next - i)});
    i = next;
  }
  return analysis;
}

}  // namespace zorvik
