// The open documents of a language server session: their texts, the edits that change them,
// and the translation between byte offsets and the protocol's line/character positions, in
// the position encoding the client and the server agreed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::server {

/// What a position's character counts: UTF-8 bytes or UTF-16 code units.
enum class Encoding { utf8, utf16 };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  auto operator==(const Position&) const -> bool = default;
};

struct Range {
  Position start;
  Position end;
  auto operator==(const Range&) const -> bool = default;
};

/// One entry of a didChange: the replacement of `range`, or of the whole text.
struct TextChange {
  std::optional<Range> range;
  std::string text;
};

/// Byte offsets of the line starts of `text`; "\n", "\r\n" and a lone "\r" each end a line, so
/// a text ending in a line break has an empty last line.
auto line_starts(std::string_view text) -> std::vector<std::size_t>;

/// The byte offset of `position`, or nothing when it lies outside the text: beyond the last
/// line, beyond its line's end, or inside a character (a UTF-8 sequence or a surrogate pair).
/// The line one past the last is accepted at character 0, as the end of the text.
auto offset_of(std::string_view text, const std::vector<std::size_t>& starts, Position position,
               Encoding encoding) -> std::optional<std::size_t>;

/// The position of byte `offset` (at most the text's length, at a character boundary).
auto position_of(std::string_view text, const std::vector<std::size_t>& starts, std::size_t offset,
                 Encoding encoding) -> Position;

/// The position of the character at 1-based `row` and 1-based `column` counted in Unicode
/// scalar values from the line start, as findings give them (a leading byte-order mark is not
/// counted on the first row). Values past the line's end stop at its end.
auto position_of_row_column(std::string_view text, const std::vector<std::size_t>& starts,
                            std::uint32_t row, std::uint32_t column, Encoding encoding) -> Position;

/// The byte offset of 1-based `row` and `column` as `position_of_row_column` reads them.
auto offset_of_row_column(std::string_view text, const std::vector<std::size_t>& starts,
                          std::uint32_t row, std::uint32_t column) -> std::size_t;

struct Document {
  std::string text;
  std::int64_t version = 0;
  std::vector<std::size_t> starts;  // line starts of `text`
  bool stale = true;                // changed since it was last analysed

  void set_text(std::string value) {
    text = std::move(value);
    starts = line_starts(text);
    stale = true;
  }
};

/// Applies `changes` in order to `document`. A change whose range lies outside the text, or
/// whose result would exceed `max_length` bytes, stops there: the document keeps the text of
/// the changes before it, and the complaint comes back.
auto apply_changes(Document& document, const std::vector<TextChange>& changes, Encoding encoding,
                   std::size_t max_length) -> std::expected<void, std::string>;

/// Open documents by URI. A map, so every walk over them is in URI order.
using DocumentStore = std::map<std::string, Document, std::less<>>;

}  // namespace zorvik::server
