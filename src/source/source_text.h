// A checked file's text and the program's source-location convention: reading a file as
// UTF-8, and turning byte offsets into 1-based rows and character columns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "support/file_read.h"
#include "support/run_error.h"
#include "support/utf8.h"  // the reader refuses what `find_invalid_utf8` finds
#include "syntax/tokenizer.h"

namespace zorvik {

/// The longest text accepted. Offsets are 32-bit, and a text one byte longer made only of
/// line breaks would have a last row number that no longer fits either.
inline constexpr std::uint32_t max_source_length = UINT32_MAX - 1;

/// The whole content of the file at `path` (`read_file_bytes`), in a buffer padded for the
/// tokenizer, which then reads it in place. `buffer` lends its memory to the read.
auto read_whole_file(const std::filesystem::path& path, FileReadLimits limits,
                     std::string buffer = {}) -> std::expected<syntax::PaddedText, FileReadFailure>;

/// Reads a checked file. Fails with "Failed to read {path}: {reason}" when the file cannot be
/// read, is not valid UTF-8 or is longer than `max_source_length`.
/// `buffer` is lent to the read as for `read_whole_file`.
auto read_source_file(const std::filesystem::path& path, std::string buffer = {})
    -> Result<syntax::PaddedText>;

/// The line starts of a text and whether it is pure ASCII. "\n", "\r\n" and a lone "\r" each
/// end a line, so a text ending with a line break has a final empty line. Keeps a view of the
/// text, which must outlive it and be at most `max_source_length` bytes.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  /// 1-based row and column of `offset`; offsets past the end are taken as the end. Columns
  /// count Unicode scalar values, and a leading byte-order mark does not count on row 1.
  /// Example: in "é = 1" ("é" is two bytes), position(5) == {1, 5}.
  [[nodiscard]] auto position(std::uint32_t offset) const -> SourceLocation;

  /// The 1-based row of `offset`, by binary search over the line starts.
  [[nodiscard]] auto row(std::uint32_t offset) const -> std::uint32_t;

  /// `row(offset)`, looked for from row `near` on: a few steps instead of a search when the
  /// offset lies on `near` or a little after it, as the end of a finding's range and its
  /// statement's end usually do.
  [[nodiscard]] auto row_near(std::uint32_t offset, std::uint32_t near) const -> std::uint32_t;

  /// `position(offset)` for an offset within the text whose row is already known.
  [[nodiscard]] auto position_in_row(std::uint32_t offset, std::uint32_t row) const
      -> SourceLocation;

  /// The text of `row` without its line terminator, and without the byte-order mark that may
  /// begin row 1. `row` must be between 1 and `line_count()`.
  [[nodiscard]] auto source_line(std::uint32_t row) const -> std::string_view;

  /// The offset at which the 1-based `row` starts; `row` must be between 1 and `line_count()`.
  [[nodiscard]] auto line_start(std::uint32_t row) const -> std::uint32_t {
    return starts_[row - 1];
  }

  [[nodiscard]] auto line_count() const -> std::uint32_t { return count_; }
  [[nodiscard]] auto is_ascii() const -> bool { return ascii_; }

 private:
  std::string_view text_;
  // The line starts, ascending; room for them is made ahead of the scan, which then writes
  // without checking for room per line.
  std::unique_ptr<std::uint32_t[]> starts_;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  void reserve_starts(std::uint32_t more);
  bool ascii_ = true;
  bool starts_with_bom_ = false;
  // The last column counted on a non-ASCII text: characters from the row's start to `offset`.
  struct ColumnCache {
    std::uint32_t row = 0;
    std::uint32_t offset = 0;
    std::uint32_t scalars = 0;
  };
  mutable ColumnCache cache_;
};

}  // namespace zorvik
