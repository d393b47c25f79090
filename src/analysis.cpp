#include "analysis.h"

#include <algorithm>

namespace zorvik {
namespace {

using syntax::Token;
using syntax::TokenKind;

// The character that starts at `text[at]` and its length in bytes. The text is valid UTF-8
// (it parsed), so no check for malformed sequences is needed beyond staying in bounds.
struct Decoded {
  char32_t c;
  std::size_t length;
};

auto decode_at(std::string_view text, std::size_t at) -> Decoded {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0) {
    length = 4;
    c = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    c = lead & 0x1FU;
  }
  length = std::min(length, text.size() - at);
  for (std::size_t i = 1; i < length; ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3FU);
  }
  return {c, length};
}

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

auto is_white_space(char32_t c) -> bool {
  if (c < 0x80) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  }
  switch (c) {
    case 0x85:    // next line
    case 0xA0:    // no-break space
    case 0x1680:  // Ogham space mark
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202F:  // narrow no-break space
    case 0x205F:  // medium mathematical space
    case 0x3000:  // ideographic space
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;  // en quad to hair space
  }
}

auto trim_white_space_end(std::string_view text) -> std::string_view {
  while (!text.empty()) {
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) {
      --at;
    }
    if (!is_white_space(decode_at(text, at).c)) {
      break;
    }
    text.remove_suffix(text.size() - at);
  }
  return text;
}

auto trim_white_space(std::string_view text) -> std::string_view {
  while (!text.empty()) {
    const Decoded first = decode_at(text, 0);
    if (!is_white_space(first.c)) {
      break;
    }
    text.remove_prefix(first.length);
  }
  return trim_white_space_end(text);
}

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
