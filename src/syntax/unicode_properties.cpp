// Identifier and printable characters from the generated tables.
#include "syntax/unicode_properties.h"

namespace zorvik::syntax {
namespace {

#include "syntax/unicode_properties.inc"

}  // namespace

auto is_identifier_start(char32_t c) -> bool { return in_ranges(c, kIdentifierStart); }

auto is_identifier_continue(char32_t c) -> bool { return in_ranges(c, kIdentifierContinue); }

auto is_printable_character(char32_t c) -> bool { return in_ranges(c, kPrintable); }

}  // namespace zorvik::syntax
