// Expressions: precedence levels, atoms, displays, calls, subscripts, comprehensions and
// parameter lists.
#include <algorithm>
#include <string>

#include "syntax/parser_impl.h"

namespace zorvik::syntax::detail {

// True when the current token can begin an expression. A lone `*` is not included; callers that
// allow starred items also check for Star themselves. The result decides whether an optional
// operand is read (a yield value, slice bounds) and whether a missing comma is suggested.
auto Parser::starts_expression() const -> bool {
  switch (kind()) {
    case TokenKind::Name:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart:
    case TokenKind::LPar:
    case TokenKind::LSqb:
    case TokenKind::LBrace:
    case TokenKind::Minus:
    case TokenKind::Plus:
    case TokenKind::Tilde:
    case TokenKind::KwNot:
    case TokenKind::KwLambda:
    case TokenKind::KwAwait:
    case TokenKind::KwNone:
    case TokenKind::KwTrue:
    case TokenKind::KwFalse:
    case TokenKind::Ellipsis:
      return true;
    default:
      return false;
  }
}

// Called from parse_expression when a finished expression is directly followed by the start of
// another. It probes the second expression from the current position and fails with the comma
// hint, over the range from the first expression's start to the probed end, only when the probe
// parses and its last token lies inside brackets.
void Parser::suggest_missing_comma(std::size_t first, const Expr* body) {
  // Inside brackets, an expression directly followed by another one is a missing comma,
  // unless the first is a soft keyword, a string prefix gone wrong (`kf"x"`) or Python 2's
  // `print x`. CPython reads the second expression at any depth, which decides how far it
  // read before its error.
  const Token& head = tokens_[first];
  if (head.kind == TokenKind::Name) {
    std::string_view word = text(head);
    if (word == "match" || word == "case" || word == "type" || word == "_" ||
        tokens_[first + 1].kind == TokenKind::String) {
      return;
    }
    if (const auto* name = body->as<Name>();
        name != nullptr && (name->id.id == "print" || name->id.id == "exec")) {
      return;
    }
  }
  // A name squeezed between two strings gets the "part of the string" error before the comma hint
  // is considered.
  fail_if_name_between_strings();
  const ProbeOutcome next = probe(ProbeKind::Expression, true);
  // The flag is cleared after the probe, whatever the probe left in it, so later reads in this
  // statement may suggest commas again.
  probing_comma_ = false;
  if (!next.parsed || level_of(next.end - 1) == 0) {
    return;
  }
  // The position moves to the end of the probed expression, so the error reflects how far the
  // second expression was read.
  pos_ = next.end;
  fail("invalid syntax. Perhaps you forgot a comma?", {body->range.start, next.range.end});
}

// After a generic "invalid syntax" inside an expression that began at `first`, this finds where a
// shorter valid expression ends. Trailing operators are dropped, or a bracket still open where
// reading stopped is cut off. Example: for `a +` failing at `}`, the end is the `+` token, so the
// expression is `a`. The result is kNoPosition when there is no such end.
auto Parser::dangling_operator_start(std::size_t first) const -> std::size_t {
  // Only a generic error, at the expression's own bracket level, past its first token.
  if (!error_ || error_->message != "invalid syntax") {
    return kNoPosition;
  }
  // Clamping keeps `end` inside the token array when pos_ has run past the last token.
  std::size_t end = std::min(pos_, tokens_.size() - 1);
  // A bracket still open where it failed holds the failure: the expression ends before it
  // (`f(a b.)` is `f`).
  std::size_t depth = 0;
  std::size_t open = kNoPosition;
  for (std::size_t i = first; i < end; ++i) {
    switch (tokens_[i].kind) {
      case TokenKind::LPar:
      case TokenKind::LSqb:
      case TokenKind::LBrace:
      case TokenKind::FStringStart:
      case TokenKind::TStringStart:
        if (depth++ == 0) {
          open = i;
        }
        break;
      case TokenKind::RPar:
      case TokenKind::RSqb:
      case TokenKind::RBrace:
      case TokenKind::FStringEnd:
      case TokenKind::TStringEnd:
        // A closing bracket, `lambda` or `if` at the starting depth means the failure is not a
        // dangling operator in this expression.
        if (depth == 0) {
          return kNoPosition;
        }
        --depth;
        break;
      case TokenKind::KwLambda:
      case TokenKind::KwIf:
        if (depth == 0) {
          return kNoPosition;
        }
        break;
      default:
        break;
    }
  }
  // When a bracket is still open, the expression ends at the outermost open bracket, and the
  // trailing-operator test below is waived.
  bool cut = depth > 0;
  if (cut) {
    end = open;
  }
  auto is_operator = [](TokenKind k) {
    switch (k) {
      case TokenKind::Dot:
      case TokenKind::Plus:
      case TokenKind::Minus:
      case TokenKind::Star:
      case TokenKind::Slash:
      case TokenKind::DoubleSlash:
      case TokenKind::Percent:
      case TokenKind::At:
      case TokenKind::DoubleStar:
      case TokenKind::LeftShift:
      case TokenKind::RightShift:
      case TokenKind::Amper:
      case TokenKind::VBar:
      case TokenKind::Circumflex:
      case TokenKind::Tilde:
      case TokenKind::Less:
      case TokenKind::Greater:
      case TokenKind::EqEqual:
      case TokenKind::NotEqual:
      case TokenKind::LessEqual:
      case TokenKind::GreaterEqual:
      case TokenKind::KwIs:
      case TokenKind::KwIn:
      case TokenKind::KwNot:
      case TokenKind::KwAnd:
      case TokenKind::KwOr:
      case TokenKind::KwAwait:
        return true;
      default:
        return false;
    }
  };
  // Without a cut, the last token read must be an operator; otherwise this is not the
  // dangling-operator case.
  if (end <= first || (!cut && !is_operator(tokens_[end - 1].kind))) {
    return kNoPosition;
  }
  while (end > first && is_operator(tokens_[end - 1].kind)) {
    --end;
  }
  return end > first ? end : kNoPosition;
}

// Fires only on one string (not a concatenation), then a name, then a string, all inside brackets.
// For example, `('a'x'b')` reports the `x`.
void Parser::fail_if_name_between_strings() {
  // `('a'x'b')`: a name between two strings inside brackets looks like a quote gone astray
  // (after one string; after a concatenation of them CPython suggests the comma).
  if (pos_ > 1 && tokens_[pos_ - 1].kind == TokenKind::String &&
      tokens_[pos_ - 2].kind != TokenKind::String && at(TokenKind::Name) &&
      tokens_[pos_ + 1].kind == TokenKind::String && level_of(pos_) > 0) {
    // (The look past the name is the error rule's, which moves no generic error.)
    fail("invalid syntax. Is this intended to be part of the string?", {tok().start, tok().end});
  }
}

// Accepts the closing token if it is next. Otherwise, when the last item is followed by something
// that starts another expression (not a string right after a name, a soft keyword, or `lambda`),
// it probes that expression and fails with the comma hint. Everything else falls to the generic
// unexpected-token error.
void Parser::expect_close(TokenKind close, const Expr* last) {
  if (accept(close)) {
    return;
  }
  // Two expressions side by side inside brackets: CPython suggests the missing comma.
  const auto* name = last != nullptr ? last->as<Name>() : nullptr;
  bool soft_keyword = name != nullptr && (name->id.text == "match" || name->id.text == "case" ||
                                          name->id.text == "type" || name->id.text == "_");
  if (last != nullptr && starts_expression() && !(name != nullptr && at(TokenKind::String)) &&
      !soft_keyword && !at(TokenKind::KwLambda)) {
    fail_if_name_between_strings();
    const ProbeOutcome next = probe(ProbeKind::Expression, probing_comma_);
    if (next.parsed) {
      pos_ = next.end;
      fail("invalid syntax. Perhaps you forgot a comma?", {last->range.start, next.range.end});
    }
  }
  fail_unexpected();
}

// One expression is returned unchanged. With a comma it becomes a Tuple starting at the first
// token, with `parenthesized` unset. Elements continue while one can start, so a trailing comma
// (`a, b,`) is accepted.
auto Parser::parse_star_expressions() -> Expr* {
  std::size_t first = pos_;
  Expr* e = parse_star_expression();
  if (!at(TokenKind::Comma)) {
    return e;
  }
  ExprSeq elts = comma_list(
      exprs_, e, [this] { return starts_expression() || at(TokenKind::Star); },
      [this] { return parse_star_expression(); });
  auto* t = node<Tuple>(range_from(first));
  t->elts = elts;
  return t;
}

// The starred operand is read at the `|` level, so in `*a or b` the Starred holds only `a`.
auto Parser::parse_star_expression() -> Expr* {
  if (at(TokenKind::Star)) {
    std::size_t first = pos_++;
    Expr* value = parse_bitor();
    auto* n = node<Starred>(range_from(first));
    n->value = value;
    return n;
  }
  return parse_expression();
}

auto Parser::parse_star_named_expression() -> Expr* {
  if (at(TokenKind::Star)) {
    std::size_t first = pos_++;
    // Inside brackets, a `*` with nothing that can start an expression after it gets its own
    // message. At bracket level 0 it is left to parse_bitor's error.
    if (!starts_expression() && level_of(first) > 0) {
      fail_here("Invalid star expression");
    }
    Expr* value = parse_bitor();
    auto* n = node<Starred>(range_from(first));
    n->value = value;
    return n;
  }
  return parse_named_expression();
}

// A walrus is recognised only when a bare name is directly followed by `:=`. Any other expression
// followed by `:=` fails with "cannot use assignment expressions with …". `equals_hint` is false
// for call arguments, where `=` has its own errors.
auto Parser::parse_named_expression(bool equals_hint) -> Expr* {
  if (at(TokenKind::Name) && kind_at(1) == TokenKind::ColonEqual) {
    std::size_t first = pos_;
    Name* target = name_expr(tok(), ExprContext::Store);
    pos_ += 2;
    Expr* value = parse_expression();
    auto* n = node<NamedExpr>(range_from(first));
    n->target = target;
    n->value = value;
    return n;
  }
  std::size_t first = pos_;
  Expr* e = parse_expression();
  if (at(TokenKind::ColonEqual)) {
    fail("cannot use assignment expressions with " + describe(e), e->range);
  }
  if (at(TokenKind::Equal) && equals_hint) {
    check_mistaken_assignment(first, e);
  }
  return e;
}

void Parser::check_mistaken_assignment(std::size_t first, const Expr* e) {
  // CPython's hint for `=` where `==` (or `:=`) was meant: the target is a name, or an
  // operand-level expression that is not a display or a bare True, None or False, and
  // the value is an operand not followed by another `=` or `:=`.
  bool name = e->is<Name>() && pos_ == first + 1;
  if (!name) {
    switch (e->kind) {
      case ExprKind::BoolOp:
      case ExprKind::Compare:
      case ExprKind::IfExp:
      case ExprKind::Lambda:
      case ExprKind::NamedExpr:
      case ExprKind::Starred:
      case ExprKind::Yield:
      case ExprKind::YieldFrom:
        return;
      case ExprKind::UnaryOp:
        if (static_cast<const UnaryOp*>(e)->op == UnaryOperator::Not) {
          return;
        }
        break;
      default:
        break;
    }
    TokenKind head = tokens_[first].kind;
    if (head == TokenKind::KwTrue || head == TokenKind::KwFalse || head == TokenKind::KwNone) {
      return;
    }
    // A display at the start: a list, a tuple or a generator expression.
    const Expr* leftmost = e;
    // Walks down to the leftmost operand through left operands, callees, attribute bases and
    // subscript bases. For example, `[a].x = 1` reaches the List that starts at the first token,
    // so no hint is given.
    for (;;) {
      if (const auto* b = leftmost->as<BinOp>()) {
        leftmost = b->left;
      } else if (const auto* c = leftmost->as<Call>()) {
        leftmost = c->func;
      } else if (const auto* a = leftmost->as<Attribute>()) {
        leftmost = a->value;
      } else if (const auto* sub = leftmost->as<Subscript>()) {
        leftmost = sub->value;
      } else {
        break;
      }
    }
    if (leftmost->range.start == tokens_[first].start &&
        (leftmost->is<List>() || leftmost->is<GeneratorExp>() ||
         (leftmost->is<Tuple>() && head == TokenKind::LPar))) {
      return;
    }
  }
  // Reads the value after `=` as a probe and then restores pos_, so this check consumes nothing.
  // The `++pos_` skips the `=` itself.
  std::size_t saved = pos_;
  ++pos_;
  const ProbeOutcome value = probe(ProbeKind::Bitor, true);
  // Whatever mode it was read in, what follows is read with the comma rule.
  probing_comma_ = false;
  pos_ = saved;
  // No hint when the value cannot be read or is followed by another `=` or `:=`.
  if (!value.parsed || tokens_[value.end].kind == TokenKind::Equal ||
      tokens_[value.end].kind == TokenKind::ColonEqual) {
    return;
  }
  if (name) {
    fail("invalid syntax. Maybe you meant '==' or ':=' instead of '='?",
         {e->range.start, value.range.end});
  }
  fail("cannot assign to " + describe(e) + " here. Maybe you meant '==' instead of '='?", e->range);
}

auto Parser::parse_annotated_rhs() -> Expr* {
  return at(TokenKind::KwYield) ? parse_yield() : parse_star_expressions();
}

// Fast path: a name, number or single string token followed by a delimiter is an atom. It is built
// without any operator level or the depth guard. A string followed by another string does not
// qualify, so implicit concatenation takes the full path.
auto Parser::parse_expression() -> Expr* {
  // Most expressions are a lone name, number or string before a delimiter: no operator
  // level can apply, so go straight to the atom.
  if (at(TokenKind::Name) || at(TokenKind::Number) || at(TokenKind::String)) {
    switch (kind_at(1)) {
      case TokenKind::Comma:
      case TokenKind::RPar:
      case TokenKind::RSqb:
      case TokenKind::RBrace:
      case TokenKind::Newline:
      case TokenKind::Colon:
      case TokenKind::Equal:
      case TokenKind::Semi:
        return parse_atom();
      default:
        break;
    }
  }
  DepthGuard guard(*this);
  if (at(TokenKind::KwLambda)) {
    return parse_lambda();
  }
  std::size_t first = pos_;
  Expr* body = parse_disjunction();
  if (!at(TokenKind::KwIf)) {
    // No comma suggestion while probing for one, or for a dictionary key read without error rules
    // (plain_expression_at_).
    if (starts_expression() && !probing_comma_ && first != plain_expression_at_) {
      suggest_missing_comma(first, body);
    }
    return body;
  }
  std::size_t if_token = pos_++;
  Expr* test = nullptr;
  // For such a key, `a if b` without a following `else` is not a conditional. The failure or
  // incomplete test is discarded and pos_ returns to the `if`, leaving the key as `a` for the
  // caller to judge.
  if (first == plain_expression_at_) {
    try {
      test = parse_disjunction();
    } catch (const ParseFailure&) {
      error_.reset();
    }
    if (test == nullptr || !at(TokenKind::KwElse)) {
      pos_ = if_token;
      return body;
    }
  } else {
    test = parse_disjunction();
  }
  if (!accept(TokenKind::KwElse)) {
    // `x if y:` reports the colon as an unexpected token rather than a missing `else`.
    if (at(TokenKind::Colon)) {
      fail_unexpected();
    }
    fail("expected 'else' after 'if' expression", range_from(first));
  }
  // The else branch is a full expression, so `a if b else c if d else e` nests to the right.
  Expr* orelse = parse_expression();
  auto* n = node<IfExp>(range_from(first));
  n->test = test;
  n->body = body;
  n->orelse = orelse;
  return n;
}

// `yield from` requires an expression. A bare `yield` has a null value, and `yield a, b` holds a
// Tuple.
auto Parser::parse_yield() -> Expr* {
  std::size_t first = pos_++;
  if (accept(TokenKind::KwFrom)) {
    Expr* value = parse_expression();
    auto* n = node<YieldFrom>(range_from(first));
    n->value = value;
    return n;
  }
  Expr* value = nullptr;
  if (starts_expression() || at(TokenKind::Star)) {
    value = parse_star_expressions();
  }
  auto* n = node<Yield>(range_from(first));
  n->value = value;
  return n;
}

auto Parser::parse_lambda() -> Expr* {
  std::size_t first = pos_++;
  // Lambda parameters end at the colon, and `true` turns off annotations.
  Arguments* args = parse_parameters(TokenKind::Colon, true);
  if (!accept(TokenKind::Colon)) {
    fail_unexpected();
  }
  Expr* body = parse_expression();
  auto* n = node<Lambda>(range_from(first));
  n->args = args;
  n->body = body;
  return n;
}

auto Parser::parse_disjunction() -> Expr* { return parse_bool_op(BoolOperator::Or); }

auto Parser::parse_conjunction() -> Expr* { return parse_bool_op(BoolOperator::And); }

// `a or b or c`, whose operands are `a and b`, whose operands are inversions.
auto Parser::parse_bool_op(BoolOperator op) -> Expr* {
  const TokenKind keyword = op == BoolOperator::Or ? TokenKind::KwOr : TokenKind::KwAnd;
  const auto operand = [this, op] {
    return op == BoolOperator::Or ? parse_conjunction() : parse_inversion();
  };
  std::size_t first = pos_;
  Expr* e = operand();
  if (!at(keyword)) {
    return e;
  }
  ExprSeq values = separated(exprs_, e, keyword, operand);
  auto* n = node<BoolOp>(range_from(first));
  n->op = op;
  n->values = values;
  return n;
}

auto Parser::parse_inversion() -> Expr* {
  if (!at(TokenKind::KwNot)) {
    return parse_comparison();
  }
  // Each `not` adds one UnaryOp, so `not not x` is two nested nodes.
  DepthGuard guard(*this);
  std::size_t first = pos_++;
  Expr* operand = parse_inversion();
  auto* n = node<UnaryOp>(range_from(first));
  n->op = UnaryOperator::Not;
  n->operand = operand;
  return n;
}

// A chain of comparisons becomes one Compare. For example, `a < b == c` gives left a, ops [Lt, Eq]
// and comparators [b, c]. Operators and operands are pushed onto the shared scratch stacks above
// the marks taken here, and finish turns those entries into the node's sequences.
auto Parser::parse_comparison() -> Expr* {
  std::size_t first = pos_;
  Expr* left = parse_bitor();
  auto ops_mark = cmp_ops_.size();
  auto mark = exprs_.size();
  while (true) {
    CmpOperator op{};
    switch (kind()) {
      case TokenKind::EqEqual:
        op = CmpOperator::Eq;
        break;
      case TokenKind::NotEqual:
        // `<>` is only Python under `from __future__ import barry_as_FLUFL`.
        if ((tok().flags & TokenFlagAltNotEqual) != 0) {
          fail_unexpected();
        }
        op = CmpOperator::NotEq;
        break;
      case TokenKind::Less:
        op = CmpOperator::Lt;
        break;
      case TokenKind::LessEqual:
        op = CmpOperator::LtE;
        break;
      case TokenKind::Greater:
        op = CmpOperator::Gt;
        break;
      case TokenKind::GreaterEqual:
        op = CmpOperator::GtE;
        break;
      case TokenKind::KwIn:
        op = CmpOperator::In;
        break;
      case TokenKind::KwIs:
        op = kind_at(1) == TokenKind::KwNot ? CmpOperator::IsNot : CmpOperator::Is;
        break;
      case TokenKind::KwNot:
        if (kind_at(1) != TokenKind::KwIn) {
          goto done;
        }
        op = CmpOperator::NotIn;
        break;
      default:
        goto done;
    }
    // `is not` and `not in` are two tokens each; a `not` not followed by `in` ends the chain.
    pos_ += (op == CmpOperator::IsNot || op == CmpOperator::NotIn) ? 2 : 1;
    cmp_ops_.push_back(op);
    exprs_.push_back(parse_bitor());
  }
done:
  if (cmp_ops_.size() == ops_mark) {
    return left;
  }
  auto* n = node<Compare>(range_from(first));
  n->left = left;
  n->ops = finish(cmp_ops_, ops_mark);
  n->comparators = finish(exprs_, mark);
  return n;
}

auto Parser::parse_bitor() -> Expr* { return parse_binary(1); }

namespace {

// Binding strength of a binary operator, loosest first; 0 for a token that is none.
auto binary_precedence(TokenKind kind, Operator& op) -> int {
  switch (kind) {
    case TokenKind::VBar:
      op = Operator::BitOr;
      return 1;
    case TokenKind::Circumflex:
      op = Operator::BitXor;
      return 2;
    case TokenKind::Amper:
      op = Operator::BitAnd;
      return 3;
    case TokenKind::LeftShift:
      op = Operator::LShift;
      return 4;
    case TokenKind::RightShift:
      op = Operator::RShift;
      return 4;
    case TokenKind::Plus:
      op = Operator::Add;
      return 5;
    case TokenKind::Minus:
      op = Operator::Sub;
      return 5;
    case TokenKind::Star:
      op = Operator::Mult;
      return 6;
    case TokenKind::Slash:
      op = Operator::Div;
      return 6;
    case TokenKind::DoubleSlash:
      op = Operator::FloorDiv;
      return 6;
    case TokenKind::Percent:
      op = Operator::Mod;
      return 6;
    case TokenKind::At:
      op = Operator::MatMult;
      return 6;
    default:
      return 0;
  }
}

}  // namespace

// Precedence climbing: one loop per level actually used, so `a + b + c` is a loop, and the
// recursion is bounded by the number of levels.
auto Parser::parse_binary(int min_level) -> Expr* {
  std::size_t first = pos_;
  Expr* left = parse_factor();
  Operator op{};
  int level = 0;
  while ((level = binary_precedence(kind(), op)) >= min_level && level > 0) {
    ++pos_;
    // `not` right after `+ - * / // % @` (levels 5 and 6) gets its own message. After `| ^ & <<
    // >>` it is left to the generic error.
    if (at(TokenKind::KwNot) && level >= 5) {  // after + - * / // % @
      fail("'not' after an operator must be parenthesized", {tok().start, tok().end});
    }
    Expr* right = parse_binary(level + 1);
    auto* n = node<BinOp>(range_from(first));
    n->left = left;
    n->op = op;
    n->right = right;
    left = n;
  }
  return left;
}

// Unary `+`, `-` and `~` bind looser than `**`, because the operand goes through parse_power: `-x
// ** 2` is `-(x ** 2)`.
auto Parser::parse_factor() -> Expr* {
  UnaryOperator op{};
  switch (kind()) {
    case TokenKind::Plus:
      op = UnaryOperator::UAdd;
      break;
    case TokenKind::Minus:
      op = UnaryOperator::USub;
      break;
    case TokenKind::Tilde:
      op = UnaryOperator::Invert;
      break;
    default:
      return parse_power();
  }
  DepthGuard guard(*this);
  std::size_t first = pos_++;
  if (at(TokenKind::KwNot)) {
    fail("'not' after an operator must be parenthesized", {tok().start, tok().end});
  }
  Expr* operand = parse_factor();
  auto* n = node<UnaryOp>(range_from(first));
  n->op = op;
  n->operand = operand;
  return n;
}

// The exponent is read through parse_factor, so `2 ** -1` is accepted. `a ** b ** c` also groups
// as `a ** (b ** c)`.
auto Parser::parse_power() -> Expr* {
  std::size_t first = pos_;
  Expr* base = parse_await_primary();
  if (!accept(TokenKind::DoubleStar)) {
    return base;
  }
  DepthGuard guard(*this);
  Expr* exponent = parse_factor();
  auto* n = node<BinOp>(range_from(first));
  n->left = base;
  n->op = Operator::Pow;
  n->right = exponent;
  return n;
}

auto Parser::parse_await_primary() -> Expr* {
  if (!at(TokenKind::KwAwait)) {
    return parse_primary();
  }
  DepthGuard guard(*this);
  std::size_t first = pos_++;
  Expr* value = parse_primary();
  auto* n = node<Await>(range_from(first));
  n->value = value;
  return n;
}

// Trailers are applied left to right, and each new node's range starts at the atom's first token.
// For example, `a.b(c)[d]` is Subscript(Call(Attribute(a, b), [c]), d).
auto Parser::parse_primary() -> Expr* {
  std::size_t first = pos_;
  Expr* e = parse_atom();
  while (true) {
    switch (kind()) {
      case TokenKind::Dot: {
        ++pos_;
        Identifier attr = expect_name("invalid syntax");
        auto* n = node<Attribute>(range_from(first));
        n->value = e;
        n->attr = attr;
        e = n;
        break;
      }
      case TokenKind::LPar:
        e = parse_call(e, first);
        break;
      case TokenKind::LSqb: {
        ++pos_;
        Expr* slice = parse_slices();
        expect_close(TokenKind::RSqb, slice);
        auto* n = node<Subscript>(range_from(first));
        n->value = e;
        n->slice = slice;
        e = n;
        break;
      }
      default:
        return e;
    }
  }
}

// The value keeps the literal's text. The kind is chosen from its spelling: a trailing j makes it
// complex (`1j`), a 0x, 0o or 0b prefix makes it an int even though hex digits may include e
// (`0xE`), and a `.`, e or E otherwise makes it a float (`1e5`).
auto Parser::parse_number() -> Expr* {
  const Token& t = tok();
  std::string_view literal = text(t);
  auto* n = node<Constant>({t.start, t.end});
  n->value = literal;
  char last = literal.back();
  bool prefixed = literal.size() > 1 && literal[0] == '0' &&
                  (literal[1] == 'x' || literal[1] == 'X' || literal[1] == 'o' ||
                   literal[1] == 'O' || literal[1] == 'b' || literal[1] == 'B');
  if (last == 'j' || last == 'J') {
    n->type = Constant::Complex;
  } else if (!prefixed && std::any_of(literal.begin(), literal.end(),
                                      [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
    n->type = Constant::Float;
  } else {
    n->type = Constant::Int;
  }
  ++pos_;
  return n;
}

auto Parser::parse_atom() -> Expr* {
  const Token& t = tok();
  switch (t.kind) {
    case TokenKind::Name: {
      ++pos_;
      return name_expr(t, ExprContext::Load);
    }
    case TokenKind::Number:
      return parse_number();
    case TokenKind::KwTrue:
    case TokenKind::KwFalse:
    case TokenKind::KwNone:
    case TokenKind::Ellipsis: {
      auto* n = node<Constant>({t.start, t.end});
      n->type = t.kind == TokenKind::KwTrue    ? Constant::True
                : t.kind == TokenKind::KwFalse ? Constant::False
                : t.kind == TokenKind::KwNone  ? Constant::None
                                               : Constant::Ellipsis;
      // The keyword constants keep their source text as the value, just as numbers do.
      n->value = text(t);
      ++pos_;
      return n;
    }
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart:
      return parse_strings();
    case TokenKind::LPar:
      return parse_paren();
    case TokenKind::LSqb:
      return parse_list_display();
    case TokenKind::LBrace:
      return parse_brace_display();
    default:
      fail_unexpected();
  }
}

// Handles the parenthesised forms. `()` is an empty Tuple, `(yield x)` is the Yield, `(x for x in
// y)` is a GeneratorExp, and `(a,)` or `(a, b)` is a Tuple marked parenthesized. A single
// parenthesised expression is returned as itself, with a range that excludes the parentheses, and
// `(*a)` is an error.
auto Parser::parse_paren() -> Expr* {
  std::size_t first = pos_++;
  if (accept(TokenKind::RPar)) {
    auto* t = node<Tuple>(range_from(first));
    t->parenthesized = true;
    return t;
  }
  if (at(TokenKind::KwYield)) {
    Expr* e = parse_yield();
    if (!accept(TokenKind::RPar)) {
      fail_unexpected();
    }
    return e;
  }
  Expr* e = parse_star_named_expression();
  // An `async for` directly after the element also starts a comprehension.
  if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
    if (e->is<Starred>()) {
      fail("iterable unpacking cannot be used in comprehension", e->range);
    }
    Seq<Comprehension*> generators = parse_comprehensions();
    if (!accept(TokenKind::RPar)) {
      fail_unexpected();
    }
    auto* g = node<GeneratorExp>(range_from(first));
    g->elt = e;
    g->generators = generators;
    return g;
  }
  if (at(TokenKind::Comma)) {
    auto mark = exprs_.size();
    exprs_.push_back(e);
    while (accept(TokenKind::Comma)) {
      if (at(TokenKind::RPar)) {
        break;
      }
      exprs_.push_back(parse_star_named_expression());
    }
    expect_close(TokenKind::RPar, exprs_.back());
    auto* t = node<Tuple>(range_from(first));
    t->elts = finish(exprs_, mark);
    t->parenthesized = true;
    return t;
  }
  expect_close(TokenKind::RPar, e);
  if (e->is<Starred>()) {
    fail("cannot use starred expression here", e->range);
  }
  return e;
}

// An empty list gives a List with no elements. A starred first element before `for` is rejected,
// and the rest follow the same comma loop as tuples, with a trailing comma allowed.
auto Parser::parse_list_display() -> Expr* {
  std::size_t first = pos_++;
  auto mark = exprs_.size();
  if (!at(TokenKind::RSqb)) {
    Expr* e = parse_star_named_expression();
    if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
      if (e->is<Starred>()) {
        fail("iterable unpacking cannot be used in comprehension", e->range);
      }
      Seq<Comprehension*> generators = parse_comprehensions();
      if (!accept(TokenKind::RSqb)) {
        fail_unexpected();
      }
      auto* n = node<ListComp>(range_from(first));
      n->elt = e;
      n->generators = generators;
      return n;
    }
    exprs_.push_back(e);
    while (accept(TokenKind::Comma)) {
      if (at(TokenKind::RSqb)) {
        break;
      }
      exprs_.push_back(parse_star_named_expression());
    }
  }
  expect_close(TokenKind::RSqb, exprs_.size() > mark ? exprs_.back() : nullptr);
  auto* n = node<List>(range_from(first));
  n->elts = finish(exprs_, mark);
  return n;
}

// The first item decides between dict and set. `{}`, a leading `**` and a key followed by `:` all
// mean a dict. Dict entries are pushed in pairs, and a null key marks `**value`: `{**a, 'k': v}`
// pushes [null, a, 'k', v], giving keys [null, 'k'] and values [a, v].
auto Parser::parse_brace_display() -> Expr* {
  std::size_t first = pos_++;
  auto mark = exprs_.size();
  auto is_comprehension = [this] {
    return at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor);
  };
  bool dict = false;
  if (at(TokenKind::RBrace)) {
    dict = true;
  } else if (at(TokenKind::DoubleStar)) {
    dict = true;
    std::size_t star = pos_++;
    Expr* value = parse_bitor();
    if (is_comprehension()) {
      fail("dict unpacking cannot be used in dict comprehension",
           {tokens_[star].start, tokens_[star].end});
    }
    exprs_.push_back(nullptr);
    exprs_.push_back(value);
  } else {
    Expr* e = parse_star_named_expression();
    if (at(TokenKind::Colon) && !e->is<Starred>()) {
      // An unparenthesised walrus as a key, `{a := 1: 2}`, is an unexpected token. `{(a := 1): 2}`
      // is accepted, because the token after `{` is then `(`.
      if (e->is<NamedExpr>() && tokens_[first + 1].kind != TokenKind::LPar) {
        fail_unexpected();
      }
      dict = true;
      ++pos_;
      if (at(TokenKind::RBrace) || at(TokenKind::Comma)) {
        fail("expression expected after dictionary key and ':'",
             {tokens_[pos_ - 1].start, tokens_[pos_ - 1].end});
      }
      Expr* value = parse_expression();
      if (is_comprehension()) {
        Seq<Comprehension*> generators = parse_comprehensions();
        if (!accept(TokenKind::RBrace)) {
          fail_unexpected();
        }
        auto* n = node<DictComp>(range_from(first));
        n->key = e;
        n->value = value;
        n->generators = generators;
        return n;
      }
      exprs_.push_back(e);
      exprs_.push_back(value);
    } else if (is_comprehension()) {
      if (e->is<Starred>()) {
        fail("iterable unpacking cannot be used in comprehension", e->range);
      }
      Seq<Comprehension*> generators = parse_comprehensions();
      if (!accept(TokenKind::RBrace)) {
        fail_unexpected();
      }
      auto* n = node<SetComp>(range_from(first));
      n->elt = e;
      n->generators = generators;
      return n;
    } else {
      exprs_.push_back(e);
    }
  }
  while (accept(TokenKind::Comma)) {
    if (at(TokenKind::RBrace)) {
      break;
    }
    if (dict) {
      if (accept(TokenKind::DoubleStar)) {
        exprs_.push_back(nullptr);
        exprs_.push_back(parse_bitor());
      } else {
        // After the first item CPython reads a key without its error rules: a key not
        // followed by ':' is reported as such, even where it looks like a missing comma.
        const std::size_t key_first = pos_;
        // Marks this key as read without error rules, so parse_expression neither suggests a comma
        // nor keeps an incomplete conditional.
        plain_expression_at_ = pos_;
        Expr* key = nullptr;
        Range key_range;
        try {
          key = parse_expression();
          key_range = key->range;
        } catch (const ParseFailure&) {
          plain_expression_at_ = kNoPosition;
          // If the key fails, the key becomes the longest expression before its dangling
          // operators, and reading continues there as if the key had ended.
          std::size_t end = dangling_operator_start(key_first);
          if (end == kNoPosition) {
            throw;
          }
          // CPython's key is the longest expression there: the one before the operator.
          error_.reset();
          pos_ = end;
          key_range = {tokens_[key_first].start, tokens_[end - 1].end};
        }
        plain_expression_at_ = kNoPosition;
        exprs_.push_back(key);
        if (key == nullptr || !accept(TokenKind::Colon)) {
          // CPython's column is that of the key's last character, on the key's first line.
          std::uint32_t line_start = key_range.start;
          while (line_start > 0 && source_[line_start - 1] != '\n' &&
                 source_[line_start - 1] != '\r') {
            --line_start;
          }
          std::uint32_t end_line_start = key_range.end;
          while (end_line_start > 0 && source_[end_line_start - 1] != '\n' &&
                 source_[end_line_start - 1] != '\r') {
            --end_line_start;
          }
          // The column is the key's last character on its last line, applied to the key's first
          // line. Example: a one-line key from offset 10 to 12 on a line starting at 8 gives 8 +
          // (12 - 8) - 1 = 11, the second character.
          std::uint32_t at = line_start + (key_range.end - end_line_start) - 1;
          fail("':' expected after dictionary key", {at, at});
        }
        if (at(TokenKind::RBrace) || at(TokenKind::Comma)) {
          fail("expression expected after dictionary key and ':'",
               {tokens_[pos_ - 1].start, tokens_[pos_ - 1].end});
        }
        exprs_.push_back(parse_expression());
      }
    } else {
      exprs_.push_back(parse_star_named_expression());
    }
  }
  // After a `**value` entry, a token that is neither `,` nor `}` is reported as unexpected here,
  // before expect_close can suggest a comma.
  if (dict && !at(TokenKind::RBrace) && exprs_.size() > mark) {
    // `{**a, b}`: a set element after a dict entry.
    const Expr* last = exprs_.back();
    if (last != nullptr && exprs_[exprs_.size() - 2] == nullptr && !at(TokenKind::Comma)) {
      fail_unexpected();
    }
  }
  expect_close(TokenKind::RBrace, exprs_.size() > mark ? exprs_.back() : nullptr);
  if (!dict) {
    auto* n = node<Set>(range_from(first));
    n->elts = finish(exprs_, mark);
    return n;
  }
  // Keys and values were pushed in pairs.
  std::size_t pairs = (exprs_.size() - mark) / 2;
  auto* keys = static_cast<Expr**>(arena_.allocate(sizeof(Expr*) * (pairs + 1), alignof(Expr*)));
  auto* values = static_cast<Expr**>(arena_.allocate(sizeof(Expr*) * (pairs + 1), alignof(Expr*)));
  for (std::size_t i = 0; i < pairs; ++i) {
    keys[i] = exprs_[mark + 2 * i];
    values[i] = exprs_[mark + 2 * i + 1];
  }
  exprs_.resize(mark);
  auto* n = node<Dict>(range_from(first));
  n->keys = ExprSeq(keys, static_cast<std::uint32_t>(pairs));
  n->values = ExprSeq(values, static_cast<std::uint32_t>(pairs));
  return n;
}

