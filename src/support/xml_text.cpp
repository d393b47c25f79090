/*
 * Escapes text for XML by walking it one character at a time. Bytes of 0x80 and up are decoded as
 * UTF-8 and then copied whole, replaced by U+FFFD, or turned into a terminal escape. ASCII bytes
 * go through a switch in which quotes, tabs and line feeds depend on the context.
 */
#include "support/xml_text.h"

#include "support/terminal_text.h"
#include "support/utf8.h"

namespace zorvik {

void append_xml_escaped(std::string& out, std::string_view text, XmlContext context) {
  const bool attribute = context == XmlContext::attribute;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      const DecodedChar decoded = decode_utf8_char(text, pos);
      const char32_t c = decoded.code_point;
      if (!decoded.valid || c == 0xFFFE || c == 0xFFFF) {
        append_utf8(out, 0xFFFD);
      } else if (is_terminal_control(c)) {
        out.append(terminal_escape(c));
      } else {
        out.append(text.substr(pos, decoded.length));
      }
      pos += decoded.length;
      continue;
    }
    switch (byte) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append(attribute ? "&quot;" : "\"");
        break;
      // A carriage return becomes a reference in both contexts, because an XML parser's line-end
      // normalisation would otherwise read a raw CR, or a CR LF pair, back as a single line feed.
      case '\r':
        out.append("&#13;");
        break;
      case '\t':
        out.append(attribute ? "&#9;" : "\t");
        break;
      case '\n':
        out.append(attribute ? "&#10;" : "\n");
        break;
      default:
        // Any C0 control left after the cases above, and DEL, goes out as a visible escape (byte
        // 0x1b, for example). Printable ASCII is copied unchanged.
        if (byte < 0x20 || byte == 0x7F) {
          out.append(terminal_escape(byte));
        } else {
          out.push_back(static_cast<char>(byte));
        }
        break;
    }
    ++pos;
  }
}

}  // namespace zorvik
