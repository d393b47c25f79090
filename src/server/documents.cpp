/*
 * Converts between byte offsets in a document's text and protocol positions, counted in UTF-8
 * bytes or UTF-16 code units, and from the 1-based rows and columns of findings. line_starts
 * builds the table of line starts that the other functions index or binary-search, and
 * Document::set_text rebuilds it whenever apply_changes replaces a span.
 */
#include "server/documents.h"

#include <algorithm>

namespace zorvik::server {
namespace {

auto is_continuation(unsigned char byte) -> bool { return (byte & 0xC0) == 0x80; }

// The length in bytes of the UTF-8 sequence starting with `lead` (1 for a stray byte).
auto sequence_length(unsigned char lead) -> std::size_t {
  // Below 0xC0 are ASCII and stray continuation bytes; 0xE2, for instance, leads a three-byte
  // sequence.
  if (lead < 0xC0) {
    return 1;
  }
  if (lead < 0xE0) {
    return 2;
  }
  return lead < 0xF0 ? 3 : 4;
}

// The end of `line` of the text: where its terminator starts, or the text's end.
auto line_end(std::string_view text, const std::vector<std::size_t>& starts, std::size_t line)
    -> std::size_t {
  std::size_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
  if (end > starts[line] && text[end - 1] == '\n') {
    --end;
  }
  if (end > starts[line] && text[end - 1] == '\r') {
    --end;
  }
  return end;
}

}  // namespace

auto line_starts(std::string_view text) -> std::vector<std::size_t> {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      starts.push_back(i + 1);
    } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

auto offset_of(std::string_view text, const std::vector<std::size_t>& starts, Position position,
               Encoding encoding) -> std::optional<std::size_t> {
  if (position.line >= starts.size()) {
    if (position.line == starts.size() && position.character == 0) {
      return text.size();
    }
    return std::nullopt;
  }
  const std::size_t begin = starts[position.line];
  const std::size_t end = line_end(text, starts, position.line);
  if (encoding == Encoding::utf8) {
    const std::size_t at = begin + position.character;
    // Rejects a character past its line's end, or one landing on a continuation byte inside a
    // UTF-8 sequence.
    if (at > end || (at < text.size() && is_continuation(static_cast<unsigned char>(text[at])))) {
      return std::nullopt;
    }
    return at;
  }
  std::size_t at = begin;
  std::uint32_t units = 0;
  while (units < position.character) {
    if (at >= end) {
      return std::nullopt;
    }
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    // A four-byte sequence is two UTF-16 units, any other one unit: for "a", a four-byte
    // character, then "b", character 3 is byte 5, while character 2 overshoots to 3 units and
    // fails below.
    units += length == 4 ? 2 : 1;
    // Clamping to the line end keeps a sequence cut short there from stepping past it.
    at = std::min(at + length, end);
  }
  if (units != position.character) {
    return std::nullopt;  // between the two halves of a surrogate pair
  }
  return at;
}

auto position_of(std::string_view text, const std::vector<std::size_t>& starts, std::size_t offset,
                 Encoding encoding) -> Position {
  offset = std::min(offset, text.size());
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts.begin()) - 1;
  std::size_t at = starts[line];
  if (encoding == Encoding::utf8) {
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(offset - at)};
  }
  std::uint32_t units = 0;
  while (at < offset) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return {static_cast<std::uint32_t>(line), units};
}

auto offset_of_row_column(std::string_view text, const std::vector<std::size_t>& starts,
                          std::uint32_t row, std::uint32_t column) -> std::size_t {
  if (row == 0) {
    return 0;
  }
  if (row > starts.size()) {
    return text.size();
  }
  const std::size_t line = row - 1;
  std::size_t at = starts[line];
  const std::size_t end = line_end(text, starts, line);
  // Column 1 is the line start, so column minus one characters are stepped over; column 0 reads as
  // 1.
  std::uint32_t characters = column > 0 ? column - 1 : 0;
  // The byte-order mark is not counted in the first row's columns.
  if (line == 0 && text.starts_with("\xEF\xBB\xBF")) {
    // One extra step passes the mark, whose lead byte 0xEF reads as a three-byte sequence.
    ++characters;
  }
  while (characters > 0 && at < end) {
    at = std::min(at + sequence_length(static_cast<unsigned char>(text[at])), end);
    --characters;
  }
  return at;
}

auto position_of_row_column(std::string_view text, const std::vector<std::size_t>& starts,
                            std::uint32_t row, std::uint32_t column, Encoding encoding)
    -> Position {
  return position_of(text, starts, offset_of_row_column(text, starts, row, column), encoding);
}

auto apply_changes(Document& document, const std::vector<TextChange>& changes, Encoding encoding,
                   std::size_t max_length) -> std::expected<void, std::string> {
  for (const TextChange& change : changes) {
    if (!change.range) {
      if (change.text.size() > max_length) {
        return std::unexpected("the new text is longer than the limit");
      }
      document.set_text(change.text);
      continue;
    }
    // Each range is mapped against the text as left by the changes before it.
    const auto start = offset_of(document.text, document.starts, change.range->start, encoding);
    const auto end = offset_of(document.text, document.starts, change.range->end, encoding);
    if (!start || !end || *end < *start) {
      return std::unexpected("the change's range lies outside the text");
    }
    // Start is at most end, which is at most the size, so removing end minus start bytes cannot
    // underflow.
    if (document.text.size() - (*end - *start) + change.text.size() > max_length) {
      return std::unexpected("the changed text would be longer than the limit");
    }
    // set_text rebuilds the line starts and marks the document stale, so the next change maps
    // against the new text.
    std::string text = std::move(document.text);
    text.replace(*start, *end - *start, change.text);
    document.set_text(std::move(text));
  }
  return {};
}

}  // namespace zorvik::server
