// Comment analysis shared by the comment rules: a file's comments grouped into blocks of
// consecutive own-line comments, and its code lines, the text with every comment (and every
// string literal on a comparison row) blanked out so that only what the code itself says is
// left to compare comments against.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/white_space.h"  // the comment rules trim by the same set
#include "syntax/token.h"

namespace zorvik {

/// One comment token.
struct CommentLine {
  std::string_view text;  // from its "#" to the end of the token, a view into the source
  std::uint32_t row = 0;  // 0-based row of the comment's start
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool own_line = false;  // nothing but white space before it on its row
};

/// A maximal run of own-line comments on consecutive rows, or one trailing comment alone.
/// Never empty.
struct CommentBlock {
  std::span<const CommentLine> lines;
};

/// Code lines of a text read one row after another, from some row down to the last. A code
/// line is the source line without its terminator, with every comment byte, and every byte
/// of a string literal starting on a comparison row, replaced by a space, so it keeps its
/// length in bytes. Rows end at "\n", "\r\n" and "\r"; a final line break opens no further
/// row. Lines are made on request: a comment is judged against a few rows below it, and
/// most of a file is never looked at.
class CodeLines {
 public:
  /// The row the next `append_next` gives.
  [[nodiscard]] auto row() const -> std::uint32_t { return row_; }

  /// Appends the code line of `row()` to `out` and moves to the next row; false, with
  /// nothing appended, when the text has no row left.
  auto append_next(std::string& out) -> bool;

  /// Appends the code lines of the next `count` rows, each followed by a line feed, and
  /// moves past them; returns how many there were, fewer than `count` where the text ends.
  auto append_rows(std::uint32_t count, std::string& out) -> std::uint32_t;

 private:
  friend class CommentAnalysis;

  CodeLines(std::string_view source, bool has_carriage_return,
            std::span<const syntax::Token> tokens, std::uint32_t row, std::uint32_t start)
      : source_(source),
        has_carriage_return_(has_carriage_return),
        tokens_(tokens),
        start_(start),
        row_(row) {}

  std::string_view source_;
  bool has_carriage_return_;  // else every row ends at a line feed or the end of the text
  std::span<const syntax::Token> tokens_;  // from the first one starting at or after start_
  std::uint32_t start_;                    // where row_ starts
  std::uint32_t row_;
  std::uint32_t blank_until_ = 0;  // end of a blanked string that began on an earlier row
};

/// Whether a code line holds nothing but white space.
auto is_blank_code_line(std::string_view line) -> bool;

/// The comment blocks of one file, read one after another, and its code lines.
class CommentAnalysis {
 public:
  /// The next block in source order, or nothing once every block has been given. Its lines
  /// stay valid until the next call.
  auto next_block() -> std::optional<CommentBlock>;

  /// The code lines of the whole text, from row 0.
  [[nodiscard]] auto code_lines() const -> CodeLines;

  /// The code lines from the row after that of `comment`, a comment this analysis gave: no
  /// string spans a comment's line end, so what lies below it is known without reading
  /// what came before.
  [[nodiscard]] auto code_lines_after(const CommentLine& comment) const -> CodeLines;

 private:
  friend auto analyse_comments(std::string_view source, syntax::TokenList tokens)
      -> CommentAnalysis;

  // Reads the next comment token into `line`; false when there is none.
  auto read_comment(CommentLine& line) -> bool;

  std::string_view source_;
  syntax::TokenList tokens_;
  std::size_t next_token_ = 0;       // where the search for the next comment goes on
  std::uint32_t row_ = 0;            // the row of offset `counted_to_`
  std::uint32_t counted_to_ = 0;     // rows are counted from one comment to the next
  bool has_carriage_return_ = true;  // until the text is known to have none
  bool looked_for_carriage_returns_ = false;
  // A block of one line is `line_`; a longer one is `lines_`. `next_` is the comment after
  // the block, read to learn that it does not join it.
  CommentLine line_;
  CommentLine next_;
  bool has_next_ = false;
  std::size_t line_after_ = 0;  // the index of the token after that of `line_`
  std::size_t next_after_ = 0;  // the same for `next_`
  std::vector<CommentLine> lines_;
};

/// Starts the comment analysis of a file that parsed, from its text and token stream (both
/// must outlive the analysis); the blocks are found as they are asked for.
/// A comparison row is one on which a `<`, `>`, `==`, `!=`, `<=`, `>=` or `assert` token
/// starts: strings starting there are taken for expected values in a test, not for code.
/// Example: for "x = 1\n# a\n# b\n\n# c\n", two blocks: rows {1, 2} and row {4}.
auto analyse_comments(std::string_view source, syntax::TokenList tokens) -> CommentAnalysis;

}  // namespace zorvik
