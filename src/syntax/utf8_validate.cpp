/*
 * Checks a byte string for well-formed UTF-8 in one forward pass: ASCII runs are skipped eight
 * bytes at a time, and each lead byte fixes the sequence length. The continuation bytes are then
 * checked one by one, with tighter bounds on the second byte after E0, ED, F0 and F4.
 */
#include "syntax/utf8_validate.h"

#include <cstdint>
#include <cstring>

namespace zorvik::syntax {

auto is_valid_utf8(std::string_view bytes) -> bool {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    // Source text is mostly ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      // A set high bit in any of the eight bytes ends the fast path, and the byte-by-byte checks
      // below take over at that byte.
      if ((chunk & 0x8080808080808080ULL) != 0) {
        break;
      }
      p += 8;
    }
    if (p >= end) {
      break;
    }
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t left = static_cast<std::size_t>(end - p);
    // The index is tested against the bytes left before it is read, so a sequence cut off at the
    // end fails instead of reading past it.
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 could only encode ASCII overlong, and F5 to FF would start sequences above
    // U+10FFFF, so they all fall through to the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(1)) {
        return false;
      }
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) {
        return false;
      }
      if (c == 0xE0 && p[1] < 0xA0) {  // overlong
        return false;
      }
      if (c == 0xED && p[1] >= 0xA0) {  // surrogates
        return false;
      }
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) {
        return false;
      }
      if (c == 0xF0 && p[1] < 0x90) {  // overlong
        return false;
      }
      if (c == 0xF4 && p[1] >= 0x90) {  // above U+10FFFF
        return false;
      }
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace zorvik::syntax
