// The quick fix that silences one finding: the edit that makes the comment on the finding's
// suppression row carry a `# noqa:` directive naming the finding's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::server {

/// Replace the bytes [start, end) of the text with `text`.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

/// The edit that makes 1-based `row` of `source` suppress `code`: the code joins the list of
/// the row's directive after its last code; a comment without a directive gets one appended;
/// a row without a comment gets one at its end. Nothing when the row does not exist, the text
/// does not tokenize, or the row's directive already silences the code.
auto suppression_edit(std::string_view source, const std::vector<std::size_t>& starts,
                      std::uint32_t row, std::string_view code) -> std::optional<TextEdit>;

}  // namespace zorvik::server
