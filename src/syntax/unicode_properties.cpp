// Identifier and printable characters from the generated tables.
#include "syntax/unicode_properties.h"

#include <iterator>
#include <string_view>

namespace zorvik::syntax {
namespace {

#include "syntax/unicode_properties.inc"

}  // namespace

// Each predicate is a binary search of one sorted range table through in_ranges.
auto is_identifier_start(char32_t c) -> bool { return in_ranges(c, kIdentifierStart); }

auto is_identifier_continue(char32_t c) -> bool { return in_ranges(c, kIdentifierContinue); }

auto is_printable_character(char32_t c) -> bool { return in_ranges(c, kPrintable); }

// The table is sorted by code point. A code point absent from it yields an empty view, which means
// its NFKC form is itself.
auto compatibility_form(char32_t c) -> std::string_view {
  const auto* end = std::end(kCompatibilityForms);
  const auto* it = std::lower_bound(
      std::begin(kCompatibilityForms), end, c,
      [](const CompatibilityForm& f, char32_t value) { return f.code_point < value; });
  return it != end && it->code_point == c ? it->form : std::string_view();
}

}  // namespace zorvik::syntax
