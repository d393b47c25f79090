// Unicode properties of code points as CPython 3.14 sees them (Unicode 16), from tables
// generated out of its unicodedata by tools/gen_unicode_tables.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace zorvik::syntax {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

/// Whether `c` lies in one of `ranges` (sorted and disjoint).
inline auto in_ranges(char32_t c, std::span<const CodePointRange> ranges) -> bool {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= (it - 1)->last;
}

/// Whether an identifier may start with `c` (what `c.isidentifier()` says).
auto is_identifier_start(char32_t c) -> bool;
/// Whether an identifier may continue with `c`.
auto is_identifier_continue(char32_t c) -> bool;
/// The NFKC form of identifier character `c` when it differs from `c`, else empty.
auto compatibility_form(char32_t c) -> std::string_view;
/// Python's `str.isprintable` for one character.
auto is_printable_character(char32_t c) -> bool;

}  // namespace zorvik::syntax
