#include "source/analysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/line_breaks.h"

namespace zorvik {
namespace {

using syntax::Token;
using syntax::TokenKind;

// What a token means to the code lines. Comparison rows are those on which a `<`, `>`, `==`,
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

constexpr auto kRoles = [] {
  std::array<TokenRole, 256> roles{};
  for (std::size_t kind = 0; kind < roles.size(); ++kind) {
    roles[kind] = role_of_kind(static_cast<TokenKind>(kind));
  }
  return roles;
}();

auto token_role(TokenKind kind) -> TokenRole { return kRoles[static_cast<std::uint8_t>(kind)]; }

constexpr std::uint64_t kEightSpaces = 0x2020202020202020ULL;

// Whether nothing but white space stands before `start` on its row. Indentation is spaces
// and tabs nearly always, and code before a trailing comment ends in visible ASCII, so the
// row is read backwards from the comment; anything else takes the full test.
auto stands_alone(std::string_view source, std::uint32_t start) -> bool {
  std::uint32_t at = start;
  // Spaces eight at a time: in the bytes before `at` read as one little-endian word, the
  // spaces that end them are the zero bytes at the top of the word xor eight spaces.
  for (std::uint64_t word = 0; std::endian::native == std::endian::little && at >= 8; at -= 8) {
    std::memcpy(&word, source.data() + at - 8, 8);
    if (const std::uint64_t other = word ^ kEightSpaces; other != 0) {
      at -= static_cast<std::uint32_t>(std::countl_zero(other)) / 8;
      break;
    }
  }
  for (; at > 0; --at) {
    const char c = source[at - 1];
    if (is_line_break_byte(c)) {
      return true;
    }
    if (c > ' ' && c < '\x7F') {
      return false;
    }
    if (c != ' ' && c != '\t') {
      std::uint32_t row_start = at - 1;
      while (row_start > 0 && !is_line_break_byte(source[row_start - 1])) {
        --row_start;
      }
      // A byte-order mark opens the file, not the comment's line.
      if (row_start == 0 && source.starts_with("\xEF\xBB\xBF")) {
        row_start = std::min<std::uint32_t>(3, start);
      }
      return is_blank_code_line(source.substr(row_start, start - row_start));
    }
  }
  return true;
}

}  // namespace

auto is_blank_code_line(std::string_view line) -> bool {
  // Indentation eight spaces at a time, as in `stands_alone` but from the front: the first
  // byte that is no space is the lowest nonzero byte of the word xor eight spaces.
  std::size_t at = 0;
  for (std::uint64_t word = 0; std::endian::native == std::endian::little && at + 8 <= line.size();
       at += 8) {
    std::memcpy(&word, line.data() + at, 8);
    if (const std::uint64_t other = word ^ kEightSpaces; other != 0) {
      at += static_cast<std::size_t>(std::countr_zero(other)) / 8;
      break;
    }
  }
  // A visible ASCII character settles it at once; anything but spaces and tabs takes the
  // full test.
  for (const char c : line.substr(at)) {
    if (c > ' ' && c < '\x7F') {
      return false;
    }
    if (c != ' ' && c != '\t') {
      return trim_white_space(line).empty();
    }
  }
  return true;
}

auto CodeLines::append_next(std::string& out) -> bool {
  if (append_rows(1, out) == 0) {
    return false;
  }
  out.pop_back();
  return true;
}

auto CodeLines::append_rows(std::uint32_t count, std::string& out) -> std::uint32_t {
  const auto size = static_cast<std::uint32_t>(source_.size());
  const char* const text = source_.data();
  const Token* token = tokens_.data();
  const Token* const tokens_end = token + tokens_.size();
  const LineBreaks breaks(source_, has_carriage_return_);
  std::uint32_t appended = 0;
  for (; appended < count && start_ < size; ++appended) {
    // Where the row ends, and where the next one starts.
    const std::optional<LineBreak> line_break = breaks.next(start_);
    const std::uint32_t end = line_break ? line_break->start : size;
    const std::uint32_t next = line_break ? line_break->end : size;
    const std::size_t base = out.size();
    if (has_carriage_return_ || !line_break) {
      out.append(text + start_, end - start_);
      out.push_back('\n');
    } else {
      // The row and its line feed as they stand.
      out.append(text + start_, next - start_);
    }
    const auto blank = [&](std::uint32_t from, std::uint32_t to) {
      from = std::max(from, start_);
      to = std::min(to, end);
      if (from < to) {
        std::memset(out.data() + base + (from - start_), ' ', to - from);
      }
    };
    blank(start_, blank_until_);

    // The tokens starting on this row. Whether its strings go depends on all of them, and
    // strings are rare, so they are blanked by a second look only where the row compares.
    const Token* first_string = nullptr;
    bool compares = false;
    for (; token != tokens_end && token->start < next; ++token) {
      const TokenRole role = token_role(token->kind);
      if (role == TokenRole::Other) {
        continue;
      }
      switch (role) {
        case TokenRole::Comment:
          blank(token->start, token->end);
          break;
        case TokenRole::StringText:
          first_string = first_string == nullptr ? token : first_string;
          break;
        case TokenRole::Comparison:
          compares = true;
          break;
        case TokenRole::Other:
          break;
      }
    }
    if (compares && first_string != nullptr) {
      for (const Token* string = first_string; string != token; ++string) {
        if (token_role(string->kind) == TokenRole::StringText) {
          blank(string->start, string->end);
          blank_until_ = std::max(blank_until_, string->end);
        }
      }
    }
    start_ = next;
    ++row_;
  }
  tokens_ = tokens_.subspan(static_cast<std::size_t>(token - tokens_.data()));
  return appended;
}

auto CommentAnalysis::code_lines() const -> CodeLines {
  return {source_, LineBreaks::of(source_).may_have_carriage_return(), tokens_, 0, 0};
}

auto CommentAnalysis::code_lines_after(const CommentLine& comment) const -> CodeLines {
  // A comment runs to its line's end; the next row starts past the line break.
  const std::optional<LineBreak> line_break = LineBreaks(source_).next(comment.end);
  const std::uint32_t start =
      line_break ? line_break->end : static_cast<std::uint32_t>(source_.size());
  // The tokens from the first one on the next row: for the block just given, the search
  // starts right after its comment.
  std::size_t first = 0;
  if (comment.start == line_.start) {
    first = line_after_;
    while (first < tokens_.size() && tokens_[first].start < start) {
      ++first;
    }
  } else {
    first = static_cast<std::size_t>(
        std::partition_point(tokens_.begin(), tokens_.end(),
                             [&](const Token& token) { return token.start < start; }) -
        tokens_.begin());
  }
  return {source_, has_carriage_return_, tokens_.subspan(first), comment.row + 1, start};
}

auto CommentAnalysis::read_comment(CommentLine& line) -> bool {
  const Token* token = tokens_.data() + next_token_;
  const Token* const end = tokens_.data() + tokens_.size();
  // Comments are a few tokens in a hundred: the search takes eight tokens a step.
  constexpr std::size_t kStep = 8;
  if (static_cast<std::size_t>(end - token) >= kStep) {
    const Token* const last_step = end - kStep;
    const auto is_comment = [](const Token& candidate) {
      return candidate.kind == TokenKind::Comment;
    };
    while (token <= last_step &&
           !(is_comment(token[0]) || is_comment(token[1]) || is_comment(token[2]) ||
             is_comment(token[3]) || is_comment(token[4]) || is_comment(token[5]) ||
             is_comment(token[6]) || is_comment(token[7]))) {
      token += kStep;
    }
  }
  while (token != end && token->kind != TokenKind::Comment) {
    ++token;
  }
  if (token == end) {
    next_token_ = tokens_.size();
    return false;
  }
  next_token_ = static_cast<std::size_t>(token - tokens_.data()) + 1;

  if (!looked_for_carriage_returns_) {
    // Rows are counted by line feeds alone unless the text has a carriage return.
    has_carriage_return_ = LineBreaks::of(source_).may_have_carriage_return();
    looked_for_carriage_returns_ = true;
  }
  row_ += LineBreaks(source_, has_carriage_return_).count(counted_to_, token->start);
  counted_to_ = token->start;
  line = {source_.substr(token->start, token->end - token->start), row_, token->start, token->end,
          stands_alone(source_, token->start)};
  return true;
}

auto CommentAnalysis::next_block() -> std::optional<CommentBlock> {
  if (has_next_) {
    line_ = next_;
    line_after_ = next_after_;
    has_next_ = false;
  } else if (read_comment(line_)) {
    line_after_ = next_token_;
  } else {
    return std::nullopt;
  }
  // A comment joins the block when it and the block's last comment stand alone on
  // consecutive rows.
  if (!line_.own_line || !read_comment(next_)) {
    return CommentBlock{std::span(&line_, 1)};
  }
  if (!next_.own_line || next_.row != line_.row + 1) {
    next_after_ = next_token_;
    has_next_ = true;
    return CommentBlock{std::span(&line_, 1)};
  }
  lines_.assign({line_, next_});
  while (read_comment(next_)) {
    if (!next_.own_line || next_.row != lines_.back().row + 1) {
      next_after_ = next_token_;
      has_next_ = true;
      break;
    }
    lines_.push_back(next_);
  }
  return CommentBlock{lines_};
}

auto analyse_comments(std::string_view source, syntax::TokenList tokens) -> CommentAnalysis {
  CommentAnalysis analysis;
  analysis.source_ = source;
  analysis.tokens_ = tokens;
  return analysis;
}

}  // namespace zorvik
