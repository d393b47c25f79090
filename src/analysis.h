// Comment analysis shared by the comment rules: a file's comments grouped into blocks of
// consecutive own-line comments, and its code lines, the text with every comment (and every
// string literal on a comparison row) blanked out so that only what the code itself says is
// left to compare comments against.
#pragma once

#include <cstdint>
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

/// The comment blocks and code lines of one file. Blocks are views into the analysis itself,
/// so it moves but never copies.
class CommentAnalysis {
 public:
  CommentAnalysis() = default;
  CommentAnalysis(CommentAnalysis&&) = default;
  auto operator=(CommentAnalysis&&) -> CommentAnalysis& = default;
  CommentAnalysis(const CommentAnalysis&) = delete;
  auto operator=(const CommentAnalysis&) -> CommentAnalysis& = delete;

  /// The blocks in source order.
  [[nodiscard]] auto blocks() const -> std::span<const CommentBlock> { return blocks_; }

  /// Rows of code: physical lines of the text split at "\n", "\r\n" and "\r", where a final
  /// line break opens no further row.
  [[nodiscard]] auto row_count() const -> std::uint32_t {
    return static_cast<std::uint32_t>(line_starts_.size());
  }

  /// Appends to `out` the code line of the 0-based `row` (below `row_count()`), without its
  /// terminator: the source line with every comment byte, and every byte of a string literal
  /// starting on a comparison row, replaced by a space, so the line keeps its length in bytes.
  /// Lines are made on request: a file's comments are judged against a few rows of code.
  void append_code_line(std::uint32_t row, std::string& out) const;

  /// Whether the code line of `row` holds nothing but white space.
  [[nodiscard]] auto is_blank_code_line(std::uint32_t row) const -> bool;

 private:
  friend auto analyse_comments(std::string_view source, syntax::TokenList tokens)
      -> CommentAnalysis;

  // Where `row` ends, before its terminator.
  [[nodiscard]] auto line_end(std::uint32_t row) const -> std::uint32_t;

  struct Span {
    std::uint32_t start;
    std::uint32_t end;
  };

  std::string_view source_;
  std::vector<CommentLine> comments_;
  std::vector<CommentBlock> blocks_;
  std::vector<Span> blanked_;  // in source order, never overlapping
  std::vector<std::uint32_t> line_starts_;
  mutable std::string scratch_;  // the line `is_blank_code_line` looks at
};

/// Builds the comment analysis of a file that parsed, from its text (which must outlive the
/// analysis) and token stream.
/// A comparison row is one on which a `<`, `>`, `==`, `!=`, `<=`, `>=` or `assert` token
/// starts: strings starting there are taken for expected values in a test, not for code.
/// Example: for "x = 1\n# a\n# b\n\n# c\n", two blocks: rows {1, 2} and row {4}.
auto analyse_comments(std::string_view source, syntax::TokenList tokens) -> CommentAnalysis;

}  // namespace zorvik
