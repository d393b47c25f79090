// The tokenizer: a UTF-8 Python 3.14 source text becomes a compact vector of tokens, or the
// first error CPython's tokenizer would report.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "syntax/syntax_error.h"
#include "syntax/token.h"

namespace zorvik::syntax {

struct TokenizeResult {
  // Every token in source order, ending with EndMarker when there is no error. On an error,
  // the tokens before it.
  std::vector<Token> tokens;
  std::optional<SyntaxError> error;
  // Whether the error was found inside an f-string or t-string.
  bool error_in_fstring = false;
};

/// What to accept. The parser wants what CPython's parser accepts; CPython's tokenize module
/// is more lenient (it leaves bad numbers, unmatched brackets and invalid identifier
/// characters to a parser), and the conformance dump reproduces it.
struct TokenizeOptions {
  bool tokenize_module = false;
};

/// Tokenizes `text` (the file's bytes as read, valid UTF-8, a leading byte-order mark
/// included in the offsets). Offsets are 32-bit: the caller refuses texts of 4 GiB or more.
auto tokenize(std::string_view text) -> TokenizeResult;
auto tokenize(std::string_view text, TokenizeOptions options) -> TokenizeResult;

}  // namespace zorvik::syntax
