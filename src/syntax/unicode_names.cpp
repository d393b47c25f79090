// Code points of Unicode character names, for `\N{...}` escapes in string literals. Lookup
// ignores case, as CPython's does.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser_impl.h"

namespace zorvik::syntax::detail {
namespace {

#include "syntax/unicode_names.inc"

auto name_index() -> const std::vector<std::string_view>& {
  static const std::vector<std::string_view> index = [] {
    std::vector<std::string_view> names;
    std::string_view all(kUnicodeNames, sizeof(kUnicodeNames) - 1);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      names.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }();
  return index;
}

struct Range32 {
  char32_t first;
  char32_t last;
};

auto in_ranges(char32_t c, std::initializer_list<Range32> ranges) -> bool {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](Range32 r) { return c >= r.first && c <= r.last; });
}

auto parse_hex(std::string_view digits, char32_t& out) -> bool {
  if (digits.size() < 4 || digits.size() > 6) {
    return false;
  }
  char32_t value = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) {
      return false;
    }
    value = value * 16 + static_cast<char32_t>(d);
  }
  out = value;
  return true;
}

// Hangul syllables are named from their jamo (Unicode chapter 3.12).
constexpr std::array<std::string_view, 19> kLeading = {"G", "GG", "N", "D",  "DD", "R", "M",
                                                       "B", "BB", "S", "SS", "",   "J", "JJ",
                                                       "C", "K",  "T", "P",  "H"};
constexpr std::array<std::string_view, 21> kVowel = {"A",   "AE", "YA", "YAE", "EO", "E",  "YEO",
                                                     "YE",  "O",  "WA", "WAE", "OE", "YO", "U",
                                                     "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
constexpr std::array<std::string_view, 28> kTrailing = {
    "",   "G",  "GG", "GS", "N",  "NJ", "NH", "D",  "L", "LG", "LM", "LB", "LS", "LT",
    "LP", "LH", "M",  "B",  "BS", "S",  "SS", "NG", "J", "C",  "K",  "T",  "P",  "H"};

auto hangul(std::string_view rest, char32_t& out) -> bool {
  for (std::size_t l = 0; l < kLeading.size(); ++l) {
    if (!rest.starts_with(kLeading[l])) {
      continue;
    }
    std::string_view after_l = rest.substr(kLeading[l].size());
    for (std::size_t v = 0; v < kVowel.size(); ++v) {
      if (!after_l.starts_with(kVowel[v])) {
        continue;
      }
      std::string_view after_v = after_l.substr(kVowel[v].size());
      for (std::size_t t = 0; t < kTrailing.size(); ++t) {
        if (after_v == kTrailing[t]) {
          out = static_cast<char32_t>(0xAC00 + (l * 21 + v) * 28 + t);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

auto lookup_unicode_name(std::string_view raw_name, char32_t& out) -> bool {
  std::string name(raw_name);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  std::string_view n = name;
  char32_t c = 0;
  if (n.starts_with("CJK UNIFIED IDEOGRAPH-") && parse_hex(n.substr(22), c)) {
    out = c;
    return in_ranges(c, {{0x3400, 0x4DBF},
                         {0x4E00, 0x9FFF},
                         {0x20000, 0x2A6DF},
                         {0x2A700, 0x2B73F},
                         {0x2B740, 0x2B81F},
                         {0x2B820, 0x2CEAF},
                         {0x2CEB0, 0x2EBEF},
                         {0x2EBF0, 0x2EE5F},
                         {0x30000, 0x3134F},
                         {0x31350, 0x323AF}});
  }
  if (n.starts_with("CJK COMPATIBILITY IDEOGRAPH-") && parse_hex(n.substr(28), c)) {
    out = c;
    return in_ranges(c, {{0xF900, 0xFA6D}, {0xFA70, 0xFAD9}, {0x2F800, 0x2FA1D}});
  }
  if (n.starts_with("TANGUT IDEOGRAPH-") && parse_hex(n.substr(17), c)) {
    out = c;
    return in_ranges(c, {{0x17000, 0x187F7}, {0x18D00, 0x18D08}});
  }
  if (n.starts_with("KHITAN SMALL SCRIPT CHARACTER-") && parse_hex(n.substr(30), c)) {
    out = c;
    return in_ranges(c, {{0x18B00, 0x18CD5}});
  }
  if (n.starts_with("NUSHU CHARACTER-") && parse_hex(n.substr(16), c)) {
    out = c;
    return in_ranges(c, {{0x1B170, 0x1B2FB}});
  }
  if (n.starts_with("HANGUL SYLLABLE ") && hangul(n.substr(16), c)) {
    out = c;
    return true;
  }
  const auto& index = name_index();
  auto it = std::lower_bound(index.begin(), index.end(), n);
  if (it == index.end() || *it != n) {
    return false;
  }
  out = kUnicodeCodePoints[it - index.begin()];
  return true;
}

}  // namespace zorvik::syntax::detail
