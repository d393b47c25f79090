/*
 * Works out the one insertion that makes a row of the source carry a `# noqa:` directive for a
 * code, with positions as byte offsets into the source. The whole text is tokenized, and the first
 * comment token that starts on the row decides the case. A comment without a directive gets a
 * fresh directive after it. A directive with codes gets the new code inserted after its leading
 * well-formed codes. A row without a comment gets a new comment at its end.
 */
#include "server/suppression_edit.h"

#include <algorithm>

#include "source/noqa.h"
#include "syntax/tokenizer.h"

namespace zorvik::server {
namespace {

auto is_separator(char c) -> bool {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ',';
}

// A code is one or more uppercase ASCII letters followed by one or more digits: "E501" counts,
// while "E", "501" and "e501" do not.
auto is_code_piece(std::string_view piece) -> bool {
  std::size_t letters = 0;
  while (letters < piece.size() && piece[letters] >= 'A' && piece[letters] <= 'Z') {
    ++letters;
  }
  if (letters == 0 || letters == piece.size()) {
    return false;
  }
  return std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(letters), piece.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Where in `codes` (a directive's code list) a new code goes: after the last code of the
// list's leading run of well-formed codes, or at the start when it has none.
auto end_of_codes(std::string_view codes, bool& has_codes) -> std::size_t {
  // Anything after a further '#' is not part of the code list.
  codes = codes.substr(0, codes.find('#'));
  std::size_t end = 0;
  std::size_t at = 0;
  has_codes = false;
  while (at < codes.size()) {
    if (is_separator(codes[at])) {
      ++at;
      continue;
    }
    std::size_t piece_end = at;
    while (piece_end < codes.size() && !is_separator(codes[piece_end])) {
      ++piece_end;
    }
    // The scan stops at the first piece that is not a code: in "E501 unused, W1" the end is 4, and
    // W1 is never reached.
    if (!is_code_piece(codes.substr(at, piece_end - at))) {
      break;
    }
    end = piece_end;
    has_codes = true;
    at = piece_end;
  }
  return end;
}

}  // namespace

auto suppression_edit(std::string_view source, const std::vector<std::size_t>& starts,
                      std::uint32_t row, std::string_view code) -> std::optional<TextEdit> {
  if (row == 0 || row > starts.size()) {
    return std::nullopt;
  }
  const std::size_t line_start = starts[row - 1];
  std::size_t line_end = row < starts.size() ? starts[row] : source.size();
  // Line breaks are trimmed so that an appended directive goes before them, not onto the next row.
  while (line_end > line_start && (source[line_end - 1] == '\n' || source[line_end - 1] == '\r')) {
    --line_end;
  }
  const syntax::TokenizeResult tokens = syntax::tokenize(source);
  if (tokens.error) {
    return std::nullopt;
  }
  std::string directive = "  # noqa: ";
  directive.append(code);
  for (const syntax::Token& token : tokens.tokens) {
    if (token.kind != syntax::TokenKind::Comment || token.start < line_start ||
        token.start >= line_end) {
      continue;
    }
    const std::string_view comment = source.substr(token.start, token.end - token.start);
    const auto found = find_noqa_directive(comment);
    if (!found) {
      return TextEdit{token.end, token.end, directive};
    }
    // A directive with no code list already silences every code, so there is nothing to add.
    if (!found->codes || directive_names_code(found->codes, code)) {
      return std::nullopt;
    }
    bool has_codes = false;
    // The list's position in the source is its offset inside the comment view plus the comment's
    // start.
    const std::size_t list_start =
        static_cast<std::size_t>(found->codes->data() - comment.data()) + token.start;
    const std::size_t at = list_start + end_of_codes(*found->codes, has_codes);
    std::string inserted = has_codes ? ", " : " ";
    inserted.append(code);
    return TextEdit{at, at, std::move(inserted)};
  }
  return TextEdit{line_end, line_end, directive};
}

}  // namespace zorvik::server
