// Strict UTF-8 validation, as Python's codec decodes source files.
#pragma once

#include <string_view>

namespace zorvik::syntax {

/// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded surrogates, nothing
/// above U+10FFFF, no truncated sequence.
auto is_valid_utf8(std::string_view bytes) -> bool;

}  // namespace zorvik::syntax
