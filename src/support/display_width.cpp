#include "support/display_width.h"

#include <utf8proc.h>

namespace zorvik {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

auto in_range(unsigned char byte, unsigned char low, unsigned char high) -> bool {
  return byte >= low && byte <= high;
}

}  // namespace

auto decode_utf8_char(std::string_view text, std::size_t pos) -> DecodedChar {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  // The lead byte fixes the length and the allowed range of the second byte, which rules out
  // overlong forms, surrogates and values above U+10FFFF (Unicode's table of well-formed
  // sequences). Later bytes are plain continuation bytes.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) {
      second_low = 0xA0;
    } else if (lead == 0xED) {
      second_high = 0x9F;
    }
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) {
      second_low = 0x90;
    } else if (lead == 0xF4) {
      second_high = 0x8F;
    }
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool ok = pos + i < text.size() && (i == 1 ? in_range(byte(i), second_low, second_high)
                                                     : in_range(byte(i), 0x80, 0xBF));
    if (!ok) {
      // The bytes read so far form the maximal ill-formed subpart: one replacement for
      // them, and decoding resumes at the byte that broke the sequence.
      return {kReplacement, i, false};
    }
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  return {value, length, true};
}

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

void append_valid_utf8(std::string& out, std::string_view bytes) {
  std::size_t clean_start = 0;
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const DecodedChar decoded = decode_utf8_char(bytes, pos);
    if (!decoded.valid) {
      out.append(bytes.substr(clean_start, pos - clean_start));
      out.append("\xEF\xBF\xBD");
      clean_start = pos + decoded.length;
    }
    pos += decoded.length;
  }
  out.append(bytes.substr(clean_start));
}

auto to_valid_utf8(std::string_view bytes) -> std::string {
  std::string out;
  out.reserve(bytes.size());
  append_valid_utf8(out, bytes);
  return out;
}

}  // namespace zorvik
