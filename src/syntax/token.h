// Tokens of a Python source text: a kind and a half-open byte range into the text as read
// (a leading byte-order mark included). Tokens are hot data, so they stay 12 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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
};

struct Token {
  TokenKind kind;
  std::uint8_t flags = 0;  // kind-specific bits, see TokenFlag
  std::uint16_t reserved = 0;
  std::uint32_t start;  // first byte
  std::uint32_t end;    // one past the last byte
};
static_assert(sizeof(Token) == 12);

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
