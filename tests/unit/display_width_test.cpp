#include "support/display_width.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zorvik {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"abc", 3},
      {"\t", 4},                                    // printed as four spaces
      {"a\x01\x1b\x7f", 1},                         // C0 controls and DEL take no column
      {"\xc2\x85\xc2\x9f", 0},                      // C1 controls U+0085, U+009F
      {"\xc3\xa9", 1},                              // precomposed e-acute
      {"e\xcc\x81", 1},                             // e + combining acute accent
      {"a\u200bb", 2},                              // zero width space between letters
      {"\xe2\x80\x8d\xef\xbb\xbf", 0},              // zero width joiner, BOM as ZWNBSP
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},              // CJK ideographs
      {"\xef\xbc\xa1", 2},                          // fullwidth A
      {"\xe3\x80\x80", 2},                          // ideographic space
      {"\xf0\x9f\x98\x80", 2},                      // emoji with wide presentation
      {"\xc2\xb1\xce\xb1", 2},                      // East Asian ambiguous: plus-minus, alpha
      {"\xed\x95\x9c", 2},                          // precomposed Hangul syllable
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},  // the same syllable as conjoining jamo
      {"\xcd\xb8", 1},                              // unassigned code point
      {"\xff", 1},                                  // an invalid byte shows as one U+FFFD
  };
  for (const auto& [text, width] : cases) {
    EXPECT_EQ(display_width(text), width) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace zorvik
