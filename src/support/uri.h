// Paths written as URIs (the SARIF log). A file name may hold any byte but "/" and NUL, and
// a URI only a few ASCII characters: everything else is percent-encoded byte by byte, so the
// exact name survives, whatever its encoding.
#pragma once

#include <string>
#include <string_view>

namespace zorvik {

/// Appends `path` as the path part of a URI: "/" and the unreserved characters (letters,
/// digits, "-", ".", "_", "~") as they are, every other byte as "%XX" (upper-case hex).
/// Example: "my dir/a%b.py" gives "my%20dir/a%25b.py".
void append_uri_path(std::string& out, std::string_view path);

/// A "file:" URI for an absolute path: "/srv/a b.py" gives "file:///srv/a%20b.py".
auto file_uri(std::string_view absolute_path) -> std::string;

}  // namespace zorvik
