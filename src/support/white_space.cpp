#include "support/white_space.h"

#include "support/utf8.h"

namespace zorvik {

auto is_white_space(char32_t c) -> bool {
  if (c < 0x80) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  }
  switch (c) {
    case 0x85:    // next line
    case 0xA0:    // no-break space
    case 0x1680:  // Ogham space mark
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202F:  // narrow no-break space
    case 0x205F:  // medium mathematical space
    case 0x3000:  // ideographic space
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;  // en quad to hair space
  }
}

auto white_space_length(std::string_view text) -> std::size_t {
  if (text.empty()) {
    return 0;
  }
  // Indentation is the common case: it needs no decoding.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    return is_white_space(lead) ? 1 : 0;
  }
  const DecodedChar first = decode_utf8_char(text, 0);
  return first.valid && is_white_space(first.code_point) ? first.length : 0;
}

auto trim_white_space_start(std::string_view text) -> std::string_view {
  while (const std::size_t length = white_space_length(text)) {
    text.remove_prefix(length);
  }
  return text;
}

auto trim_white_space_end(std::string_view text) -> std::string_view {
  while (!text.empty()) {
    std::size_t at = text.size() - 1;
    while (at > 0 && is_utf8_continuation(static_cast<unsigned char>(text[at]))) {
      --at;
    }
    // The last character must end the text exactly: a cut-short one is no white space.
    if (white_space_length(text.substr(at)) != text.size() - at) {
      break;
    }
    text.remove_suffix(text.size() - at);
  }
  return text;
}

auto trim_white_space(std::string_view text) -> std::string_view {
  return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace zorvik
