// Statements: simple statements, blocks, compound statements, imports, assignment targets.
#include <string>

#include "syntax/parser_impl.h"

namespace zorvik::syntax::detail {
namespace {

// Maps an augmented-assignment token to its binary operator through the out-parameter. For any
// other token it returns false and leaves op untouched, which is how parse_expression_statement
// tells `x += 1` apart from other statements.
auto augmented_operator(TokenKind kind, Operator& op) -> bool {
  switch (kind) {
    case TokenKind::PlusEqual:
      op = Operator::Add;
      return true;
    case TokenKind::MinEqual:
      op = Operator::Sub;
      return true;
    case TokenKind::StarEqual:
      op = Operator::Mult;
      return true;
    case TokenKind::AtEqual:
      op = Operator::MatMult;
      return true;
    case TokenKind::SlashEqual:
      op = Operator::Div;
      return true;
    case TokenKind::PercentEqual:
      op = Operator::Mod;
      return true;
    case TokenKind::DoubleStarEqual:
      op = Operator::Pow;
      return true;
    case TokenKind::LeftShiftEqual:
      op = Operator::LShift;
      return true;
    case TokenKind::RightShiftEqual:
      op = Operator::RShift;
      return true;
    case TokenKind::VBarEqual:
      op = Operator::BitOr;
      return true;
    case TokenKind::CircumflexEqual:
      op = Operator::BitXor;
      return true;
    case TokenKind::AmperEqual:
      op = Operator::BitAnd;
      return true;
    case TokenKind::DoubleSlashEqual:
      op = Operator::FloorDiv;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Statements are collected on the shared stmts_ stack until the `end` token, which is not
// consumed. Reaching EndMarker first means the block never closed, so the parse fails instead of
// looping forever.
auto Parser::parse_statements_until(TokenKind end) -> StmtSeq {
  auto mark = stmts_.size();
  while (!at(end)) {
    if (at(TokenKind::EndMarker)) {
      fail_unexpected();
    }
    parse_statement(stmts_);
  }
  return finish(stmts_, mark);
}

void Parser::parse_statement(std::vector<Stmt*>& out) {
  const std::size_t mark = out.size();
  // The comprehension counter is read before parsing, so that note_comprehensions can attach
  // exactly the comprehensions created while this statement was parsed.
  const std::uint32_t before = comprehensions_made_;
  parse_statement_of_any_kind(out);
  // A line of simple statements notes each of its own.
  if (out.size() == mark + 1) {
    note_comprehensions(*out.back(), before);
  }
}

// The first token picks the statement form. For `async def`, `async for` and `async with`, first
// stays on the `async` token so the node's range includes it. Any other token after `async` fails.
void Parser::parse_statement_of_any_kind(std::vector<Stmt*>& out) {
  std::size_t first = pos_;
  switch (kind()) {
    case TokenKind::KwIf:
      out.push_back(parse_if(false));
      return;
    case TokenKind::KwWhile:
      out.push_back(parse_while());
      return;
    case TokenKind::KwFor:
      out.push_back(parse_for(first, false));
      return;
    case TokenKind::KwTry:
      out.push_back(parse_try());
      return;
    case TokenKind::KwWith:
      out.push_back(parse_with(first, false));
      return;
    case TokenKind::KwDef:
      out.push_back(parse_function(first, false, {}));
      return;
    case TokenKind::KwClass:
      out.push_back(parse_class(first, {}));
      return;
    case TokenKind::At:
      out.push_back(parse_decorated());
      return;
    case TokenKind::KwAsync:
      ++pos_;
      if (at(TokenKind::KwDef)) {
        out.push_back(parse_function(first, true, {}));
      } else if (at(TokenKind::KwFor)) {
        out.push_back(parse_for(first, true));
      } else if (at(TokenKind::KwWith)) {
        out.push_back(parse_with(first, true));
      } else {
        fail_unexpected();
      }
      return;
    // An Indent or Dedent at the start of a statement means indentation that no block expects.
    case TokenKind::Indent:
    case TokenKind::Dedent:
      fail_unexpected();
    case TokenKind::Name:
      // `match` is a soft keyword. When the line is not a match header, for example `match = 3` or
      // `match(x)`, try_parse_match rewinds and returns null, and the line is parsed as simple
      // statements.
      if (at_soft("match")) {
        std::optional<SyntaxError> subject_error;
        if (Stmt* match = try_parse_match(subject_error)) {
          out.push_back(match);
          return;
        }
        if (subject_error) {
          // CPython's second pass tries the match statement first: what its subject earned
          // is the error when the line fails as an expression statement too.
          try {
            parse_simple_statements(out);
          } catch (const ParseFailure&) {
            error_ = std::move(subject_error);
            throw;
          }
          return;
        }
      }
      break;
    default:
      break;
  }
  parse_simple_statements(out);
}

// Parses `stmt; stmt; ...` up to the Newline. A `;` just before the Newline is allowed, so `a; b;`
// gives two statements. Each statement's comprehensions are noted as soon as it is built.
void Parser::parse_simple_statements(std::vector<Stmt*>& out) {
  while (true) {
    const std::uint32_t before = comprehensions_made_;
    out.push_back(parse_simple_statement());
    note_comprehensions(*out.back(), before);
    if (accept(TokenKind::Semi)) {
      if (at(TokenKind::Newline)) {
        break;
      }
      continue;
    }
    break;
  }
  if (!accept(TokenKind::Newline)) {
    fail_unexpected();
  }
}

// Keyword statements are built here. A name may start `type X ...` as a soft keyword. Everything
// else, including `print` and `type = 1`, falls through to parse_expression_statement.
auto Parser::parse_simple_statement() -> Stmt* {
  std::size_t first = pos_;
  switch (kind()) {
    case TokenKind::KwPass:
      ++pos_;
      return node<Pass>(range_from(first));
    case TokenKind::KwBreak:
      ++pos_;
      return node<Break>(range_from(first));
    case TokenKind::KwContinue:
      ++pos_;
      return node<Continue>(range_from(first));
    case TokenKind::KwReturn: {
      ++pos_;
      // A bare `return` leaves value null. The star check admits `return *a, b`.
      Expr* value = starts_expression() || at(TokenKind::Star) ? parse_star_expressions() : nullptr;
      auto* n = node<Return>(range_from(first));
      n->value = value;
      return n;
    }
    case TokenKind::KwRaise: {
      ++pos_;
      Expr* exc = nullptr;
      Expr* cause = nullptr;
      // `from` is only looked for after an exception expression, so `raise` alone re-raises with
      // both fields null.
      if (starts_expression()) {
        exc = parse_expression();
        if (accept(TokenKind::KwFrom)) {
          cause = parse_expression();
        }
      }
      auto* n = node<Raise>(range_from(first));
      n->exc = exc;
      n->cause = cause;
      return n;
    }
    case TokenKind::KwGlobal:
    case TokenKind::KwNonlocal: {
      bool global = at(TokenKind::KwGlobal);
      ++pos_;
      auto mark = identifiers_.size();
      // At least one name is required: `global a, b` collects two, and a bare `global` fails in
      // expect_name.
      do {
        identifiers_.push_back(expect_name("invalid syntax"));
      } while (accept(TokenKind::Comma));
      Seq<Identifier> names = finish(identifiers_, mark);
      if (global) {
        auto* n = node<Global>(range_from(first));
        n->names = names;
        return n;
      }
      auto* n = node<Nonlocal>(range_from(first));
      n->names = names;
      return n;
    }
    case TokenKind::KwDel: {
      ++pos_;
      ExprSeq targets = parse_del_targets();
      auto* n = node<Delete>(range_from(first));
      n->targets = targets;
      return n;
    }
    case TokenKind::KwAssert: {
      ++pos_;
      Expr* test = parse_expression();
      // For `assert x, "msg"`, the message is optional and follows a single comma.
      Expr* msg = accept(TokenKind::Comma) ? parse_expression() : nullptr;
      auto* n = node<Assert>(range_from(first));
      n->test = test;
      n->msg = msg;
      return n;
    }
    case TokenKind::KwImport:
      return parse_import();
    case TokenKind::KwFrom:
      return parse_from_import();
    case TokenKind::Name:
      // `type` starts an alias only when a name follows it. `type = 1` and `type(x)` stay ordinary
      // expressions.
      if (at_soft("type") && kind_at(1) == TokenKind::Name) {
        return parse_type_alias();
      }
      break;
    default:
      break;
  }
  return parse_expression_statement();
}

auto Parser::parse_expression_statement() -> Stmt* {
  std::size_t first = pos_;
  // Besides ordinary expression starts, a statement may begin with `yield` or with `*`, as in `*a,
  // b = c`.
  if (!starts_expression() && !at(TokenKind::KwYield) && !at(TokenKind::Star)) {
    fail_unexpected();
  }
  Expr* e = at(TokenKind::KwYield) ? parse_yield() : parse_star_expressions();

  // An unparenthesized walrus may only follow a plain name. `a.b := 1` fails with "cannot use
  // assignment expressions with attribute".
  if (at(TokenKind::ColonEqual) && !e->is<Name>()) {
    fail("cannot use assignment expressions with " + describe(e), e->range);
  }
  // A name `print` or `exec` directly followed by more expression is reported as a call missing
  // its parentheses. The error range runs from the name to the end of the argument, so `print
  // "hi"` covers both.
  if (const auto* name = e->as<Name>(); name != nullptr &&
                                        (name->id.id == "print" || name->id.id == "exec") &&
                                        (starts_expression() || at(TokenKind::Star))) {
    // Python 2's print and exec statements.
    Expr* argument = parse_star_expressions();
    fail("Missing parentheses in call to '" + std::string(name->id.id) + "'. Did you mean " +
             std::string(name->id.id) + "(...)?",
         {e->range.start, argument->range.end});
  }

  // Left sides that cannot be targets first go through check_mistaken_assignment for its specific
  // messages. Each `=` then validates the expression before it as a Store target. Example: `a = b
  // = 1` gives targets [a, b] and value 1.
  if (at(TokenKind::Equal)) {
    switch (e->kind) {
      case ExprKind::Name:
      case ExprKind::Attribute:
      case ExprKind::Subscript:
      case ExprKind::Starred:
      case ExprKind::List:
      case ExprKind::Tuple:
        break;
      default:
        check_mistaken_assignment(first, e);
    }
    auto mark = exprs_.size();
    while (accept(TokenKind::Equal)) {
      if (e->is<Yield>() || e->is<YieldFrom>()) {
        fail("assignment to yield expression not possible", e->range);
      }
      check_target(e, ExprContext::Store, true);
      exprs_.push_back(e);
      e = at(TokenKind::KwYield) ? parse_yield() : parse_star_expressions();
    }
    ExprSeq targets = finish(exprs_, mark);
    auto* n = node<Assign>(range_from(first));
    n->targets = targets;
    n->value = e;
    return n;
  }

  // An annotated assignment needs a name, attribute or subscript target. Each wrong shape gets its
  // own message, such as the tuple and list cases.
  if (at(TokenKind::Colon)) {
    bool valid_target = e->is<Name>() || e->is<Attribute>() || e->is<Subscript>();
    if (!valid_target) {
      // CPython names a bad annotation target only when an annotation follows.
      ++pos_;
      bool annotation = starts_expression();
      --pos_;
      if (!annotation) {
        fail_unexpected();
      }
    }
    if (const auto* tuple = e->as<Tuple>()) {
      // CPython points at the first element of an unparenthesized tuple.
      Range range = tuple->parenthesized || tuple->elts.empty() ? e->range : tuple->elts[0]->range;
      fail("only single target (not tuple) can be annotated", range);
    }
    if (e->is<List>()) {
      fail("only single target (not list) can be annotated", e->range);
    }
    if (!e->is<Name>() && !e->is<Attribute>() && !e->is<Subscript>()) {
      fail("illegal target for annotation", e->range);
    }
    set_context(e, ExprContext::Store);
    ++pos_;
    Expr* annotation = parse_expression();
    Expr* value = accept(TokenKind::Equal) ? parse_annotated_rhs() : nullptr;
    auto* n = node<AnnAssign>(range_from(first));
    n->target = e;
    n->annotation = annotation;
    n->value = value;
    // simple is 1 only for a name target whose statement does not start with `(`. `x: int` gives
    // 1, while `(x): int` gives 0.
    n->simple = e->is<Name>() && tokens_[first].kind != TokenKind::LPar;
    return n;
  }

  Operator op{};
  if (augmented_operator(kind(), op)) {
    // Augmented assignment takes exactly one plain target. `a, b += 1` fails with "'tuple' is an
    // illegal expression for augmented assignment".
    if (!e->is<Name>() && !e->is<Attribute>() && !e->is<Subscript>()) {
      fail("'" + describe(e) + "' is an illegal expression for augmented assignment", e->range);
    }
    set_context(e, ExprContext::Store);
    ++pos_;
    Expr* value = parse_annotated_rhs();
    auto* n = node<AugAssign>(range_from(first));
    n->target = e;
    n->op = op;
    n->value = value;
    return n;
  }

  // An unparenthesized tuple followed directly by another expression, as in `a, b c`, has a
  // missing comma. scan_tuple_runs may raise a more specific error before the generic failure at
  // the unexpected token.
  if (const auto* tuple = e->as<Tuple>();
      tuple != nullptr && !tuple->parenthesized && (starts_expression() || at(TokenKind::Star))) {
    scan_tuple_runs(*tuple);
  }
  auto* n = node<ExprStmt>(range_from(first));
  n->value = e;
  return n;
}

void Parser::scan_tuple_runs(const Tuple& tuple) {
  // `a, b c = d` fails where `c` stands. CPython's rule for an annotated tuple (`a, b: int`)
  // then reads on: run after run of comma-separated items with nothing between runs, each
  // item with the rules for a mistaken `=`, and a `:` with an annotation after the last.
  // A message from those rules is the error; a missing comma or a plain failure is not.
  const std::size_t saved = pos_;
  const std::size_t saved_furthest = furthest_;
  const bool saved_mode = probing_comma_;
  const auto saved_error = error_;
  // Position, furthest_, the probing mode, the current error, the scratch stacks and the arena are
  // all saved. This lets the probe leave no trace unless it throws a specific message or finds an
  // annotation.
  const ScratchMarks scratch = scratch_marks();
  const Arena::Mark arena_mark = arena_.mark();
  bool annotated = false;
  try {
    while (starts_expression() || at(TokenKind::Star)) {
      parse_star_named_expression();
      while (accept(TokenKind::Comma) && (starts_expression() || at(TokenKind::Star))) {
        parse_star_named_expression();
      }
    }
    if (accept(TokenKind::Colon) && starts_expression()) {
      parse_expression();
      annotated = true;
    }
  } catch (const ParseFailure&) {
    // Only the generic messages are swallowed, and the saved error is restored. Any other message,
    // such as one from the mistaken `=` rules, propagates as this statement's error.
    const std::string& message = error_->message;
    if (message != "invalid syntax" && message != "unexpected EOF while parsing" &&
        message != "unexpected indent" && !message.starts_with("invalid syntax. Perhaps")) {
      throw;
    }
    error_ = saved_error;
  }
  end_probe(saved_furthest);
  pos_ = saved;
  probing_comma_ = saved_mode;
  restore_scratch(scratch);
  arena_.rewind(arena_mark);
  // The annotation error is raised only after every piece of state has been restored. It is placed
  // on the tuple's first element.
  if (annotated) {
    fail("only single target (not tuple) can be annotated", tuple.elts[0]->range);
  }
}

// Requires `:`, then either Newline plus an indented block, or the rest of the line as simple
// statements. The keyword argument is the token index whose line number appears in the
// missing-indent message.
auto Parser::parse_block(const char* what, std::size_t keyword) -> StmtSeq {
  if (!accept(TokenKind::Colon)) {
    // `else`, `try`, `finally` and `def` insist on their colon; the other statements name
    // it only when the line ends where it should have been.
    std::string_view heading(what);
    bool forced = heading == "'else' statement" || heading == "'try' statement" ||
                  heading == "'finally' statement" || heading == "function definition";
    if (forced || at(TokenKind::Newline)) {
      fail_here("expected ':'");
    }
    fail_unexpected();
  }
  if (accept(TokenKind::Newline)) {
    if (!accept(TokenKind::Indent)) {
      std::string message = "expected an indented block after ";
      message += what;
      message += " on line ";
      message += std::to_string(line_of(tokens_[keyword].start));
      fail(std::move(message), {tok().start, tok().end == tok().start ? tok().start : tok().end});
    }
    StmtSeq body = parse_statements_until(TokenKind::Dedent);
    // Steps over the Dedent at which parse_statements_until stopped.
    ++pos_;
    return body;
  }
  // A one-line body such as `if x: pass` is parsed as a simple-statement line. A line that ends
  // the file or starts an indent fails instead.
  if (at(TokenKind::EndMarker) || at(TokenKind::Indent)) {
    fail_unexpected();
  }
  auto mark = stmts_.size();
  parse_simple_statements(stmts_);
  return finish(stmts_, mark);
}

auto Parser::parse_if(bool is_elif) -> Stmt* {
  // An `elif` chain is a chain of nested `If` nodes, built in a loop: real code has chains
  // of thousands of branches, and recursing per branch would exhaust the native stack.
  If* head = nullptr;
  If* previous = nullptr;
  while (true) {
    std::size_t first = pos_;
    ++pos_;
    Expr* test = parse_named_expression();
    StmtSeq body = parse_block(is_elif ? "'elif' statement" : "'if' statement", first);
    // The end is left at 0 here and filled in by the loop after the whole chain has been parsed.
    auto* n = node<If>({tokens_[first].start, 0});
    n->is_elif = is_elif;
    n->test = test;
    n->body = body;
    if (previous != nullptr) {
      Stmt* as_stmt = n;
      // Each `elif` node becomes the single statement in the previous node's orelse.
      previous->orelse = StmtSeq(arena_.copy(&as_stmt, 1), 1);
    } else {
      head = n;
    }
    previous = n;
    if (!at(TokenKind::KwElif)) {
      break;
    }
    is_elif = true;
  }
  if (at(TokenKind::KwElse)) {
    std::size_t else_token = pos_++;
    previous->orelse = parse_block("'else' statement", else_token);
  }
  // Every `If` of the chain ends where its last branch does.
  std::uint32_t end = significant_end();
  // Walks from head through each orelse[0] down to the last node, previous, and gives every node
  // the same end.
  for (If* n = head;; n = static_cast<If*>(n->orelse[0])) {
    n->range.end = end;
    if (n == previous) {
      break;
    }
  }
  return head;
}

auto Parser::parse_while() -> Stmt* {
  std::size_t first = pos_;
  ++pos_;
  Expr* test = parse_named_expression();
  StmtSeq body = parse_block("'while' statement", first);
  StmtSeq orelse;
  if (at(TokenKind::KwElse)) {
    std::size_t else_token = pos_++;
    orelse = parse_block("'else' statement", else_token);
  }
  auto* n = node<While>({tokens_[first].start, significant_end()});
  n->test = test;
  n->body = body;
  n->orelse = orelse;
  return n;
}

// first is the index of `async` or `for` and sets the node's start. keyword is always the `for`
// token and is used in messages.
auto Parser::parse_for(std::size_t first, bool is_async) -> Stmt* {
  std::size_t keyword = pos_;
  ++pos_;
  // `for` targets are validated as Store targets before `in` is required, so `for f() in x:` fails
  // at the target.
  Expr* target = parse_star_targets();
  if (!accept(TokenKind::KwIn)) {
    fail_unexpected();
  }
  Expr* iter = parse_star_expressions();
  StmtSeq body = parse_block("'for' statement", keyword);
  StmtSeq orelse;
  if (at(TokenKind::KwElse)) {
    std::size_t else_token = pos_++;
    orelse = parse_block("'else' statement", else_token);
  }
  auto* n = node<For>({tokens_[first].start, significant_end()});
  n->is_async = is_async;
  n->target = target;
  n->iter = iter;
  n->body = body;
  n->orelse = orelse;
  return n;
}

// The target after `as` is parsed with parse_bitor and may be starred. It must be followed by `,`
// or `:`, or by `)` inside parentheses. check_target then rejects non-targets, so `with a as f():`
// fails with "cannot assign to function call".
auto Parser::parse_with_item(bool in_parens) -> WithItem* {
  Expr* context = parse_expression();
  Expr* vars = nullptr;
  if (accept(TokenKind::KwAs)) {
    std::size_t target_first = pos_;
    if (at(TokenKind::Star)) {
      ++pos_;
      Expr* value = parse_bitor();
      auto* starred = node<Starred>(range_from(target_first));
      starred->value = value;
      vars = starred;
    } else {
      vars = parse_bitor();
    }
    if (!(at(TokenKind::Comma) || at(TokenKind::Colon) || (in_parens && at(TokenKind::RPar)))) {
      fail_unexpected();
    }
    check_target(vars, ExprContext::Store, true);
  }
  auto* item = arena_.make<WithItem>();
  item->context_expr = context;
  item->optional_vars = vars;
  return item;
}

// The parenthesized item list is tried first. It is accepted only when it has at least one item
// and `)` is followed by `:`. Otherwise every scratch stack and the arena are rolled back, and the
// line is reparsed as unparenthesized items. `with (a) + b:` therefore fails the first attempt and
// parses `(a) + b` as an expression.
auto Parser::parse_with(std::size_t first, bool is_async) -> Stmt* {
  std::size_t keyword = pos_;
  ++pos_;
  auto mark = with_items_.size();
  bool done = false;
  if (at(TokenKind::LPar)) {
    // `with (a as b, c):` or an expression that starts with a parenthesis; try the first.
    std::size_t saved = pos_;
    auto exprs_mark = exprs_.size();
    auto keywords_mark = keywords_.size();
    auto comprehensions_mark = comprehensions_.size();
    auto identifiers_mark = identifiers_.size();
    auto cmp_mark = cmp_ops_.size();
    auto parts_mark = string_parts_.size();
    auto args_mark = args_.size();
    const Arena::Mark arena_mark = arena_.mark();
    try {
      ++pos_;
      do {
        if (at(TokenKind::RPar)) {
          break;
        }
        with_items_.push_back(parse_with_item(true));
      } while (accept(TokenKind::Comma));
      if (with_items_.size() > mark && accept(TokenKind::RPar) && at(TokenKind::Colon)) {
        done = true;
      }
    } catch (const ParseFailure&) {
      error_.reset();
    }
    if (!done) {
      // furthest_ is raised to the probe's reach before rewinding, so the probe's progress still
      // counts toward error placement.
      furthest_ = std::max(furthest_, pos_);
      pos_ = saved;
      with_items_.resize(mark);
      exprs_.resize(exprs_mark);
      keywords_.resize(keywords_mark);
      comprehensions_.resize(comprehensions_mark);
      identifiers_.resize(identifiers_mark);
      cmp_ops_.resize(cmp_mark);
      string_parts_.resize(parts_mark);
      args_.resize(args_mark);
      arena_.rewind(arena_mark);
    }
  }
  if (!done) {
    do {
      with_items_.push_back(parse_with_item(false));
    } while (accept(TokenKind::Comma));
  }
  Seq<WithItem*> items = finish(with_items_, mark);
  StmtSeq body = parse_block("'with' statement", keyword);
  auto* n = node<With>({tokens_[first].start, significant_end()});
  n->is_async = is_async;
  n->items = items;
  n->body = body;
  return n;
}

auto Parser::parse_try() -> Stmt* {
  std::size_t first = pos_;
  ++pos_;
  StmtSeq body = parse_block("'try' statement", first);
  auto mark = handlers_.size();
  int star_state = 0;  // 0 none yet, 1 plain, 2 star
  while (at(TokenKind::KwExcept)) {
    std::size_t handler_first = pos_;
    ++pos_;
    bool star = accept(TokenKind::Star);
    int state = star ? 2 : 1;
    // Mixing `except` and `except*` fails at the first handler whose kind differs, with a range
    // from its keyword.
    if (star_state != 0 && star_state != state) {
      fail("cannot have both 'except' and 'except*' on the same 'try'", range_from(handler_first));
    }
    star_state = state;
    Expr* type = nullptr;
    Identifier name;
    if (!at(TokenKind::Colon)) {
      std::size_t type_first = pos_;
      type = parse_expression();
      // `except A, B:` builds an unparenthesized Tuple. Adding `as` fails, and the error range
      // covers the types and the consumed name.
      if (at(TokenKind::Comma)) {
        ExprSeq elts = comma_list(
            exprs_, type, [this] { return !at(TokenKind::Colon) && !at(TokenKind::KwAs); },
            [this] { return parse_expression(); });
        auto* tuple = node<Tuple>(range_from(type_first));
        tuple->elts = elts;
        type = tuple;
        if (accept(TokenKind::KwAs)) {
          accept(TokenKind::Name);
          fail("multiple exception types must be parenthesized when using 'as'",
               range_from(type_first));
        }
      }
      if (accept(TokenKind::KwAs)) {
        name = expect_name("invalid syntax");
      }
    } else if (star) {
      fail_here("expected one or more exception types");
    }
    StmtSeq handler_body =
        parse_block(star ? "'except*' statement" : "'except' statement", handler_first);
    auto* handler = arena_.make<ExceptHandler>();
    handler->range = {tokens_[handler_first].start, significant_end()};
    handler->type = type;
    handler->name = name;
    handler->body = handler_body;
    handlers_.push_back(handler);
  }
  Seq<ExceptHandler*> handlers = finish(handlers_, mark);
  StmtSeq orelse;
  StmtSeq finalbody;
  // `else` is only taken after at least one handler. In `try: ... else:` the `else` is left
  // unconsumed, and the check below fails with "expected 'except' or 'finally' block".
  if (!handlers.empty() && at(TokenKind::KwElse)) {
    std::size_t else_token = pos_++;
    orelse = parse_block("'else' statement", else_token);
  }
  if (at(TokenKind::KwFinally)) {
    std::size_t finally_token = pos_++;
    finalbody = parse_block("'finally' statement", finally_token);
  }
  if (handlers.empty() && finalbody.empty()) {
    fail_here("expected 'except' or 'finally' block");
  }
  auto* n = node<Try>({tokens_[first].start, significant_end()});
  n->is_star = star_state == 2;
  n->body = body;
  n->handlers = handlers;
  n->orelse = orelse;
  n->finalbody = finalbody;
  return n;
}

// Each decorator is `@expr` ending its line. first is taken after the decorators, so the
// definition's range starts at `def`, `class` or `async`, not at `@`.
auto Parser::parse_decorated() -> Stmt* {
  auto mark = exprs_.size();
  while (accept(TokenKind::At)) {
    exprs_.push_back(parse_named_expression());
    if (!accept(TokenKind::Newline)) {
      fail_unexpected();
    }
  }
  ExprSeq decorators = finish(exprs_, mark);
  std::size_t first = pos_;
  if (at(TokenKind::KwDef)) {
    return parse_function(first, false, decorators);
  }
  if (at(TokenKind::KwClass)) {
    return parse_class(first, decorators);
  }
  if (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwDef) {
    ++pos_;
    return parse_function(first, true, decorators);
  }
  fail_unexpected();
}

auto Parser::parse_function(std::size_t first, bool is_async, ExprSeq decorators) -> Stmt* {
  std::size_t keyword = pos_;
  ++pos_;  // def
  Identifier name = expect_name("invalid syntax");
  Seq<TypeParam*> type_params;
  if (at(TokenKind::LSqb)) {
    type_params = parse_type_params();
  }
  if (!accept(TokenKind::LPar)) {
    fail_here("expected '('");
  }
  // The parameter list is parsed up to `)`, which is then required explicitly.
  Arguments* args = parse_parameters(TokenKind::RPar, false);
  if (!accept(TokenKind::RPar)) {
    fail_unexpected();
  }
  Expr* returns = nullptr;
  if (at(TokenKind::RArrow)) {
    // Without a return annotation, the `->` stands where the colon is required.
    if (++pos_, !starts_expression()) {
      --pos_;
      fail_here("expected ':'");
    }
    returns = parse_expression();
  }
  StmtSeq body = parse_block("function definition", keyword);
  auto* n = node<FunctionDef>({tokens_[first].start, significant_end()});
  n->is_async = is_async;
  n->name = name;
  n->args = args;
  n->body = body;
  n->decorator_list = decorators;
  n->returns = returns;
  n->type_params = type_params;
  return n;
}

auto Parser::parse_class(std::size_t first, ExprSeq decorators) -> Stmt* {
  ++pos_;  // class
  Identifier name = expect_name("invalid syntax");
  Seq<TypeParam*> type_params;
  if (at(TokenKind::LSqb)) {
    type_params = parse_type_params();
  }
  ExprSeq bases;
  Seq<Keyword*> keywords;
  if (at(TokenKind::LPar)) {
    std::uint32_t open = tok().start;
    // Bases are parsed by reusing the call parser with a null callee, then taking its positional
    // and keyword arguments.
    auto* call = static_cast<Call*>(parse_call(nullptr, pos_));
    bases = call->args;
    keywords = call->keywords;
    // A bare generator expression is an argument of a call, never a class base.
    if (bases.size() == 1 && bases[0]->is<GeneratorExp>() && bases[0]->range.start == open) {
      // CPython points at the `for` after the element.
      std::uint32_t after = static_cast<const GeneratorExp*>(bases[0])->elt->range.end;
      // Scans back from the current token to the earliest token that starts at or after the
      // generator element's end.
      std::size_t k = pos_;
      while (k > 0 && tokens_[k - 1].start >= after) {
        --k;
      }
      fail("invalid syntax", {tokens_[k].start, tokens_[k].end});
    }
  }
  StmtSeq body = parse_block("class definition", first);
  auto* n = node<ClassDef>({tokens_[first].start, significant_end()});
  n->name = name;
  n->bases = bases;
  n->keywords = keywords;
  n->body = body;
  n->decorator_list = decorators;
  n->type_params = type_params;
  return n;
}

// Without a dot, the name is returned as is. Otherwise text is the raw source span and id is the
// parts joined by single dots. For `a . b`, text is "a . b" and id is "a.b". id is copied into the
// arena only when the two differ.
auto Parser::parse_dotted_name() -> Identifier {
  std::size_t first = pos_;
  Identifier id = expect_name("invalid syntax");
  if (!at(TokenKind::Dot)) {
    return id;
  }
  std::string joined(id.id);
  while (accept(TokenKind::Dot)) {
    Identifier part = expect_name("invalid syntax");
    joined += '.';
    joined += part.id;
  }
  Range range = range_from(first);
  id.text = source_.substr(range.start, range.end - range.start);
  id.id = joined == id.text ? id.text : arena_.copy_string(joined);
  id.range = range;
  return id;
}

// Each alias is a dotted name with an optional `as name`. A line with nothing after `import` fails
// with a specific message.
auto Parser::parse_import() -> Stmt* {
  std::size_t first = pos_;
  ++pos_;
  auto mark = aliases_.size();
  if (at(TokenKind::Newline)) {
    fail_here("Expected one or more names after 'import'");
  }
  do {
    std::size_t alias_first = pos_;
    auto* alias = arena_.make<Alias>();
    alias->name = parse_dotted_name();
    if (accept(TokenKind::KwAs)) {
      check_import_target();
      alias->asname = expect_name("invalid syntax");
    }
    alias->range = range_from(alias_first);
    aliases_.push_back(alias);
  } while (accept(TokenKind::Comma));
  auto* n = node<Import>(range_from(first));
  n->names = finish(aliases_, mark);
  return n;
}

auto Parser::parse_from_import() -> Stmt* {
  std::size_t first = pos_;
  ++pos_;
  std::uint32_t level = 0;
  // `.` adds 1 and the `...` token adds 3 to the relative level, so `from ..x` has level 2 and
  // `from ... import y` has level 3.
  while (true) {
    if (accept(TokenKind::Dot)) {
      level += 1;
    } else if (accept(TokenKind::Ellipsis)) {
      level += 3;
    } else {
      break;
    }
  }
  Identifier module;
  if (!at(TokenKind::KwImport)) {
    module = parse_dotted_name();
  } else if (level == 0) {
    fail_unexpected();
  }
  if (!accept(TokenKind::KwImport)) {
    fail_unexpected();
  }
  auto mark = aliases_.size();
  if (at(TokenKind::Newline)) {
    // The error range is zero-width, at the Newline.
    fail("Expected one or more names after 'import'", {tok().start, tok().start});
  }
  if (at(TokenKind::Star)) {
    auto* alias = arena_.make<Alias>();
    alias->name = identifier(tok());
    alias->range = {tok().start, tok().end};
    ++pos_;
    aliases_.push_back(alias);
  } else {
    bool parens = accept(TokenKind::LPar);
    do {
      // Inside parentheses, `)` after at least one alias ends the list, so a trailing comma is
      // accepted there. `from x import ()` still fails because no alias was read.
      if (parens && at(TokenKind::RPar) && aliases_.size() > mark) {
        break;
      }
      std::size_t alias_first = pos_;
      auto* alias = arena_.make<Alias>();
      alias->name = expect_name("invalid syntax");
      if (accept(TokenKind::KwAs)) {
        check_import_target();
        alias->asname = expect_name("invalid syntax");
      }
      alias->range = range_from(alias_first);
      aliases_.push_back(alias);
      // Outside parentheses, a comma that ends the line fails. The position first steps past the
      // comma so that the error points at the Newline.
      if (!parens && at(TokenKind::Comma) && kind_at(1) == TokenKind::Newline) {
        ++pos_;
        fail_here("trailing comma not allowed without surrounding parentheses");
      }
    } while (accept(TokenKind::Comma));
    if (parens && !accept(TokenKind::RPar)) {
      fail_unexpected();
    }
  }
  auto* n = node<ImportFrom>(range_from(first));
  n->module = module;
  n->names = finish(aliases_, mark);
  n->level = level;
  return n;
}

auto Parser::parse_type_alias() -> Stmt* {
  std::size_t first = pos_;
  ++pos_;  // type
  // The caller has checked that a name follows `type`, so this token becomes the Store-context
  // alias name.
  Name* name = name_expr(tok(), ExprContext::Store);
  ++pos_;
  Seq<TypeParam*> type_params;
  if (at(TokenKind::LSqb)) {
    type_params = parse_type_params();
  }
  if (!accept(TokenKind::Equal)) {
    fail_unexpected();
  }
  Expr* value = parse_expression();
  auto* n = node<TypeAlias>(range_from(first));
  n->name = name;
  n->type_params = type_params;
  n->value = value;
  return n;
}

// Parses `[T, *Ts, **P]`. A bound (`T: int`) is allowed only for plain type variables. A default
// follows `=`, and for a TypeVarTuple it may be a star expression. `[]` fails, while a trailing
// comma is accepted.
auto Parser::parse_type_params() -> Seq<TypeParam*> {
  std::size_t open = pos_;
  ++pos_;  // [
  if (at(TokenKind::RSqb)) {
    fail("Type parameter list cannot be empty", {tok().start, tok().start});
  }
  (void)open;
  auto mark = type_params_.size();
  do {
    if (at(TokenKind::RSqb)) {
      break;
    }
    std::size_t first = pos_;
    auto* param = arena_.make<TypeParam>();
    if (accept(TokenKind::Star)) {
      param->kind = TypeParam::TypeVarTuple;
    } else if (accept(TokenKind::DoubleStar)) {
      param->kind = TypeParam::ParamSpec;
    }
    param->name = expect_name("invalid syntax");
    if (at(TokenKind::Colon)) {
      std::size_t colon = pos_++;
      param->bound = parse_expression();
      if (param->kind != TypeParam::TypeVar) {
        // The error range runs from the colon to the end of the already parsed bound.
        fail(param->kind == TypeParam::TypeVarTuple ? "cannot use bound with TypeVarTuple"
                                                    : "cannot use bound with ParamSpec",
             range_from(colon));
      }
    }
    if (accept(TokenKind::Equal)) {
      param->default_value =
          param->kind == TypeParam::TypeVarTuple ? parse_star_expression() : parse_expression();
    }
    param->range = range_from(first);
    type_params_.push_back(param);
  } while (accept(TokenKind::Comma));
  if (!accept(TokenKind::RSqb)) {
    fail_unexpected();
  }
  return finish(type_params_, mark);
}

// Probes whether the line is a `match subject:` header. The subject is one or more comma-separated
// star-named expressions, followed by `:` and an immediate Newline. On any other outcome, the
// position, the scratch stacks and the arena are restored, and null is returned.
auto Parser::try_parse_match(std::optional<SyntaxError>& subject_error) -> Stmt* {
  std::size_t first = pos_;
  auto exprs_mark = exprs_.size();
  auto keywords_mark = keywords_.size();
  auto comprehensions_mark = comprehensions_.size();
  auto cmp_mark = cmp_ops_.size();
  auto parts_mark = string_parts_.size();
  auto args_mark = args_.size();
  const Arena::Mark arena_mark = arena_.mark();
  Expr* subject = nullptr;
  bool ok = false;
  try {
    ++pos_;
    std::size_t subject_first = pos_;
    if (starts_expression() || at(TokenKind::Star)) {
      Expr* head = parse_star_named_expression();
      if (at(TokenKind::Comma)) {
        ExprSeq elts = comma_list(
            exprs_, head, [this] { return !at(TokenKind::Colon); },
            [this] { return parse_star_named_expression(); });
        auto* tuple = node<Tuple>(range_from(subject_first));
        tuple->elts = elts;
        subject = tuple;
      } else {
        // A lone starred subject such as `match *x:` fails, while `match *x, y:` builds a Tuple.
        if (head->is<Starred>()) {
          fail("invalid syntax", head->range);
        }
        subject = head;
      }
      // The colon must end the line, so `match x: pass` on one line is not taken as a match
      // statement.
      ok = at(TokenKind::Colon) && kind_at(1) == TokenKind::Newline;
    }
  } catch (const ParseFailure&) {
    // Only an error ending in "instead of '='?" is kept for the caller. Every other failure simply
    // means the line is not a match header.
    if (error_->message.ends_with("instead of '='?")) {
      subject_error = std::move(error_);
    }
    error_.reset();
  }
  if (!ok) {
    furthest_ = std::max(furthest_, pos_);
    pos_ = first;
    exprs_.resize(exprs_mark);
    keywords_.resize(keywords_mark);
    comprehensions_.resize(comprehensions_mark);
    cmp_ops_.resize(cmp_mark);
    string_parts_.resize(parts_mark);
    args_.resize(args_mark);
    arena_.rewind(arena_mark);
    return nullptr;
  }
  // Steps over the `:` and Newline that were checked above. The body must then be an indented run
  // of one or more `case` clauses closed by a Dedent.
  pos_ += 2;  // : NEWLINE
  if (!accept(TokenKind::Indent)) {
    fail_here("expected an indented block after 'match' statement");
  }
  auto mark = cases_.size();
  while (at_soft("case")) {
    cases_.push_back(parse_match_case());
  }
  if (cases_.size() == mark) {
    fail_unexpected();
  }
  if (!accept(TokenKind::Dedent)) {
    fail_unexpected();
  }
  Seq<MatchCase*> cases = finish(cases_, mark);
  auto* n = node<Match>({tokens_[first].start, significant_end()});
  n->subject = subject;
  n->cases = cases;
  return n;
}

// ---- assignment targets

auto Parser::describe(const Expr* e) const -> std::string {
  // Maps a node kind to the noun used in target error messages. Constants are split by their type
  // into None, True, False, ellipsis or literal. Any kind without a case here falls back to
  // "expression".
  switch (e->kind) {
    case ExprKind::Attribute:
      return "attribute";
    case ExprKind::Subscript:
      return "subscript";
    case ExprKind::Starred:
      return "starred";
    case ExprKind::Name:
      return "name";
    case ExprKind::List:
      return "list";
    case ExprKind::Tuple:
      return "tuple";
    case ExprKind::Lambda:
      return "lambda";
    case ExprKind::Call:
      return "function call";
    case ExprKind::BoolOp:
    case ExprKind::BinOp:
    case ExprKind::UnaryOp:
      return "expression";
    case ExprKind::GeneratorExp:
      return "generator expression";
    case ExprKind::Yield:
    case ExprKind::YieldFrom:
      return "yield expression";
    case ExprKind::Await:
      return "await expression";
    case ExprKind::ListComp:
      return "list comprehension";
    case ExprKind::SetComp:
      return "set comprehension";
    case ExprKind::DictComp:
      return "dict comprehension";
    case ExprKind::Dict:
      return "dict literal";
    case ExprKind::Set:
      return "set display";
    case ExprKind::JoinedStr:
    case ExprKind::FormattedValue:
      return "f-string expression";
    case ExprKind::TemplateStr:
    case ExprKind::Interpolation:
      return "t-string expression";
    case ExprKind::Constant:
      switch (static_cast<const Constant*>(e)->type) {
        case Constant::None:
          return "None";
        case Constant::True:
          return "True";
        case Constant::False:
          return "False";
        case Constant::Ellipsis:
          return "ellipsis";
        default:
          return "literal";
      }
    case ExprKind::Compare:
      return "comparison";
    case ExprKind::IfExp:
      return "conditional expression";
    case ExprKind::NamedExpr:
      return "named expression";
    case ExprKind::Slice:
      return "slice";
  }
  return "expression";
}

// The import target after `as` is valid only as a name followed by `,`, `)`, `;` or Newline.
// `import a as b.c` ends up as "cannot use attribute as import target".
void Parser::check_import_target() {
  if (at(TokenKind::Name)) {
    switch (kind_at(1)) {
      case TokenKind::Comma:
      case TokenKind::RPar:
      case TokenKind::Semi:
      case TokenKind::Newline:
        return;
      default:
        break;
    }
  }
  fail_misused_target("import");
}

void Parser::fail_misused_target(const char* role) {
  // CPython reads what stands in place of the name as an expression and names its kind.
  std::size_t saved = pos_;
  std::size_t saved_furthest = furthest_;
  const Expr* e = nullptr;
  if (starts_expression()) {
    try {
      e = parse_expression();
    } catch (const ParseFailure&) {
      error_.reset();
    }
  }
  // The position and furthest_ are restored so that the probe leaves the parser where it was. If
  // nothing parsed as an expression, the generic unexpected-token error is raised instead.
  end_probe(saved_furthest);
  pos_ = saved;
  if (e == nullptr) {
    fail_unexpected();
  }
  fail("cannot use " + describe(e) + " as " + role + " target", e->range);
}

void Parser::fail_target(Expr* e, ExprContext ctx) {
  // The message is "cannot delete X" for Del context and "cannot assign to X" otherwise, where X
  // comes from describe.
  std::string message = ctx == ExprContext::Del ? "cannot delete " : "cannot assign to ";
  message += describe(e);
  fail(std::move(message), e->range);
}

namespace {

// Sets the context of `e` when it is one of the node types `Kinds` (those that have one).
template <class... Kinds>
void set_context_of(Expr* e, ExprContext ctx) {
  (void)((e->kind == Kinds::kKind ? (static_cast<Kinds*>(e)->ctx = ctx, true) : false) || ...);
}

}  // namespace

// Only names, attributes, subscripts, starred items, lists and tuples carry a context. Every other
// kind is left unchanged.
void Parser::set_context(Expr* e, ExprContext ctx) {
  set_context_of<Name, Attribute, Subscript, Starred, List, Tuple>(e, ctx);
}

// Validates a target recursively and sets its context. star_ok lets a Starred appear at this
// level, but its operand is checked with star_ok false, so `*(*a)` fails. Lists and tuples recheck
// each element with stars allowed, and Del context never accepts a Starred.
void Parser::check_target(Expr* e, ExprContext ctx, bool star_ok) {
  switch (e->kind) {
    case ExprKind::Name:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
      set_context(e, ctx);
      return;
    case ExprKind::Starred:
      if (!star_ok || ctx == ExprContext::Del) {
        fail_target(e, ctx);
      }
      set_context(e, ctx);
      check_target(static_cast<Starred*>(e)->value, ctx, false);
      return;
    case ExprKind::List:
    case ExprKind::Tuple: {
      set_context(e, ctx);
      ExprSeq elts = e->is<List>() ? static_cast<List*>(e)->elts : static_cast<Tuple*>(e)->elts;
      for (Expr* elt : elts) {
        check_target(elt, ctx, true);
      }
      return;
    }
    default:
      fail_target(e, ctx);
  }
}

// Items are bitwise-or expressions, optionally starred, separated by commas. Any comma makes the
// result a tuple, so `for x, in y:` binds a one-element tuple. The trailing-comma case is covered
// by the expression-start check.
auto Parser::parse_star_targets() -> Expr* {
  std::size_t first = pos_;
  auto mark = exprs_.size();
  bool tuple = false;
  while (true) {
    std::size_t item_first = pos_;
    if (accept(TokenKind::Star)) {
      Expr* value = parse_bitor();
      auto* starred = node<Starred>(range_from(item_first));
      starred->value = value;
      exprs_.push_back(starred);
    } else {
      exprs_.push_back(parse_bitor());
    }
    if (!at(TokenKind::Comma)) {
      break;
    }
    ++pos_;
    tuple = true;
    if (!starts_expression() && !at(TokenKind::Star)) {
      break;
    }
  }
  Expr* result = tuple_or_single(first, mark, tuple);
  check_target(result, ExprContext::Store, true);
  return result;
}

// Each target is checked separately in Del context, so `del *a` fails. A trailing comma is
// accepted, as in `del a, b,`.
auto Parser::parse_del_targets() -> ExprSeq {
  auto mark = exprs_.size();
  while (true) {
    std::size_t item = pos_;
    Expr* target = nullptr;
    if (accept(TokenKind::Star)) {
      Expr* value = parse_bitor();
      auto* starred = node<Starred>(range_from(item));
      starred->value = value;
      target = starred;
    } else {
      target = parse_bitor();
    }
    check_target(target, ExprContext::Del, false);
    exprs_.push_back(target);
    if (!accept(TokenKind::Comma)) {
      break;
    }
    if (!starts_expression()) {
      break;
    }
  }
  return finish(exprs_, mark);
}

}  // namespace zorvik::syntax::detail
