// Tokens of a Python source text: a kind and a half-open byte range into the text as read
// (a leading byte-order mark included). Tokens are hot data, so they stay 12 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/buffer.h"

namespace zorvik::syntax {

enum class TokenKind : std::uint8_t {
#define ZV_TOKEN(name, text) name,
#define ZV_KEYWORD(name, text) Kw##name,
#define ZV_OPERATOR(name, text) name,
#include "syntax/token_kind.def"
#undef ZV_TOKEN
#undef ZV_KEYWORD
#undef ZV_OPERATOR
};

/// Bits of Token::flags.
enum TokenFlag : std::uint8_t {
  // NotEqual spelled `<>`, which the parser accepts only under barry_as_FLUFL.
  TokenFlagAltNotEqual = 1U << 0,
  // A Name with non-ASCII characters: its identifier is the NFKC form of its text.
  TokenFlagNonAscii = 1U << 1,
  // A String with a backslash or a carriage return between its quotes: without one, the
  // value of a str literal is its text, and the parser need not look at it again.
  TokenFlagBackslashOrCr = 1U << 2,
};

// Trivial, so that token storage can be allocated without being written first.
struct Token {
  TokenKind kind;
  std::uint8_t flags;  // kind-specific bits, see TokenFlag
  std::uint16_t reserved;
  std::uint32_t start;  // first byte
  std::uint32_t end;    // one past the last byte
};
static_assert(sizeof(Token) == 12 && std::is_trivial_v<Token>);

/// Tokens in storage that is reused from text to text and written through a pointer: unlike
/// a vector's, its room is not cleared when it grows, which would cost as much as writing
/// the tokens.
class TokenBuffer {
 public:
  [[nodiscard]] auto view() const -> std::span<const Token> {
    return {tokens_.data(), tokens_.size()};
  }
  [[nodiscard]] auto size() const -> std::size_t { return tokens_.size(); }
  [[nodiscard]] auto capacity() const -> std::size_t { return tokens_.capacity(); }
  [[nodiscard]] auto empty() const -> bool { return tokens_.empty(); }
  [[nodiscard]] auto back() const -> const Token& { return tokens_.back(); }

  /// Room for `count` tokens, the first `size()` kept; returns the start of the storage.
  auto reserve(std::size_t count) -> Token* {
    tokens_.reserve(count);
    return tokens_.data();
  }
  /// Declares the first `count` tokens of the storage written.
  void set_size(std::size_t count) { tokens_.set_size(count); }
  void push_back(const Token& token) {
    if (tokens_.size() == tokens_.capacity()) {
      tokens_.reserve(2 * tokens_.capacity() + 16);
    }
    tokens_.push_back_in_place(token);
  }
  void clear() { tokens_.clear(); }
  /// Gives the storage back.
  void release() { tokens_.release(); }

 private:
  Buffer<Token> tokens_;
};

/// What CPython's tokenize module calls a token of this kind: NAME for keywords, the text
/// itself for operators.
auto oracle_name(TokenKind kind) -> std::string_view;

/// True for hard keywords (which CPython reports as NAME).
constexpr auto is_keyword(TokenKind kind) -> bool {
  return kind >= TokenKind::KwFalse && kind <= TokenKind::KwYield;
}

/// True for operators and delimiters.
constexpr auto is_operator(TokenKind kind) -> bool { return kind >= TokenKind::LPar; }

using TokenList = std::span<const Token>;

}  // namespace zorvik::syntax