// Reads each `for` or `async for` clause: targets, `in`, an iterable at the `or` level, and any
// `if` filters. A `for` after the iterable starts the next clause. Because the iterable is a
// disjunction, the `if` in `for x in a if b` starts a filter, not a conditional expression.
auto Parser::parse_comprehensions() -> Seq<Comprehension*> {
  auto mark = comprehensions_.size();
  while (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
    auto* c = arena_.make<Comprehension>();
    c->is_async = accept(TokenKind::KwAsync);
    ++pos_;  // for
    const std::size_t targets_first = pos_;
    std::optional<SyntaxError> target_error;
    bool target_error_at_end = false;
    std::uint32_t target_error_lookahead = 0;
    try {
      c->target = parse_star_targets();
      if (accept(TokenKind::KwIn)) {
        target_error_at_end = true;  // read as it should be
      }
    } catch (const ParseFailure&) {
      // The target error and its position state are saved and cleared, because operands_without_in
      // probes again and may overwrite them.
      target_error = error_;
      target_error_at_end = failed_at_end_;
      target_error_lookahead = lookahead_start_;
      error_.reset();
    }
    if (!target_error && target_error_at_end) {
      // the targets and their 'in' were read
    } else {
      // CPython reads the targets as operands first: operands not followed by 'in' are
      // reported as such, wherever its reading stopped, before they are judged as targets.
      const std::size_t end = operands_without_in(targets_first);
      // When the targets read as operands end at something other than `in`, the error is placed at
      // the further of that end and the furthest token read. For example, `for x y` reports at
      // `y`.
      if (end != kNoPosition) {
        pos_ = std::max(end, std::min(furthest_, tokens_.size() - 1));
        fail_here("'in' expected after for-loop variables");
      }
      // Otherwise the original target error is restored with its state and rethrown. Targets that
      // parsed but are not followed by `in` get the 'in' message here.
      if (target_error) {
        error_ = std::move(target_error);
        failed_at_end_ = target_error_at_end;
        lookahead_start_ = target_error_lookahead;
        throw ParseFailure{};
      }
      fail_here("'in' expected after for-loop variables");
    }
    c->iter = parse_disjunction();
    auto ifs_mark = exprs_.size();
    while (accept(TokenKind::KwIf)) {
      exprs_.push_back(parse_disjunction());
    }
    c->ifs = finish(exprs_, ifs_mark);
    comprehensions_.push_back(c);
  }
  return finish(comprehensions_, mark);
}

