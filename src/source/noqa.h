// Recognition of `# noqa` suppression comments: where a directive starts inside a comment's
// text and which rule codes its list names. Shared by the pipeline, which drops the
// diagnostics a directive silences, and by the comment rules, which must not mistake a
// trailing directive for prose.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

/// A suppression directive found inside one comment.
struct NoqaDirective {
  // Byte index, in the comment text, of the "#" that introduces the directive.
  std::size_t hash_index = 0;
  // Everything after the directive's ":" up to the end of the comment. Absent for a bare
  // directive, which names every code; present but naming nothing for "# noqa:".
  std::optional<std::string_view> codes;

  auto operator==(const NoqaDirective&) const -> bool = default;
};

/// The first directive in `comment` (the text of one comment token, from its "#" to the end
/// of its line), or nothing. A "#" only starts a directive at the start of the text or after
/// white space or another "#"; "noqa" is matched without regard to case and must be followed
/// by the end, white space, "#" or ":". Later "#" are not examined once one directive is found.
/// Example: find_noqa_directive("# see note # noqa: ZV001") == {11, " ZV001"}
auto find_noqa_directive(std::string_view comment) -> std::optional<NoqaDirective>;

/// True when a directive with the code list `codes` silences `code`. A bare directive names
/// every code. Otherwise the list, cut at its first "#", is split at spaces, tabs, line breaks,
/// form feeds and commas; pieces are visited in order, the first piece that is not upper-case
/// letters followed by digits ends the list, and a piece equal to `code` names it.
/// Example: directive_names_code(" ZV001, ZV004 -- reason", "ZV004") == true
auto directive_names_code(std::optional<std::string_view> codes, std::string_view code) -> bool;

/// The codes a directive's list names, in order, read as `directive_names_code` reads them:
/// `directive_names_code(codes, c)` is true exactly when `c` is among them (for a list that
/// is present). For a row with many findings, reading the list once beats reading it per
/// finding.
auto listed_codes(std::string_view codes) -> std::vector<std::string_view>;

}  // namespace zorvik
