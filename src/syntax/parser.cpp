// Entry points of the parser.
#include "syntax/parser.h"

namespace zorvik::syntax {

auto parse_module(std::string_view text) -> std::expected<ParseResult, SyntaxError> {
  (void)text;
  return std::unexpected(SyntaxError{"the parser is not built yet", 0, 0});
}

auto parse_expression(std::string_view text) -> std::expected<ParsedExpression, SyntaxError> {
  (void)text;
  return std::unexpected(SyntaxError{"the parser is not built yet", 0, 0});
}

auto is_irrefutable(const Pattern& pattern) -> bool {
  if (const auto* as = pattern.as<MatchAs>()) {
    return as->pattern == nullptr || is_irrefutable(*as->pattern);
  }
  if (const auto* alternatives = pattern.as<MatchOr>()) {
    for (const Pattern* alternative : alternatives->patterns) {
      if (is_irrefutable(*alternative)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace zorvik::syntax