// Reads comma-separated `|`-level operands from `first` by probing, and restores pos_ afterwards.
// It returns the index of the token after them when that token is not `in`, and kNoPosition
// otherwise or when an operand cannot be read. Examples: `x, y z` returns the index of `z`; `x,
// in` steps over the trailing comma and returns kNoPosition.
auto Parser::operands_without_in(std::size_t first) -> std::size_t {
  const std::size_t saved = pos_;
  std::size_t at = first;
  std::size_t result = kNoPosition;
  for (;;) {
    pos_ = at;
    const ProbeOutcome operand = probe(ProbeKind::Bitor, probing_comma_);
    if (!operand.parsed) {
      break;
    }
    at = operand.end;
    if (tokens_[at].kind == TokenKind::Comma) {
      pos_ = at + 1;
      if (starts_expression()) {
        ++at;
        continue;
      }
      ++at;
    }
    if (tokens_[at].kind != TokenKind::KwIn) {
      result = at;
    }
    break;
  }
  pos_ = saved;
  return result;
}

// Positional arguments (including `*x`) collect in exprs_ and keywords (including `**x`, which has
// no name) in keywords_, each above a mark. The loop ends at `)` or when no comma follows an
// argument. A positional argument after a keyword is only remembered in `misplaced` and reported
// once the whole list has been read.
auto Parser::parse_call(Expr* func, std::size_t first) -> Expr* {
  std::size_t open = pos_++;
  auto mark = exprs_.size();
  auto keywords_mark = keywords_.size();
  bool seen_keyword = false;
  bool seen_double_star = false;
  // CPython reports a misplaced positional argument once the whole list is read.
  const char* misplaced = nullptr;
  while (!at(TokenKind::RPar)) {
    std::size_t item = pos_;
    if (at(TokenKind::Star)) {
      ++pos_;
      if (!starts_expression()) {
        fail_here("Invalid star expression");
      }
      // Unlike a starred list element, a starred argument's value is a full expression,
      // conditionals included.
      Expr* value = parse_expression();
      auto* starred = node<Starred>(range_from(item));
      starred->value = value;
      if (at(TokenKind::Equal)) {
        ++pos_;
        parse_expression();
        fail("cannot assign to iterable argument unpacking", range_from(item));
      }
      if (seen_double_star) {
        // The range starts at the token before the `*`, which is normally the separating comma.
        fail("iterable argument unpacking follows keyword argument unpacking",
             {tokens_[item - 1].start, starred->range.end});
      }
      exprs_.push_back(starred);
    } else if (at(TokenKind::DoubleStar)) {
      ++pos_;
      Expr* value = parse_expression();
      auto* keyword = arena_.make<Keyword>();
      keyword->value = value;
      keyword->range = range_from(item);
      keywords_.push_back(keyword);
      seen_double_star = true;
    } else if (at(TokenKind::Name) && kind_at(1) == TokenKind::Equal) {
      auto* keyword = arena_.make<Keyword>();
      keyword->arg = identifier(tok());
      pos_ += 2;
      if (at(TokenKind::RPar) || at(TokenKind::Comma)) {
        fail("expected argument value expression", range_from(item));
      }
      keyword->value = parse_expression();
      keyword->range = range_from(item);
      keywords_.push_back(keyword);
      seen_keyword = true;
    } else {
      // `false` turns off the `=`-for-`==` hint, because `=` after an argument gets the messages
      // below instead.
      Expr* e = nullptr;
      try {
        e = parse_named_expression(false);
      } catch (const ParseFailure&) {
        // After a keyword argument CPython needs only the start of a positional one (an
        // expression not followed by '=') to name the misplacement, where its reading stopped.
        if ((seen_keyword || seen_double_star) && error_ && error_->message == "invalid syntax" &&
            dangling_operator_start(item) != kNoPosition) {
          error_->message = seen_double_star
                                ? "positional argument follows keyword argument unpacking"
                                : "positional argument follows keyword argument";
        }
        throw;
      }
      // Examples: `f(a.b=1)` gives "expression cannot contain assignment", and `f(True=1)` gives
      // "cannot assign to True". Both ranges run to the end of the `=`.
      if (at(TokenKind::Equal)) {
        if (e->is<Constant>() &&
            (tokens_[item].kind == TokenKind::KwTrue || tokens_[item].kind == TokenKind::KwFalse ||
             tokens_[item].kind == TokenKind::KwNone)) {
          fail("cannot assign to " + describe(e), {e->range.start, tok().end});
        }
        fail("expression cannot contain assignment, perhaps you meant \"==\"?",
             {e->range.start, tok().end});
      }
      if (false) {
      }
      if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && kind_at(1) == TokenKind::KwFor)) {
        Seq<Comprehension*> generators = parse_comprehensions();
        bool alone =
            exprs_.size() == mark && keywords_.size() == keywords_mark && at(TokenKind::RPar);
        // A generator argument must be the only argument, with `)` right after it. Its range runs
        // from `(` to `)`, so `f(x for x in y)` shares its parentheses with the call.
        if (!alone) {
          fail("Generator expression must be parenthesized", range_from(item));
        }
        auto* g = node<GeneratorExp>({tokens_[open].start, tok().end});
        g->elt = e;
        g->generators = generators;
        e = g;
      } else if (seen_double_star && misplaced == nullptr) {
        misplaced = "positional argument follows keyword argument unpacking";
      } else if (seen_keyword && misplaced == nullptr) {
        misplaced = "positional argument follows keyword argument";
      }
      exprs_.push_back(e);
    }
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  // A misplaced positional is reported at once when the list closes here. Otherwise the checks
  // below run first.
  if (misplaced != nullptr && at(TokenKind::RPar)) {
    fail_here(misplaced);
  }
  // `for` after the last argument, as in `f(a=b for b in c)`, is an unparenthesised generator.
  // When the last argument was a `**x` ending just before it, the error is the generic one
  // instead.
  if (at(TokenKind::KwFor)) {
    if (!keywords_.empty() && keywords_.size() > keywords_mark &&
        !keywords_.back()->arg.present() && keywords_.back()->range.end == last_end()) {
      fail_unexpected();  // `f(**x for x in y)`: no rule of CPython's names this
    }
    fail_here("Generator expression must be parenthesized");
  }
  if (misplaced != nullptr && !at(TokenKind::Comma) && !starts_expression()) {
    // When nothing can continue the list, the misplaced-argument error is placed at the furthest
    // token read.
    pos_ = std::max(pos_, std::min(furthest_, tokens_.size() - 1));
    fail_here(misplaced);
  }
  expect_close(TokenKind::RPar, exprs_.size() > mark ? exprs_.back() : nullptr);
  auto* n = node<Call>(range_from(first));
  n->func = func;
  n->args = finish(exprs_, mark);
  n->keywords = finish(keywords_, keywords_mark);
  return n;
}

