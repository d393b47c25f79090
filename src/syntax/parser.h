// The Python parser: a UTF-8 Python 3.14 source text becomes a syntax tree (ast.h) and its
// token stream, or the first syntax error CPython 3.14's `ast.parse` would report.
//
// Example:
//   auto parsed = zorvik::syntax::parse_module(text);
//   if (!parsed) { report(parsed.error().message, parsed.error().start); return; }
//   for (const Stmt* statement : parsed->body()) { ... }
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/arena.h"
#include "syntax/ast.h"
#include "syntax/fwd.h"
#include "syntax/syntax_error.h"
#include "syntax/token.h"
#include "syntax/walker.h"

namespace zorvik::syntax {

/// A parsed module: owns its tree (one arena) and its tokens. Views into the source text
/// (identifiers, numbers) stay valid only as long as that text does.
class ParseResult {
 public:
  ParseResult(Arena arena, std::vector<Token> tokens, StmtSeq body)
      : arena_(std::move(arena)),
        tokens_(std::move(tokens)),
        body_(body),
        flat_(std::make_unique<FlatTree>(body)) {}

  /// The module's top-level statements.
  auto body() const -> StmtList { return body_; }
  /// Every token in source order (comments, NL, INDENT ... included), ending with EndMarker.
  auto tokens() const -> std::span<const Token> { return tokens_; }
  /// Every node of the tree in walk order, each with the end of its subtree (listed on first
  /// use, then shared by every walk of the tree).
  auto nodes() const -> std::span<const FlatNode> { return flat_->nodes(); }
  /// Bytes held for the tree (arena blocks) and the tokens.
  auto memory_bytes() const -> std::size_t {
    return arena_.bytes_reserved() + tokens_.capacity() * sizeof(Token);
  }

 private:
  Arena arena_;
  std::vector<Token> tokens_;
  StmtSeq body_;
  // The tree's node list, which every walk of it shares; held apart so that it keeps its
  // place while the result moves.
  std::unique_ptr<FlatTree> flat_;
};

/// Parses `text` as a module (what `ast.parse(text)` does). `text` is the file's bytes,
/// valid UTF-8, a leading byte-order mark included in the offsets, shorter than 4 GiB.
auto parse_module(std::string_view text) -> std::expected<ParseResult, SyntaxError>;

/// A single expression parsed from text (what `ast.parse(text, mode="eval")` accepts), as
/// used for quoted annotations. Offsets in the tree are into `text`.
class ParsedExpression {
 public:
  ParsedExpression(Arena arena, const Expr* expr) : arena_(std::move(arena)), expr_(expr) {}
  auto expr() const -> const Expr& { return *expr_; }

 private:
  Arena arena_;
  const Expr* expr_;
};

auto parse_expression(std::string_view text) -> std::expected<ParsedExpression, SyntaxError>;

/// Python's irrefutable-pattern test: a capture (`x`), a wildcard (`_`), `p as x` with an
/// irrefutable `p`, or an or-pattern with an irrefutable alternative.
auto is_irrefutable(const Pattern& pattern) -> bool;

}  // namespace zorvik::syntax
