// How wide each character stands in a terminal, for the finding excerpt's markers.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/utf8.h"  // the excerpt and terminal code decode through it

namespace zorvik {

/// The number of terminal columns `code_point` takes when printed by the finding excerpt:
/// 4 for a tab (printed as four spaces), 0 for other control, combining and zero-width
/// characters, 2 for East Asian wide and fullwidth characters, 1 for everything else
/// (East Asian ambiguous characters included).
auto char_display_width(char32_t code_point) -> unsigned;

/// The sum of `char_display_width` over the characters of `text`.
/// Example: display_width("\tx") == 5, display_width("\xe6\x97\xa5") == 2.
auto display_width(std::string_view text) -> std::size_t;

}  // namespace zorvik
