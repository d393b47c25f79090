// git's wildmatch: the glob dialect of ignore files.
#pragma once

#include <string_view>

namespace zorvik {

/// True when `text` matches the glob `pattern` with git's wildmatch rules. With `pathname`
/// set, "*", "?" and brackets do not match "/" and "**" may span directories. A malformed
/// pattern (an unterminated bracket, an unknown [:class:], a trailing backslash) never matches.
auto wildmatch(std::string_view pattern, std::string_view text, bool pathname) -> bool;

/// True when `pattern` is well formed: every bracket expression is closed, every [:class:]
/// is known, no lone backslash ends it.
auto is_valid_wildmatch(std::string_view pattern) -> bool;

}  // namespace zorvik
