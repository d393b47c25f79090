// Match statement patterns.
#include <string>

#include "syntax/parser_impl.h"

namespace zorvik::syntax::detail {

// Called with pos_ on the soft keyword `case`. The keyword's index is kept so that parse_block can
// name the line of `case` when the indented body is missing. An optional guard follows `if` and is
// parsed as a named expression, so `case x if (y := f(x)):` is accepted.
auto Parser::parse_match_case() -> MatchCase* {
  std::size_t keyword = pos_++;  // case
  auto* c = arena_.make<MatchCase>();
  c->pattern = parse_patterns_top();
  if (accept(TokenKind::KwIf)) {
    c->guard = parse_named_expression();
  }
  c->body = parse_block("'case' statement", keyword);
  return c;
}

// `case a, *b:` is a sequence pattern without brackets.
auto Parser::parse_patterns_top() -> Pattern* {
  std::size_t first = pos_;
  Pattern* p = parse_maybe_star_pattern();
  // Without a comma, the single pattern is returned unwrapped. A lone star pattern such as `case
  // *x:` is rejected here, because a star pattern only has meaning as an element of a sequence.
  if (!at(TokenKind::Comma)) {
    if (p->is<MatchStar>()) {
      fail_unexpected();
    }
    return p;
  }
  // The list starts from p on the shared patterns_ scratch stack. The predicate stops it at `:` or
  // `if`, the only tokens that may follow the top-level patterns.
  Seq<Pattern*> patterns = comma_list(
      patterns_, p, [this] { return !at(TokenKind::Colon) && !at(TokenKind::KwIf); },
      [this] { return parse_maybe_star_pattern(); });
  auto* seq = node<MatchSequence>(range_from(first));
  seq->patterns = patterns;
  return seq;
}

// A leading `*` selects a star pattern. Every other pattern goes through the as-pattern level,
// which in turn covers or-patterns and closed patterns.
auto Parser::parse_maybe_star_pattern() -> Pattern* {
  if (at(TokenKind::Star)) {
    return parse_star_pattern();
  }
  return parse_as_pattern();
}

// `*name` captures the remaining sequence items. For `*_` the name stays unset, so `[a, *_]`
// matches any tail without binding it. A non-name after `*` fails with "invalid syntax".
auto Parser::parse_star_pattern() -> Pattern* {
  std::size_t first = pos_++;
  Identifier name = expect_name("invalid syntax");
  auto* p = node<MatchStar>(range_from(first));
  if (name.text != "_") {
    p->name = name;
  }
  return p;
}

// For `p as name`, the token after `as` must be a plain name other than `_`. Anything else is
// handed to fail_misused_target, which names the kind of expression that stands there.
auto Parser::parse_as_pattern() -> Pattern* {
  std::size_t first = pos_;
  Pattern* p = parse_or_pattern();
  if (!accept(TokenKind::KwAs)) {
    return p;
  }
  if (!at(TokenKind::Name)) {
    fail_misused_target("pattern");
  }
  Identifier name = identifier(tok());
  if (name.text == "_") {
    fail_here("cannot use '_' as a target");
  }
  // One token of lookahead catches `as a.b`, `as f(x)` and `as x = ...`, whose first token alone
  // would look like a valid capture name.
  if (kind_at(1) == TokenKind::Dot || kind_at(1) == TokenKind::LPar ||
      kind_at(1) == TokenKind::Equal) {
    fail_misused_target("pattern");
  }
  // The name token is consumed only after every check has passed, so the MatchAs range ends at the
  // name.
  ++pos_;
  auto* as = node<MatchAs>(range_from(first));
  as->pattern = p;
  as->name = name;
  return as;
}

// Closed patterns separated by `|` are collected on patterns_. A single alternative is returned
// unwrapped, so `case 1:` gives a MatchValue, not a one-element MatchOr.
auto Parser::parse_or_pattern() -> Pattern* {
  std::size_t first = pos_;
  Pattern* p = parse_closed_pattern();
  if (!at(TokenKind::VBar)) {
    return p;
  }
  Seq<Pattern*> patterns =
      separated(patterns_, p, TokenKind::VBar, [this] { return parse_closed_pattern(); });
  auto* n = node<MatchOr>(range_from(first));
  n->patterns = patterns;
  return n;
}

// Reads an optional `-` and then requires a number token. `-3` becomes UnaryOp(USub, 3), with a
// range that spans both tokens.
auto Parser::parse_signed_number() -> Expr* {
  std::size_t first = pos_;
  bool negative = accept(TokenKind::Minus);
  if (!at(TokenKind::Number)) {
    fail_unexpected();
  }
  Expr* number = parse_number();
  if (negative) {
    auto* n = node<UnaryOp>(range_from(first));
    n->op = UnaryOperator::USub;
    n->operand = number;
    number = n;
  }
  return number;
}

// Callers ensure the current token is a name. The method builds a left-nested Attribute chain in
// Load context, so `a.b.c` becomes Attribute(Attribute(Name a, b), c), and each level's range
// starts at `a`.
auto Parser::parse_name_or_attr() -> Expr* {
  std::size_t first = pos_;
  Expr* e = name_expr(tok(), ExprContext::Load);
  ++pos_;
  while (accept(TokenKind::Dot)) {
    Identifier attr = expect_name("invalid syntax");
    auto* a = node<Attribute>(range_from(first));
    a->value = e;
    a->attr = attr;
    e = a;
  }
  return e;
}

// A signed number may be followed by `+` or `-` and an imaginary number, forming a complex
// literal. The left side must be a real constant, possibly negated, and the right side must be
// imaginary. Example: `-1+2j` gives BinOp(UnaryOp(USub, 1), Add, 2j). `1j+2j` fails on the left
// side and `1+2` fails on the right side.
auto Parser::parse_literal_or_value_pattern() -> Pattern* {
  std::size_t first = pos_;
  Expr* value = parse_signed_number();
  if (at(TokenKind::Plus) || at(TokenKind::Minus)) {
    const Constant* real = value->as<Constant>();
    if (value->is<UnaryOp>()) {
      real = static_cast<UnaryOp*>(value)->operand->as<Constant>();
    }
    if (real == nullptr || real->type == Constant::Complex) {
      fail("real number required in complex literal", value->range);
    }
    // The operator is read before the token is consumed, because `at` only inspects the current
    // token.
    Operator op = at(TokenKind::Plus) ? Operator::Add : Operator::Sub;
    ++pos_;
    if (!at(TokenKind::Number)) {
      fail_unexpected();
    }
    Expr* imaginary = parse_number();
    if (static_cast<Constant*>(imaginary)->type != Constant::Complex) {
      fail("imaginary number required in complex literal", imaginary->range);
    }
    auto* sum = node<BinOp>(range_from(first));
    sum->left = value;
    sum->op = op;
    sum->right = imaginary;
    value = sum;
  }
  auto* p = node<MatchValue>(range_from(first));
  p->value = value;
  return p;
}

// DepthGuard covers the whole call, because closed patterns recurse through groups, sequences,
// mappings and class arguments. The first token alone selects the pattern kind.
auto Parser::parse_closed_pattern() -> Pattern* {
  DepthGuard guard(*this);
  std::size_t first = pos_;
  switch (kind()) {
    case TokenKind::Minus:
    case TokenKind::Number:
      return parse_literal_or_value_pattern();
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart: {
      Expr* value = parse_strings();
      auto* p = node<MatchValue>(range_from(first));
      p->value = value;
      return p;
    }
    case TokenKind::KwNone:
    case TokenKind::KwTrue:
    case TokenKind::KwFalse: {
      // The MatchSingleton's range is exactly the keyword token. The keyword is only consumed
      // after its kind has been read.
      auto* p = node<MatchSingleton>({tok().start, tok().end});
      p->value = at(TokenKind::KwNone)   ? Constant::None
                 : at(TokenKind::KwTrue) ? Constant::True
                                         : Constant::False;
      ++pos_;
      return p;
    }
    case TokenKind::Name: {
      // A bare name that is not followed by `.` or `(` is a capture pattern. `_` is the wildcard:
      // a MatchAs with neither a subpattern nor a name.
      if (kind_at(1) != TokenKind::Dot && kind_at(1) != TokenKind::LPar) {
        Identifier name = identifier(tok());
        ++pos_;
        auto* p = node<MatchAs>(range_from(first));
        if (name.text != "_") {
          p->name = name;
        }
        return p;
      }
      // Dotted names such as `Color.RED` become value patterns. A name or dotted name followed by
      // `(` starts a class pattern, which receives first so that its range covers the class name.
      Expr* e = parse_name_or_attr();
      if (at(TokenKind::LPar)) {
        return parse_class_pattern(e, first);
      }
      auto* p = node<MatchValue>(range_from(first));
      p->value = e;
      return p;
    }
    // `()` is an empty sequence, `(p)` only groups p, and `(p,)` or `(p, q)` builds a
    // MatchSequence.
    case TokenKind::LPar: {
      ++pos_;
      if (accept(TokenKind::RPar)) {
        auto* seq = node<MatchSequence>(range_from(first));
        return seq;
      }
      Pattern* p = parse_maybe_star_pattern();
      if (at(TokenKind::RPar)) {
        // `(p)` groups; a star pattern needs a comma to make a sequence.
        if (p->is<MatchStar>()) {
          fail_unexpected();
        }
        ++pos_;
        return p;
      }
      if (!at(TokenKind::Comma)) {
        fail_unexpected();
      }
      // The entries pushed above mark form this sequence. Nested patterns can therefore use the
      // same scratch stack while the outer list is being collected.
      auto mark = patterns_.size();
      patterns_.push_back(p);
      // After each comma, a `)` ends the list, so a trailing comma is allowed: `(a,)` has one
      // element.
      while (accept(TokenKind::Comma)) {
        if (at(TokenKind::RPar)) {
          break;
        }
        patterns_.push_back(parse_maybe_star_pattern());
      }
      if (!accept(TokenKind::RPar)) {
        fail_unexpected();
      }
      auto* seq = node<MatchSequence>(range_from(first));
      seq->patterns = finish(patterns_, mark);
      return seq;
    }
    case TokenKind::LSqb:
      return parse_sequence_pattern(TokenKind::RSqb);
    case TokenKind::LBrace:
      return parse_mapping_pattern();
    default:
      fail_unexpected();
  }
}

// The loop stops at the closing token or after an item without a following comma. `[]`, `[a]` and
// `[a, b,]` are accepted, while `[a b]` fails at the closing-token check.
auto Parser::parse_sequence_pattern(TokenKind close) -> Pattern* {
  std::size_t first = pos_++;
  auto mark = patterns_.size();
  while (!at(close)) {
    patterns_.push_back(parse_maybe_star_pattern());
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  if (!accept(close)) {
    fail_unexpected();
  }
  auto* seq = node<MatchSequence>(range_from(first));
  seq->patterns = finish(patterns_, mark);
  return seq;
}

// Keys go on exprs_ and values on patterns_, pushed in step so that key i pairs with pattern i.
// `**rest` must come last, with at most one comma after it.
auto Parser::parse_mapping_pattern() -> Pattern* {
  std::size_t first = pos_++;
  auto keys_mark = exprs_.size();
  auto mark = patterns_.size();
  Identifier rest;
  while (!at(TokenKind::RBrace)) {
    if (accept(TokenKind::DoubleStar)) {
      rest = expect_name("invalid syntax");
      accept(TokenKind::Comma);
      if (!at(TokenKind::RBrace)) {
        fail_unexpected();
      }
      break;
    }
    Expr* key = nullptr;
    switch (kind()) {
      case TokenKind::Minus:
      case TokenKind::Number:
        // Number keys reuse the value-pattern parser and keep only its expression, so `-1` and
        // `1+2j` are valid keys.
        key = static_cast<MatchValue*>(parse_literal_or_value_pattern())->value;
        break;
      case TokenKind::String:
      case TokenKind::FStringStart:
      case TokenKind::TStringStart:
        key = parse_strings();
        break;
      case TokenKind::KwNone:
      case TokenKind::KwTrue:
      case TokenKind::KwFalse:
        key = parse_atom();
        break;
      case TokenKind::Name:
        // Name keys must be dotted: `{C.x: p}` is accepted, while `{x: p}` fails.
        key = parse_name_or_attr();
        if (!key->is<Attribute>()) {
          fail_unexpected();
        }
        break;
      default:
        fail_unexpected();
    }
    exprs_.push_back(key);
    if (!accept(TokenKind::Colon)) {
      fail_unexpected();
    }
    patterns_.push_back(parse_as_pattern());
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  if (!accept(TokenKind::RBrace)) {
    fail_unexpected();
  }
  auto* n = node<MatchMapping>(range_from(first));
  n->keys = finish(exprs_, keys_mark);
  n->patterns = finish(patterns_, mark);
  n->rest = rest;
  return n;
}

// Called with pos_ on `(` and with cls already parsed. Positional subpatterns go on patterns_.
// Keyword names go on identifiers_, and their patterns go into a local vector, with index i of
// each pairing up.
auto Parser::parse_class_pattern(Expr* cls, std::size_t first) -> Pattern* {
  ++pos_;  // (
  auto mark = patterns_.size();
  auto names_mark = identifiers_.size();
  std::vector<Pattern*> keyword_patterns;
  while (!at(TokenKind::RPar)) {
    if (at(TokenKind::Name) && kind_at(1) == TokenKind::Equal) {
      identifiers_.push_back(identifier(tok()));
      pos_ += 2;
      keyword_patterns.push_back(parse_as_pattern());
    } else {
      std::size_t item = pos_;
      Pattern* p = parse_as_pattern();
      // Once a keyword pattern has appeared, a positional one fails, and the error range covers
      // that positional pattern. `C(x=1, y)` fails at `y`.
      if (!keyword_patterns.empty()) {
        fail("positional patterns follow keyword patterns", range_from(item));
      }
      patterns_.push_back(p);
    }
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  if (!accept(TokenKind::RPar)) {
    fail_unexpected();
  }
  auto* n = node<MatchClass>(range_from(first));
  n->cls = cls;
  n->patterns = finish(patterns_, mark);
  n->kwd_attrs = finish(identifiers_, names_mark);
  // The keyword patterns are copied into the arena because the local vector is destroyed on
  // return.
  n->kwd_patterns = PatternSeq(arena_.copy(keyword_patterns.data(), keyword_patterns.size()),
                               static_cast<std::uint32_t>(keyword_patterns.size()));
  return n;
}

}  // namespace zorvik::syntax::detail
