// What ends a row, in one place: "\n", "\r\n" and a lone "\r" are one line break each, and a
// break that ends the text opens no further row. Every count of rows (line index, comment
// rows, code lines, a rule's length of a block) goes through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/buffer.h"

namespace zorvik {

/// Whether `c` is a byte of a line break, for a scan that reads a row backwards.
constexpr auto is_line_break_byte(char c) -> bool { return c == '\n' || c == '\r'; }

/// One line break: its one or two bytes, [start, end).
struct LineBreak {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

/// The line breaks of one text. Most texts hold no carriage return: one known to have none
/// finds its breaks 16 bytes at a time.
class LineBreaks {
 public:
  /// A text that may hold carriage returns, as far as anyone knows: nothing is read ahead,
  /// for a caller that looks only at the first few rows.
  explicit LineBreaks(std::string_view text) : text_(text) {}
  /// A text known to hold no carriage return when `may_have_carriage_return` is false.
  LineBreaks(std::string_view text, bool may_have_carriage_return)
      : text_(text), carriage_returns_(may_have_carriage_return) {}
  /// The breaks of `text`, looking once whether it holds a carriage return.
  static auto of(std::string_view text) -> LineBreaks;

  [[nodiscard]] auto may_have_carriage_return() const -> bool { return carriage_returns_; }

  /// The first line break starting at or after `from`, or none.
  [[nodiscard]] auto next(std::uint32_t from) const -> std::optional<LineBreak>;

  /// How many line breaks end in [from, to) (a "\r\n" counts where its "\n" is).
  [[nodiscard]] auto count(std::uint32_t from, std::uint32_t to) const -> std::uint32_t;

  /// Appends the end of every line break, in order, to `out`; returns whether every byte of
  /// the text is ASCII, found on the same pass.
  auto append_ends(Buffer<std::uint32_t>& out) const -> bool;

 private:
  std::string_view text_;
  bool carriage_returns_ = true;
};

}  // namespace zorvik
