#include "support/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/white_space.h"

namespace zorvik {
namespace {

TEST(Utf8, FindsTheFirstInvalidByte) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"", std::nullopt},
      {"plain ascii text, long enough for the wide path", std::nullopt},
      {"\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
      {"\xED\x9F\xBF\xF4\x8F\xBF\xBF\xEE\x80\x80", std::nullopt},  // U+D7FF, U+10FFFF, U+E000
      {"\x80", 0},
      {"ab\xC0\x80", 2},        // overlong NUL
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
      {"x\xED\xA0\x80", 1},     // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"abc\xE2\x82", 3},             // cut short by the end
      {"\xE2\x28\xA1", 0},            // second byte is no continuation
      {"\xF0\x9F\x98(", 0},           // last byte is no continuation
      {"0123456789abcdefg\xFF", 17},  // past the eight-byte steps
      {"abcdefg\xFF", 7},
      {"0123456\xC3\xA9\xFF", 9},
      {std::string(40, 'a') + "\xFF", 40},  // past the 32-byte steps
      {std::string(31, 'a') + "\xC3\xA9" + std::string(40, 'b') + "\x80", 73},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(find_invalid_utf8(text), expected) << testing::PrintToString(text);
  }
}

TEST(Utf8, DecodesMaximalIllFormedSubparts) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<char32_t, std::size_t>> chars;  // code point, length
  };
  const std::vector<Case> cases = {
      {"a\xc3\xa9", {{'a', 1}, {0xE9, 2}}},
      {"\xf0\x9f\x98\x80", {{0x1F600, 4}}},
      {"\xe6\x97", {{0xFFFD, 2}}},                                // truncated three-byte sequence
      {"\xe6\x97x", {{0xFFFD, 2}, {'x', 1}}},                     // broken by an ASCII byte
      {"\xed\xa0\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},  // surrogate
      {"\xc0\xaf", {{0xFFFD, 1}, {0xFFFD, 1}}},                   // overlong
      {"\xf4\x90\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},  // > U+10FFFF
      {"\x80", {{0xFFFD, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<char32_t, std::size_t>> chars;
    for (std::size_t pos = 0; pos < c.bytes.size();) {
      const DecodedChar decoded = decode_utf8_char(c.bytes, pos);
      EXPECT_EQ(decoded.valid, decoded.code_point != 0xFFFD);
      chars.emplace_back(decoded.code_point, decoded.length);
      pos += decoded.length;
    }
    EXPECT_EQ(chars, c.chars) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ReplacesInvalidBytesForDisplay) {
  EXPECT_EQ(to_valid_utf8("plain/\xc3\xa9.py"), "plain/\xc3\xa9.py");
  EXPECT_EQ(to_valid_utf8("a\xff."), "a\xef\xbf\xbd.");
  EXPECT_EQ(to_valid_utf8("\xe6\x97.py"), "\xef\xbf\xbd.py");
  EXPECT_EQ(to_valid_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// The three readings side by side, at the edges of each sequence length: what the program
// writes, the trusted reader gives back unchanged, and the strict one refuses only the
// surrogate (which the escapes of a Python string can make, but no source file may hold).
TEST(Utf8, EachStrictnessAtTheEdgesOfEachLength) {
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {
      {0x00, 1},   {0x7F, 1},   {0x80, 2},   {0x7FF, 2},  {0x800, 3},   {0xD7FF, 3},
      {0xD800, 3}, {0xDFFF, 3}, {0xE000, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4},
  };
  for (const auto& [c, length] : cases) {
    std::string bytes;
    append_utf8(bytes, static_cast<char32_t>(c));
    ASSERT_EQ(bytes.size(), length) << std::hex << c;
    const std::string padded = bytes + std::string(4, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(padded.data());
    EXPECT_EQ(static_cast<std::uint32_t>(decode_valid_utf8(p)), c) << std::hex << c;
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(padded.data()) + length);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const DecodedChar strict = decode_utf8_char(bytes, 0);
    EXPECT_EQ(strict.valid, !surrogate) << std::hex << c;
    EXPECT_EQ(static_cast<std::uint32_t>(strict.code_point), surrogate ? 0xFFFDU : c);
    EXPECT_EQ(find_invalid_utf8(bytes), surrogate ? std::optional<std::size_t>(0) : std::nullopt);
  }
}

// Bytes that are not UTF-8 are never white space, even where a lax reading of them would
// give a space (an overlong U+0020, or a cut-short character whose bits spell a tab).
TEST(WhiteSpace, OnlyWellFormedWhiteSpaceCounts) {
  const std::vector<std::pair<std::string, std::size_t>> lengths = {
      {" x", 1}, {"\u3000x", 3},  {"\u0085", 2},   {"\x1C", 0},         {"x ", 0},
      {"", 0},   {"\xC0\xA0", 0}, {"\xE3\x80", 0}, {"\xE2\x80\x8B", 0},  // zero-width space
  };
  for (const auto& [text, length] : lengths) {
    EXPECT_EQ(white_space_length(text), length) << testing::PrintToString(text);
  }
  EXPECT_EQ(trim_white_space_end("x\xC9"), "x\xC9");
  EXPECT_EQ(trim_white_space_end("x\xE3\x80"), "x\xE3\x80");
  EXPECT_EQ(trim_white_space_start("\u2029\u00A0 x \u3000"), "x \u3000");
}

}  // namespace
}  // namespace zorvik