// Several subscripts, or a lone starred one, become a Tuple: `a[1:2, 3]` gives Tuple(Slice,
// Constant), and `a[*b]` gives Tuple([Starred]).
auto Parser::parse_slices() -> Expr* {
  std::size_t first = pos_;
  Expr* s = parse_slice();
  if (!at(TokenKind::Comma) && !s->is<Starred>()) {
    return s;
  }
  ExprSeq elts = comma_list(
      exprs_, s, [this] { return !at(TokenKind::RSqb); }, [this] { return parse_slice(); });
  auto* t = node<Tuple>(range_from(first));
  t->elts = elts;
  return t;
}

// Bounds and step are optional, so `a[:]` has all three null and `a[::2]` has only a step. Only
// the lower bound may be a walrus, since it is read as a named expression.
auto Parser::parse_slice() -> Expr* {
  std::size_t first = pos_;
  if (at(TokenKind::Star)) {
    ++pos_;
    Expr* value = parse_bitor();
    auto* starred = node<Starred>(range_from(first));
    starred->value = value;
    return starred;
  }
  Expr* lower = nullptr;
  if (!at(TokenKind::Colon)) {
    Expr* e = parse_named_expression();
    if (!at(TokenKind::Colon)) {
      return e;
    }
    lower = e;
  }
  ++pos_;  // :
  Expr* upper = starts_expression() ? parse_expression() : nullptr;
  Expr* step = nullptr;
  if (accept(TokenKind::Colon)) {
    step = starts_expression() ? parse_expression() : nullptr;
  }
  auto* n = node<Slice>(range_from(first));
  n->lower = lower;
  n->upper = upper;
  n->step = step;
  return n;
}

