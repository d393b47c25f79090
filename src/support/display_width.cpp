#include "support/display_width.h"

#include <utf8proc.h>

namespace zorvik {

auto char_display_width(char32_t code_point) -> unsigned {
  if (code_point >= 0x20 && code_point < 0x7F) {
    return 1;
  }
  // Tab: the excerpt prints it as four spaces, so it is four columns wide.
  if (code_point == 0x09) {
    return 4;
  }
  // C0 controls, DEL and the C1 controls: a terminal does not advance for them.
  if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
    return 0;
  }
  // Hangul Jamo medial vowels and final consonants (U+1160..U+11FF) and Hangul Jamo
  // Extended-B (U+D7B0..U+D7FF) join the preceding leading consonant into one wide syllable
  // cell; utf8proc counts them 1, terminal width functions count them 0.
  if ((code_point >= 0x1160 && code_point <= 0x11FF) ||
      (code_point >= 0xD7B0 && code_point <= 0xD7FF)) {
    return 0;
  }
  // Everything else follows utf8proc: 0 for combining marks and zero-width format
  // characters, 2 for East Asian wide and fullwidth, 1 for the rest, ambiguous included.
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point));
  return width < 0 ? 0u : static_cast<unsigned>(width);
}

auto display_width(std::string_view text) -> std::size_t {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar decoded = decode_utf8_char(text, pos);
    width += char_display_width(decoded.code_point);
    pos += decoded.length;
  }
  return width;
}

}  // namespace zorvik
