/*
 * Percent-encodes path bytes for URIs, keeping letters, digits, "-", ".", "_", "~" and "/" as they
 * are; file_uri puts the scheme before the encoded absolute path.
 */
#include "support/uri.h"

namespace zorvik {

void append_uri_path(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble first, then low: a space, byte 0x20, becomes "%20".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
}

auto file_uri(std::string_view absolute_path) -> std::string {
  // The absolute path's leading "/" gives the third slash.
  std::string out = "file://";
  append_uri_path(out, absolute_path);
  return out;
}

}  // namespace zorvik
