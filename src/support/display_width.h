// Decoding UTF-8 for display: how wide each character stands in a terminal, and text that
// is safe to print when the bytes (a file name, say) need not be valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik {

/// One character decoded from UTF-8. An invalid sequence decodes as U+FFFD and covers its
/// maximal ill-formed subpart (at least one byte), so decoding always makes progress.
struct DecodedChar {
  char32_t code_point;
  std::size_t length;  // bytes consumed, at least 1
  bool valid;
};

/// Decodes the character that starts at `text[pos]`; `pos` must be inside `text`.
auto decode_utf8_char(std::string_view text, std::size_t pos) -> DecodedChar;

/// The number of terminal columns `code_point` takes when printed by the finding excerpt:
/// 4 for a tab (printed as four spaces), 0 for other control, combining and zero-width
/// characters, 2 for East Asian wide and fullwidth characters, 1 for everything else
/// (East Asian ambiguous characters included).
auto char_display_width(char32_t code_point) -> unsigned;

/// The sum of `char_display_width` over the characters of `text`.
/// Example: display_width("\tx") == 5, display_width("\xe6\x97\xa5") == 2.
auto display_width(std::string_view text) -> std::size_t;

/// Appends `bytes` to `out` with every ill-formed UTF-8 subpart replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view bytes);

/// `bytes` with every ill-formed UTF-8 subpart replaced by U+FFFD.
auto to_valid_utf8(std::string_view bytes) -> std::string;

}  // namespace zorvik
