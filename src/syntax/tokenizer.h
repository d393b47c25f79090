// The tokenizer: a UTF-8 Python 3.14 source text becomes a compact vector of tokens, or the
// first error CPython's tokenizer would report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/syntax_error.h"
#include "syntax/token.h"

namespace zorvik::syntax {

/// A source text followed in memory by what the tokenizer reads past its end: the line
/// break CPython reads after a last line that lacks one, then NUL bytes. The tokenizer looks
/// a few bytes ahead, and scans comments and strings 16 bytes at a time, without a bounds
/// check; a reader that fills one lets it read the file in place instead of copying it.
class PaddedText {
 public:
  /// Bytes after the text: the possible line break, then at least 32 NULs.
  static constexpr std::size_t kPadding = 40;

  PaddedText() { assign({}); }
  explicit PaddedText(std::string_view text) { assign(text); }
  /// Takes over `buffer`, whose first `length` bytes are the text; the bytes after them are
  /// overwritten, and the buffer grows only if it is shorter than `length + kPadding`.
  PaddedText(std::string&& buffer, std::size_t length);

  /// Replaces the text by a copy of `text`, reusing the buffer's capacity.
  void assign(std::string_view text);

  [[nodiscard]] auto text() const -> std::string_view { return {buffer_.data(), length_}; }
  [[nodiscard]] auto size() const -> std::size_t { return length_; }
  [[nodiscard]] auto capacity() const -> std::size_t { return buffer_.capacity(); }
  /// Whether the byte after the text is the line break CPython implies at its end.
  [[nodiscard]] auto has_implied_line_break() const -> bool { return buffer_[length_] == '\n'; }
  /// Gives up the buffer, so that its memory can hold the next text; this one is left empty.
  [[nodiscard]] auto release_buffer() -> std::string {
    std::string buffer = std::move(buffer_);
    assign({});
    return buffer;
  }

 private:
  void pad();

  std::string buffer_;
  std::size_t length_ = 0;
};

/// How a tokenization ended.
struct TokenizeStatus {
  std::optional<SyntaxError> error;
  // Whether the error was found inside an f-string or t-string.
  bool error_in_fstring = false;
};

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

/// Tokenizes `text` in place into `tokens`, and the same without comments and NL tokens (what
/// a parser reads) into `significant`. Both are cleared first and keep their capacity: a
/// caller that tokenizes file after file reuses its buffers.
auto tokenize_into(const PaddedText& text, TokenizeOptions options, TokenBuffer& tokens,
                   TokenBuffer& significant) -> TokenizeStatus;

}  // namespace zorvik::syntax
