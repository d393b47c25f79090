// The program's one reading of UTF-8. Text meets it at three levels of trust, and each has
// its own entry here so that no caller decodes by hand:
// - bytes from outside (a file, a file name, a configuration text): `find_invalid_utf8`
//   decides whether they are text at all, and `decode_utf8_char` reads them without
//   trusting them, by RFC 3629 (no overlong forms, no surrogates, nothing above U+10FFFF);
// - text that has passed `find_invalid_utf8`: `decode_valid_utf8` reads it without a check,
//   because the tokenizer reads identifiers through it and must stay fast;
// - code points made by the program (string escapes, messages): `append_utf8` writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

/// U+FFFD, which stands in for every ill-formed subpart of the bytes.
inline constexpr std::string_view utf8_replacement = "\xEF\xBF\xBD";

/// True for the bytes that continue a character rather than begin one.
constexpr auto is_utf8_continuation(unsigned char byte) -> bool { return (byte & 0xC0) == 0x80; }

/// One character decoded from UTF-8. An ill-formed sequence decodes as U+FFFD and covers its
/// maximal ill-formed subpart (at least one byte), so decoding always makes progress; a
/// caller that steps over bad bytes one at a time uses `valid` and ignores `length`.
struct DecodedChar {
  char32_t code_point;
  std::size_t length;  // bytes consumed, at least 1
  bool valid;
};

/// Decodes the character that starts at `text[pos]` strictly (RFC 3629); `pos` must be
/// inside `text`, which is never read past its end.
/// Example: decode_utf8_char("\xC3\xA9", 0) == {U+00E9, 2, true};
/// decode_utf8_char("\xE2\x82", 0) == {U+FFFD, 2, false}; "\xED\xA0\x80" (a surrogate)
/// gives {U+FFFD, 1, false}.
auto decode_utf8_char(std::string_view text, std::size_t pos) -> DecodedChar;

/// Decodes the character at `p` and advances `p` past it, for text already known to be
/// valid UTF-8: no byte is checked, and the whole character is read, so the caller
/// guarantees it is there (the tokenizer's padding does even for a cut-short sequence).
inline auto decode_valid_utf8(const unsigned char*& p) -> char32_t {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    ++p;
    return lead;
  }
  if (lead < 0xE0) {
    const char32_t c = ((lead & 0x1FU) << 6) | (p[1] & 0x3FU);
    p += 2;
    return c;
  }
  if (lead < 0xF0) {
    const char32_t c = ((lead & 0x0FU) << 12) | ((p[1] & 0x3FU) << 6) | (p[2] & 0x3FU);
    p += 3;
    return c;
  }
  const char32_t c =
      ((lead & 0x07U) << 18) | ((p[1] & 0x3FU) << 12) | ((p[2] & 0x3FU) << 6) | (p[3] & 0x3FU);
  p += 4;
  return c;
}

/// Offset of the first byte that does not begin a well-formed UTF-8 character (overlong forms,
/// surrogates and values above U+10FFFF are not), or nothing for a valid text.
auto find_invalid_utf8(std::string_view text) -> std::optional<std::size_t>;

/// The number of characters in valid UTF-8 `text` (its bytes that begin one).
auto count_utf8_characters(std::string_view text) -> std::size_t;

/// Appends the UTF-8 form of `c` (at most U+10FFFF). A surrogate is written as its three-byte
/// form (WTF-8), as Python's string escapes can make one.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

/// Appends `bytes` to `out` with every ill-formed UTF-8 subpart replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view bytes);

/// `bytes` with every ill-formed UTF-8 subpart replaced by U+FFFD.
auto to_valid_utf8(std::string_view bytes) -> std::string;

}  // namespace zorvik
