// Code points of Unicode character names and name aliases, for `\N{...}` escapes in string
// literals, as CPython 3.14 accepts them: stored names ignore case, the names computed from
// a code point (CJK unified ideographs, Hangul syllables) must be in upper case.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser_impl.h"
#include "syntax/unicode_properties.h"

namespace zorvik::syntax::detail {
namespace {

#include "syntax/unicode_names.inc"

// Splits kUnicodeNames, one name per line (the minus one drops the array's closing NUL), into
// views built once, on the first call. The lookup searches this index by binary search, so the
// names must be in byte order, and entry i pairs with kUnicodeCodePoints[i].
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

// Accepts only 4 to 6 upper-case hex digits, so a lower-case computed name fails, as the file's
// rule requires. For example, "4E00" gives 0x4E00. On failure `out` is left as it was.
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

// The trailing jamo must match all that is left, and a failed branch moves on to the next leading
// or vowel candidate, so a shorter prefix that matches first does no harm. For "GGA": "G" leaves
// "GA", which starts no vowel. "GG" (l=1) then leaves "A" (v=0, t=0), giving 0xAC00 + 21*28 =
// 0xAE4C.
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

// Computed names are tried first, with their prefixes matched case-sensitively. Any other name is
// upper-cased and looked up in the stored table.
auto lookup_unicode_name(std::string_view raw_name, char32_t& out) -> bool {
  char32_t c = 0;
  const auto& cjk = kAlgorithmicNames[0];
  if (raw_name.starts_with(cjk.prefix) && parse_hex(raw_name.substr(cjk.prefix.size()), c)) {
    // `out` is written even when the code point lies outside the entry's ranges; the result is
    // then false.
    out = c;
    return in_ranges(c, cjk.code_points);
  }
  const auto& syllables = kAlgorithmicNames[1];
  if (raw_name.starts_with(syllables.prefix) &&
      hangul(raw_name.substr(syllables.prefix.size()), c)) {
    out = c;
    return true;
  }
  // Only ASCII letters are folded. A name with a computed prefix but an unparsable suffix still
  // ends up here and is searched in the table.
  std::string name(raw_name);
  for (char& ch : name) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  std::string_view n = name;
  const auto& index = name_index();
  // string_view ordering compares bytes, which matches the index's sort order.
  auto it = std::lower_bound(index.begin(), index.end(), n);
  if (it == index.end() || *it != n) {
    return false;
  }
  out = kUnicodeCodePoints[it - index.begin()];
  return true;
}

}  // namespace zorvik::syntax::detail
