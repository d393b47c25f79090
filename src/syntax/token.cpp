/*
 * Builds, from the same token list that defines TokenKind, a table of CPython tokenize names
 * indexed by kind, so each entry lines up with its enumerator.
 */
#include "syntax/token.h"

#include <array>

namespace zorvik::syntax {
namespace {

constexpr std::array kOracleNames = {
#define ZV_TOKEN(name, text) std::string_view(text),
#define ZV_KEYWORD(name, text) std::string_view("NAME"),
#define ZV_OPERATOR(name, text) std::string_view(text),
#include "syntax/token_kind.def"
#undef ZV_TOKEN
#undef ZV_KEYWORD
#undef ZV_OPERATOR
};

}  // namespace

auto oracle_name(TokenKind kind) -> std::string_view {
  return kOracleNames[static_cast<std::size_t>(kind)];
}

}  // namespace zorvik::syntax