// Reads parameters up to `end`, which is `)` for a def or `:` for a lambda. Positional parameters
// go on the args_ stack above a mark, and after a `/` the first ones become posonlyargs.
// Positional defaults go on exprs_. Keyword-only parameters and their defaults collect in local
// vectors and are copied into the arena at the end.
auto Parser::parse_parameters(TokenKind end, bool lambda) -> Arguments* {
  auto* arguments = arena_.make<Arguments>();
  auto positional_mark = args_.size();
  auto defaults_mark = exprs_.size();
  std::size_t posonly_count = 0;
  bool slash = false;
  bool star = false;
  bool bare_star = false;
  // Keyword-only parameters and their defaults are collected after the positional ones,
  // so their marks are taken when the star is reached.
  std::size_t kwonly_mark = 0;
  std::size_t kw_defaults_mark = 0;
  std::size_t positional_defaults = 0;
  std::size_t star_token = 0;
  std::vector<Expr*> kw_defaults;
  std::vector<Arg*> kwonly;

  auto parse_arg = [&](bool star_annotation) -> Arg* {
    std::size_t first = pos_;
    auto* arg = arena_.make<Arg>();
    arg->arg = expect_name("invalid syntax");
    if (!lambda && accept(TokenKind::Colon)) {
      arg->annotation = star_annotation ? parse_star_expression() : parse_expression();
    }
    arg->range = range_from(first);
    return arg;
  };

  while (!at(end)) {
    if (at(TokenKind::LPar)) {
      // Python 2's tuple parameters: CPython names them when the parentheses hold plain
      // names only.
      std::size_t open = pos_;
      std::size_t i = pos_ + 1;
      // For example, `def f((a, b)):` consists of names and commas up to `)`, so it gets the
      // dedicated message. Any other parenthesised form is an unexpected token.
      bool names = tokens_[i].kind == TokenKind::Name;
      while (names && tokens_[i].kind == TokenKind::Name) {
        ++i;
        if (tokens_[i].kind != TokenKind::Comma) {
          break;
        }
        ++i;
      }
      if (!names || tokens_[i].kind != TokenKind::RPar) {
        fail_unexpected();
      }
      // Skips to the matching `)` so that the error range covers the whole group.
      int level = 0;
      do {
        level += at(TokenKind::LPar) ? 1 : at(TokenKind::RPar) ? -1 : 0;
        ++pos_;
      } while (level > 0 && !at(TokenKind::EndMarker) && !at(TokenKind::Newline));
      fail(lambda ? "Lambda expression parameters cannot be parenthesized"
                  : "Function parameters cannot be parenthesized",
           range_from(open));
    }
    if (arguments->kwarg != nullptr) {
      fail_here("arguments cannot follow var-keyword argument");
    }
    if (at(TokenKind::Slash)) {
      if (star) {
        fail_here("/ must be ahead of *");
      }
      if (slash) {
        fail_here("/ may appear only once");
      }
      if (args_.size() == positional_mark) {
        fail_here("at least one argument must precede /");
      }
      ++pos_;
      slash = true;
      posonly_count = args_.size() - positional_mark;
      // A `*` directly after `/`, with no comma, is named only when a default has been seen.
      // Otherwise the missing comma ends the loop and gives the generic error.
      if (at(TokenKind::Star) && positional_defaults > 0) {
        fail_here("expected comma between / and *");
      }
    } else if (at(TokenKind::Star)) {
      if (star) {
        fail_here("* argument may appear only once");
      }
      star_token = pos_++;
      star = true;
      kwonly_mark = 0;
      kw_defaults_mark = 0;
      if (at(TokenKind::Comma) || at(end)) {
        bare_star = true;
      } else {
        arguments->vararg = parse_arg(true);
        if (at(TokenKind::Equal)) {
          fail_here("var-positional argument cannot have default value");
        }
      }
    } else if (at(TokenKind::DoubleStar)) {
      ++pos_;
      arguments->kwarg = parse_arg(false);
      if (at(TokenKind::Equal)) {
        fail_here("var-keyword argument cannot have default value");
      }
    } else {
      Arg* arg = parse_arg(false);
      Expr* default_value = nullptr;
      if (accept(TokenKind::Equal)) {
        if (at(TokenKind::RPar) || at(TokenKind::Comma)) {
          fail("expected default value expression",
               {tokens_[pos_ - 1].start, tokens_[pos_ - 1].end});
        }
        default_value = parse_expression();
      }
      // After `*`, each keyword-only parameter gets an entry in kw_defaults, null when it has no
      // default, so the two stay aligned. Positional defaults hold only the defaults given.
      if (star) {
        kwonly.push_back(arg);
        kw_defaults.push_back(default_value);
      } else {
        if (default_value != nullptr) {
          exprs_.push_back(default_value);
          ++positional_defaults;
        } else if (positional_defaults > 0 && (at(TokenKind::Comma) || at(end))) {
          fail("parameter without a default follows parameter with a default", arg->range);
        }
        args_.push_back(arg);
      }
    }
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  if (!at(end)) {
    fail_unexpected();
  }
  // A bare `*` with no keyword-only parameter after it, as in `def f(*)` or `def f(*, **k)`, is an
  // error. For a def the error is placed on the star, and for a lambda on the last token read.
  if (bare_star && kwonly.empty()) {
    // A lambda's error has no location of its own: CPython puts it on the last token read.
    if (lambda) {
      fail_here("named arguments must follow bare *");
    }
    fail("named arguments must follow bare *",
         {tokens_[star_token].start, tokens_[star_token].end});
  }
  (void)kwonly_mark;
  (void)kw_defaults_mark;
  // For example, `def f(a, b, /, c)` gives posonlyargs [a, b] and args [c]. arena_.copy returns
  // null for a count of zero, so empty groups become empty Seqs.
  std::size_t positional = args_.size() - positional_mark;
  arguments->posonlyargs = Seq<Arg*>(arena_.copy(args_.data() + positional_mark, posonly_count),
                                     static_cast<std::uint32_t>(posonly_count));
  arguments->args = Seq<Arg*>(
      arena_.copy(args_.data() + positional_mark + posonly_count, positional - posonly_count),
      static_cast<std::uint32_t>(positional - posonly_count));
  args_.resize(positional_mark);
  arguments->defaults = finish(exprs_, defaults_mark);
  arguments->kwonlyargs = Seq<Arg*>(arena_.copy(kwonly.data(), kwonly.size()),
                                    static_cast<std::uint32_t>(kwonly.size()));
  arguments->kw_defaults = ExprSeq(arena_.copy(kw_defaults.data(), kw_defaults.size()),
                                   static_cast<std::uint32_t>(kw_defaults.size()));
  return arguments;
}

}  // namespace zorvik::syntax::detail
