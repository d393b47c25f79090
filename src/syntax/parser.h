// The Python parser: a UTF-8 Python 3.14 source text becomes a syntax tree (ast.h) and its
// token stream, or the first syntax error CPython 3.14's `ast.parse` would report.
//
// Example:
//   auto parsed = zorvik::syntax::parse_module(text);
//   if (!parsed) { report(parsed.error().message, parsed.error().start); return; }
//   for (const Stmt* statement : parsed->body()) { ... }
// A program that parses many files keeps one ParseWorkspace and calls
// parse_module(text, workspace) instead.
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
#include "syntax/tokenizer.h"

namespace zorvik::syntax {

namespace detail {
struct WorkspaceParse;
}  // namespace detail

/// The memory of a parse that outlives it: the arena of the tree, the token buffers and a
/// padded copy of a text given as a plain view. A worker that parses file after file keeps
/// one and passes it to every parse, so the pages and buffers of one file serve the next;
/// each parse into it ends the life of the result of the one before.
class ParseWorkspace {
 public:
  ParseWorkspace() = default;
  ParseWorkspace(const ParseWorkspace&) = delete;
  auto operator=(const ParseWorkspace&) -> ParseWorkspace& = delete;

  /// Bytes held for trees and tokens.
  auto memory_bytes() const -> std::size_t {
    return arena_.bytes_reserved() + (tokens_.capacity() + significant_.capacity()) * sizeof(Token);
  }

 private:
  friend struct detail::WorkspaceParse;

  // Readies the buffers for a text of `size` bytes, releasing what a huge text left.
  void reset(std::size_t size);

  Arena arena_;
  TokenBuffer tokens_;       // every token
  TokenBuffer significant_;  // the parser's: comments and NL dropped
  PaddedText copy_;          // the text, when it came without padding
};

/// A parsed module: its tree and its tokens, held either in its own memory (parse_module
/// without a workspace) or in the workspace it was parsed into, which must then outlive it
/// and not be parsed into again while it is used. Views into the source text (identifiers,
/// numbers) stay valid only as long as that text does.
class ParseResult {
 public:
  /// The module's top-level statements.
  auto body() const -> StmtList { return body_; }
  /// Every token in source order (comments, NL, INDENT ... included), ending with EndMarker.
  auto tokens() const -> std::span<const Token> { return tokens_; }
  /// Bytes held for the tree (arena blocks) and the tokens.
  auto memory_bytes() const -> std::size_t { return memory_bytes_; }

 private:
  friend struct detail::WorkspaceParse;

  ParseResult(std::span<const Token> tokens, StmtSeq body, std::size_t memory_bytes)
      : tokens_(tokens), body_(body), memory_bytes_(memory_bytes) {}

  std::unique_ptr<ParseWorkspace> owned_;  // the one-shot form's memory
  std::span<const Token> tokens_;
  StmtSeq body_;
  std::size_t memory_bytes_ = 0;
};

/// Parses `text` as a module (what `ast.parse(text)` does). `text` is the file's bytes,
/// valid UTF-8, a leading byte-order mark included in the offsets, shorter than 4 GiB.
auto parse_module(std::string_view text) -> std::expected<ParseResult, SyntaxError>;

/// The same into `workspace`, reusing its memory; a padded text is read in place.
auto parse_module(const PaddedText& text, ParseWorkspace& workspace)
    -> std::expected<ParseResult, SyntaxError>;
auto parse_module(std::string_view text, ParseWorkspace& workspace)
    -> std::expected<ParseResult, SyntaxError>;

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
