// White space as a reader of prose sees it: Unicode's White_Space property. Comments and
// suppression directives are trimmed and scanned by this one set, so that what counts as a
// blank comment, a blank code line and the space around "noqa" cannot drift apart. It is
// not Python's str.isspace, which adds the separators U+001C to U+001F that no reader sees
// as space, nor the tokenizer's, which knows only space, tab and form feed.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorvik {

/// True for the characters of Unicode's White_Space property.
auto is_white_space(char32_t c) -> bool;

/// The length in bytes of the White_Space character that begins `text`, or 0 when it begins
/// with anything else (bytes that are not UTF-8 included).
auto white_space_length(std::string_view text) -> std::size_t;

/// `text` without the White_Space characters at its start.
auto trim_white_space_start(std::string_view text) -> std::string_view;

/// `text` without the White_Space characters at its end.
auto trim_white_space_end(std::string_view text) -> std::string_view;

/// `text` without the White_Space characters at both ends.
auto trim_white_space(std::string_view text) -> std::string_view;

}  // namespace zorvik
