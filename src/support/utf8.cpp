#include "support/utf8.h"

#include <array>
#include <cstring>

namespace zorvik {
namespace {

// What a lead byte allows after it. Bounding the second byte is all it takes to rule out
// overlong forms, surrogates and values above U+10FFFF (Unicode's table of well-formed byte
// sequences); later bytes are plain continuation bytes. Length 0: not a lead byte at all.
struct LeadByte {
  std::uint8_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  std::uint8_t payload_mask = 0;
};

constexpr auto make_lead_table() -> std::array<LeadByte, 256> {
  std::array<LeadByte, 256> table{};
  for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
    table[lead] = {2, 0x80, 0xBF, 0x1F};
  }
  for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
    table[lead] = {3, 0x80, 0xBF, 0x0F};
  }
  for (unsigned lead = 0xF0; lead <= 0xF4; ++lead) {
    table[lead] = {4, 0x80, 0xBF, 0x07};
  }
  table[0xE0].second_low = 0xA0;   // below: overlong
  table[0xED].second_high = 0x9F;  // above: surrogates
  table[0xF0].second_low = 0x90;   // below: overlong
  table[0xF4].second_high = 0x8F;  // above: past U+10FFFF
  return table;
}

constexpr std::array<LeadByte, 256> kLeadBytes = make_lead_table();

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

auto decode_utf8_char(std::string_view text, std::size_t pos) -> DecodedChar {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  const LeadByte form = kLeadBytes[lead];
  if (form.length == 0) {
    return {kReplacement, 1, false};
  }
  char32_t value = lead & form.payload_mask;
  for (std::size_t i = 1; i < form.length; ++i) {
    const unsigned char low = i == 1 ? form.second_low : 0x80;
    const unsigned char high = i == 1 ? form.second_high : 0xBF;
    if (pos + i >= text.size() || byte(i) < low || byte(i) > high) {
      // The bytes read so far form the maximal ill-formed subpart: one replacement for
      // them, and decoding resumes at the byte that broke the sequence.
      return {kReplacement, i, false};
    }
    value = (value << 6) | (byte(i) & 0x3FU);
  }
  return {value, form.length, true};
}

auto find_invalid_utf8(std::string_view text) -> std::optional<std::size_t> {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Source code is mostly ASCII: test 32 bytes, then 8, at once for a set high bit.
    if (size - i >= 32) {
      std::uint64_t words[4];
      std::memcpy(words, bytes + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (size - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const DecodedChar decoded = decode_utf8_char(text, i);
    if (!decoded.valid) {
      return i;
    }
    i += decoded.length;
  }
  return std::nullopt;
}

auto count_utf8_characters(std::string_view text) -> std::size_t {
  std::size_t count = 0;
  for (const char c : text) {
    count += static_cast<std::size_t>(!is_utf8_continuation(static_cast<unsigned char>(c)));
  }
  return count;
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
      out.append(utf8_replacement);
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
