/*
 * Shows terminal control characters as visible escapes in text bound for a terminal. for_terminal
 * checks isatty and passes text to pipes and files unchanged; for a terminal it calls
 * append_terminal_safe, which copies runs of printable ASCII in one append and decodes only the
 * bytes that could start a control. Decoded controls are replaced by the escape terminal_escape
 * builds.
 */
#include "support/terminal_text.h"

#include <unistd.h>

#include "support/display_width.h"

namespace zorvik {

auto is_terminal_control(char32_t code_point) -> bool {
  return (code_point < 0x20 && code_point != '\t') || (code_point >= 0x7F && code_point <= 0x9F);
}

auto terminal_escape(char32_t code_point) -> std::string {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out = code_point < 0x80 ? "\\x" : "\\u00";
  out.push_back(hex[(code_point >> 4) & 0xF]);
  out.push_back(hex[code_point & 0xF]);
  return out;
}

void append_terminal_safe(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ordinary printable ASCII go in at once; only what might be a control is decoded.
    std::size_t plain = pos;
    while (plain < text.size()) {
      const auto byte = static_cast<unsigned char>(text[plain]);
      // This is wider than a control test: any byte from 0x7F up may be DEL or the lead byte of a
      // C1 control (0xC2 0x80 to 0xC2 0x9F), so it stops the fast run and gets decoded.
      if ((byte < 0x20 && byte != '\t') || byte >= 0x7F) {
        break;
      }
      ++plain;
    }
    out.append(text.substr(pos, plain - pos));
    pos = plain;
    if (pos == text.size()) {
      break;
    }
    const DecodedChar decoded = decode_utf8_char(text, pos);
    if (decoded.valid && is_terminal_control(decoded.code_point)) {
      out.append(terminal_escape(decoded.code_point));
    } else {
      // Invalid sequences and printable non-ASCII characters are copied byte for byte,
      // decoded.length bytes at a time.
      out.append(text.substr(pos, decoded.length));
    }
    pos += decoded.length;
  }
}

void append_line_breaks_escaped(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // When no break is left, brk is npos and substr(pos, npos - pos) appends the rest of the text.
    const std::size_t brk = text.find_first_of("\n\r", pos);
    out.append(text.substr(pos, brk - pos));
    if (brk == std::string_view::npos) {
      break;
    }
    out.append(terminal_escape(static_cast<unsigned char>(text[brk])));
    pos = brk + 1;
  }
}

auto for_terminal(int fd, std::string_view text) -> std::string {
  if (::isatty(fd) == 0) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  append_terminal_safe(out, text);
  return out;
}

}  // namespace zorvik
