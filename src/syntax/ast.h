// The syntax tree of a Python module. Node names and fields follow Python's `ast` module, so
// `ast` documentation describes them; the differences are listed here.
//
// Storage: every node lives in the arena of its ParseResult and is freed with it, in one step.
// Children are pointers; child lists are `Seq`s (pointer and 32-bit count into the arena).
// Nodes are plain data: read them, never build them outside the parser.
//
// Departures from `ast`, all to make rules simpler:
// - `async def`, `async for`, `async with` and `try`/`except*` are the same node types as
//   their plain forms with a flag (`FunctionDef::is_async`, `For::is_async`,
//   `With::is_async`, `Try::is_star`); the dump writes CPython's class names.
// - Names that CPython keeps as bare strings are `Identifier`s: text as written, the
//   NFKC-normalised name CPython uses, and the byte range of the name in the source.
// - `If::is_elif` tells `elif x:` (an `If` in the orelse of its parent with the flag set)
//   from `else:` followed by a nested `if`.
// - String literals keep their pieces (`"a" f"b"` has two `StringPart`s) with prefixes and
//   ranges; `Constant` holds the decoded value of a str or bytes literal.
// - `Tuple::parenthesized` says whether the tuple was written inside its own parentheses.
//
// Ranges: half-open byte offsets [start, end) into the source text as given to the parser
// (a leading byte-order mark counts), exactly CPython's ranges.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "syntax/fwd.h"

namespace zorvik::syntax {

struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend constexpr auto operator==(Range, Range) -> bool = default;
};

/// A list of children inside the arena: a pointer and a 32-bit count. Converts to a
/// std::span, so `StmtList` (a span) accepts a `Seq<Stmt*>`.
template <class T>
class Seq {
 public:
  constexpr Seq() = default;
  constexpr Seq(const T* data, std::uint32_t size) : data_(data), size_(size) {}

  constexpr auto begin() const -> const T* { return data_; }
  constexpr auto end() const -> const T* { return data_ + size_; }
  constexpr auto size() const -> std::size_t { return size_; }
  constexpr auto empty() const -> bool { return size_ == 0; }
  constexpr auto operator[](std::size_t i) const -> const T& { return data_[i]; }
  constexpr auto front() const -> const T& { return data_[0]; }
  constexpr auto back() const -> const T& { return data_[size_ - 1]; }
  constexpr operator std::span<const T>() const { return {data_, size_}; }  // NOLINT

 private:
  const T* data_ = nullptr;
  std::uint32_t size_ = 0;
};

/// A name that is not a `Name` node (parameter, attribute, imported or `as` name, keyword
/// argument, global, function, class, capture ...). Absent when `text` is empty.
struct Identifier {
  std::string_view text;  // as written, a view into the source
  std::string_view id;    // NFKC-normalised (CPython's value); equals `text` for ASCII
  Range range;
  constexpr auto present() const -> bool { return !text.empty(); }
};

struct Expr;
struct Pattern;
struct TypeParam;
struct Arg;
struct Arguments;
struct Keyword;
struct Alias;
struct ExceptHandler;
struct Comprehension;
struct WithItem;
struct MatchCase;

using ExprSeq = Seq<Expr*>;
using StmtSeq = Seq<Stmt*>;
using PatternSeq = Seq<Pattern*>;

enum class ExprContext : std::uint8_t { Load, Store, Del };
enum class BoolOperator : std::uint8_t { And, Or };
enum class Operator : std::uint8_t {
  Add,
  Sub,
  Mult,
  MatMult,
  Div,
  Mod,
  Pow,
  LShift,
  RShift,
  BitOr,
  BitXor,
  BitAnd,
  FloorDiv
};
enum class UnaryOperator : std::uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : std::uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

// ---------------------------------------------------------------------------------------
// Statements

enum class StmtKind : std::uint8_t {
  FunctionDef,  // also async def
  ClassDef,
  Return,
  Delete,
  Assign,
  TypeAlias,
  AugAssign,
  AnnAssign,
  For,  // also async for
  While,
  If,
  With,  // also async with
  Match,
  Raise,
  Try,  // also try/except*
  Assert,
  Import,
  ImportFrom,
  Global,
  Nonlocal,
  Expr,
  Pass,
  Break,
  Continue,
};

struct Stmt {
  StmtKind kind;
  Range range;

  /// The node as its concrete type, or null when it is of another kind.
  template <class T>
  auto as() const -> const T* {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  auto is() const -> bool {
    return kind == T::kKind;
  }
};

struct FunctionDef : Stmt {
  static constexpr StmtKind kKind = StmtKind::FunctionDef;
  bool is_async = false;
  Identifier name;
  Arguments* args = nullptr;
  StmtSeq body;
  ExprSeq decorator_list;
  Expr* returns = nullptr;
  Seq<TypeParam*> type_params;
};

struct ClassDef : Stmt {
  static constexpr StmtKind kKind = StmtKind::ClassDef;
  Identifier name;
  ExprSeq bases;
  Seq<Keyword*> keywords;
  StmtSeq body;
  ExprSeq decorator_list;
  Seq<TypeParam*> type_params;
};

struct Return : Stmt {
  static constexpr StmtKind kKind = StmtKind::Return;
  Expr* value = nullptr;
};

struct Delete : Stmt {
  static constexpr StmtKind kKind = StmtKind::Delete;
  ExprSeq targets;
};

struct Assign : Stmt {
  static constexpr StmtKind kKind = StmtKind::Assign;
  ExprSeq targets;
  Expr* value = nullptr;
};

struct TypeAlias : Stmt {
  static constexpr StmtKind kKind = StmtKind::TypeAlias;
  Expr* name = nullptr;  // a Name in Store context
  Seq<TypeParam*> type_params;
  Expr* value = nullptr;
};

struct AugAssign : Stmt {
  static constexpr StmtKind kKind = StmtKind::AugAssign;
  Expr* target = nullptr;
  Operator op = Operator::Add;
  Expr* value = nullptr;
};

struct AnnAssign : Stmt {
  static constexpr StmtKind kKind = StmtKind::AnnAssign;
  Expr* target = nullptr;
  Expr* annotation = nullptr;
  Expr* value = nullptr;
  bool simple = false;  // a plain name target, not in parentheses
};

struct For : Stmt {
  static constexpr StmtKind kKind = StmtKind::For;
  bool is_async = false;
  Expr* target = nullptr;
  Expr* iter = nullptr;
  StmtSeq body;
  StmtSeq orelse;
};

struct While : Stmt {
  static constexpr StmtKind kKind = StmtKind::While;
  Expr* test = nullptr;
  StmtSeq body;
  StmtSeq orelse;
};

struct If : Stmt {
  static constexpr StmtKind kKind = StmtKind::If;
  bool is_elif = false;  // written as `elif` (then it is the only statement of its parent's orelse)
  Expr* test = nullptr;
  StmtSeq body;
  StmtSeq orelse;  // empty: no else; one If with is_elif: an elif clause; else the else block
};

struct With : Stmt {
  static constexpr StmtKind kKind = StmtKind::With;
  bool is_async = false;
  Seq<WithItem*> items;
  StmtSeq body;
};

struct Match : Stmt {
  static constexpr StmtKind kKind = StmtKind::Match;
  Expr* subject = nullptr;
  Seq<MatchCase*> cases;
};

struct Raise : Stmt {
  static constexpr StmtKind kKind = StmtKind::Raise;
  Expr* exc = nullptr;
  Expr* cause = nullptr;
};

struct Try : Stmt {
  static constexpr StmtKind kKind = StmtKind::Try;
  bool is_star = false;  // except* handlers (CPython's TryStar)
  StmtSeq body;
  Seq<ExceptHandler*> handlers;
  StmtSeq orelse;
  StmtSeq finalbody;
};

struct Assert : Stmt {
  static constexpr StmtKind kKind = StmtKind::Assert;
  Expr* test = nullptr;
  Expr* msg = nullptr;
};

struct Import : Stmt {
  static constexpr StmtKind kKind = StmtKind::Import;
  Seq<Alias*> names;
};

struct ImportFrom : Stmt {
  static constexpr StmtKind kKind = StmtKind::ImportFrom;
  Identifier module;  // the dotted name, range over all of it; absent in `from . import x`
  Seq<Alias*> names;
  std::uint32_t level = 0;  // number of leading dots
};

struct Global : Stmt {
  static constexpr StmtKind kKind = StmtKind::Global;
  Seq<Identifier> names;
};

struct Nonlocal : Stmt {
  static constexpr StmtKind kKind = StmtKind::Nonlocal;
  Seq<Identifier> names;
};

struct ExprStmt : Stmt {
  static constexpr StmtKind kKind = StmtKind::Expr;
  Expr* value = nullptr;
};

struct Pass : Stmt {
  static constexpr StmtKind kKind = StmtKind::Pass;
};
struct Break : Stmt {
  static constexpr StmtKind kKind = StmtKind::Break;
};
struct Continue : Stmt {
  static constexpr StmtKind kKind = StmtKind::Continue;
};

// ---------------------------------------------------------------------------------------
// Expressions

enum class ExprKind : std::uint8_t {
  BoolOp,
  NamedExpr,
  BinOp,
  UnaryOp,
  Lambda,
  IfExp,
  Dict,
  Set,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  Compare,
  Call,
  FormattedValue,
  Interpolation,
  JoinedStr,
  TemplateStr,
  Constant,
  Attribute,
  Subscript,
  Starred,
  Name,
  List,
  Tuple,
  Slice,
};

struct Expr {
  ExprKind kind;
  Range range;

  template <class T>
  auto as() const -> const T* {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  auto is() const -> bool {
    return kind == T::kKind;
  }
};

struct BoolOp : Expr {
  static constexpr ExprKind kKind = ExprKind::BoolOp;
  BoolOperator op = BoolOperator::And;
  ExprSeq values;
};

struct NamedExpr : Expr {
  static constexpr ExprKind kKind = ExprKind::NamedExpr;
  Expr* target = nullptr;
  Expr* value = nullptr;
};

struct BinOp : Expr {
  static constexpr ExprKind kKind = ExprKind::BinOp;
  Expr* left = nullptr;
  Operator op = Operator::Add;
  Expr* right = nullptr;
};

struct UnaryOp : Expr {
  static constexpr ExprKind kKind = ExprKind::UnaryOp;
  UnaryOperator op = UnaryOperator::Not;
  Expr* operand = nullptr;
};

struct Lambda : Expr {
  static constexpr ExprKind kKind = ExprKind::Lambda;
  Arguments* args = nullptr;
  Expr* body = nullptr;
};

struct IfExp : Expr {
  static constexpr ExprKind kKind = ExprKind::IfExp;
  Expr* test = nullptr;
  Expr* body = nullptr;
  Expr* orelse = nullptr;
};

struct Dict : Expr {
  static constexpr ExprKind kKind = ExprKind::Dict;
  ExprSeq keys;  // null for a `**mapping` entry
  ExprSeq values;
};

struct Set : Expr {
  static constexpr ExprKind kKind = ExprKind::Set;
  ExprSeq elts;
};

struct ListComp : Expr {
  static constexpr ExprKind kKind = ExprKind::ListComp;
  Expr* elt = nullptr;
  Seq<Comprehension*> generators;
};

struct SetComp : Expr {
  static constexpr ExprKind kKind = ExprKind::SetComp;
  Expr* elt = nullptr;
  Seq<Comprehension*> generators;
};

struct DictComp : Expr {
  static constexpr ExprKind kKind = ExprKind::DictComp;
  Expr* key = nullptr;
  Expr* value = nullptr;
  Seq<Comprehension*> generators;
};

struct GeneratorExp : Expr {
  static constexpr ExprKind kKind = ExprKind::GeneratorExp;
  Expr* elt = nullptr;
  Seq<Comprehension*> generators;
};

struct Await : Expr {
  static constexpr ExprKind kKind = ExprKind::Await;
  Expr* value = nullptr;
};

struct Yield : Expr {
  static constexpr ExprKind kKind = ExprKind::Yield;
  Expr* value = nullptr;
};

struct YieldFrom : Expr {
  static constexpr ExprKind kKind = ExprKind::YieldFrom;
  Expr* value = nullptr;
};

struct Compare : Expr {
  static constexpr ExprKind kKind = ExprKind::Compare;
  Expr* left = nullptr;
  Seq<CmpOperator> ops;
  ExprSeq comparators;
};

struct Call : Expr {
  static constexpr ExprKind kKind = ExprKind::Call;
  Expr* func = nullptr;
  ExprSeq args;
  Seq<Keyword*> keywords;
};

/// One piece of a string literal: `"a" rb'b' f"c{x}"` has three.
struct StringPart {
  enum Type : std::uint8_t { Plain, Bytes, FString, TString };
  Type type = Plain;
  bool raw = false;
  bool unicode = false;  // a `u` prefix
  Range range;           // prefix and quotes included
};
using StringParts = Seq<StringPart>;

/// `{value!r:spec}` inside an f-string.
struct FormattedValue : Expr {
  static constexpr ExprKind kKind = ExprKind::FormattedValue;
  Expr* value = nullptr;
  int conversion = -1;          // -1, or 's', 'r', 'a'
  Expr* format_spec = nullptr;  // a JoinedStr, or null
};

/// `{value!r:spec}` inside a t-string.
struct Interpolation : Expr {
  static constexpr ExprKind kKind = ExprKind::Interpolation;
  Expr* value = nullptr;
  std::string_view str;  // the expression's text, as CPython keeps it
  int conversion = -1;
  Expr* format_spec = nullptr;  // a JoinedStr, or null
};

/// An f-string (possibly concatenated with plain strings).
struct JoinedStr : Expr {
  static constexpr ExprKind kKind = ExprKind::JoinedStr;
  ExprSeq values;     // Constant (str) and FormattedValue parts
  StringParts parts;  // the literal pieces; empty for a format spec
};

/// A t-string (possibly concatenated with other t-strings).
struct TemplateStr : Expr {
  static constexpr ExprKind kKind = ExprKind::TemplateStr;
  ExprSeq values;  // Constant (str) and Interpolation parts
  StringParts parts;
};

struct Constant : Expr {
  static constexpr ExprKind kKind = ExprKind::Constant;
  enum Type : std::uint8_t { None, True, False, Ellipsis, Str, Bytes, Int, Float, Complex };
  Type type = None;
  bool kind_u = false;     // CPython's kind "u": the first piece has a u prefix
  std::string_view value;  // Str: decoded UTF-8 (WTF-8 for lone surrogates); Bytes: the bytes;
                           // numbers: the literal's text
  StringParts parts;       // Str and Bytes: the pieces; empty otherwise (and in f-strings)
};

struct Attribute : Expr {
  static constexpr ExprKind kKind = ExprKind::Attribute;
  ExprContext ctx = ExprContext::Load;
  Expr* value = nullptr;
  Identifier attr;
};

struct Subscript : Expr {
  static constexpr ExprKind kKind = ExprKind::Subscript;
  ExprContext ctx = ExprContext::Load;
  Expr* value = nullptr;
  Expr* slice = nullptr;
};

struct Starred : Expr {
  static constexpr ExprKind kKind = ExprKind::Starred;
  ExprContext ctx = ExprContext::Load;
  Expr* value = nullptr;
};

struct Name : Expr {
  static constexpr ExprKind kKind = ExprKind::Name;
  ExprContext ctx = ExprContext::Load;  // first: it fits beside the base's fields
  Identifier id;                        // id.range equals the node's range
};

struct List : Expr {
  static constexpr ExprKind kKind = ExprKind::List;
  ExprContext ctx = ExprContext::Load;
  ExprSeq elts;
};

struct Tuple : Expr {
  static constexpr ExprKind kKind = ExprKind::Tuple;
  ExprContext ctx = ExprContext::Load;
  bool parenthesized = false;
  ExprSeq elts;
};

struct Slice : Expr {
  static constexpr ExprKind kKind = ExprKind::Slice;
  Expr* lower = nullptr;
  Expr* upper = nullptr;
  Expr* step = nullptr;
};

// ---------------------------------------------------------------------------------------
// Match patterns

enum class PatternKind : std::uint8_t {
  MatchValue,
  MatchSingleton,
  MatchSequence,
  MatchMapping,
  MatchClass,
  MatchStar,
  MatchAs,
  MatchOr,
};

struct Pattern {
  PatternKind kind;
  Range range;

  template <class T>
  auto as() const -> const T* {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  auto is() const -> bool {
    return kind == T::kKind;
  }
};

struct MatchValue : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchValue;
  Expr* value = nullptr;
};

struct MatchSingleton : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchSingleton;
  Constant::Type value = Constant::None;  // None, True or False
};

struct MatchSequence : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchSequence;
  PatternSeq patterns;
};

struct MatchMapping : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchMapping;
  ExprSeq keys;
  PatternSeq patterns;
  Identifier rest;  // `**rest`, or absent
};

struct MatchClass : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchClass;
  Expr* cls = nullptr;
  PatternSeq patterns;
  Seq<Identifier> kwd_attrs;
  PatternSeq kwd_patterns;
};

struct MatchStar : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchStar;
  Identifier name;  // absent for `*_`
};

struct MatchAs : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchAs;
  Pattern* pattern = nullptr;
  Identifier name;  // absent for `_`
};

struct MatchOr : Pattern {
  static constexpr PatternKind kKind = PatternKind::MatchOr;
  PatternSeq patterns;
};

// ---------------------------------------------------------------------------------------
// Type parameters (PEP 695, defaults of PEP 696)

struct TypeParam {
  enum Kind : std::uint8_t { TypeVar, ParamSpec, TypeVarTuple };
  Kind kind = TypeVar;
  Range range;  // `T: bound = default`; `*Ts` and `**P` include their stars
  Identifier name;
  Expr* bound = nullptr;  // TypeVar only
  Expr* default_value = nullptr;
};

// ---------------------------------------------------------------------------------------
// The remaining node types

/// One parameter: the name and its annotation (range from the name to the annotation's end).
struct Arg {
  Range range;
  Identifier arg;
  Expr* annotation = nullptr;
};

struct Arguments {
  Seq<Arg*> posonlyargs;
  Seq<Arg*> args;
  Arg* vararg = nullptr;
  Seq<Arg*> kwonlyargs;
  ExprSeq kw_defaults;  // one per kwonlyarg, null where it has no default
  Arg* kwarg = nullptr;
  ExprSeq defaults;  // defaults of the last positional parameters (posonly and plain)
};

/// A keyword argument `name=value` or `**value` (then `arg` is absent).
struct Keyword {
  Range range;
  Identifier arg;
  Expr* value = nullptr;
};

/// `a.b.c as d` in an import, or `*` in `from m import *`.
struct Alias {
  Range range;
  Identifier name;  // the whole dotted name
  Identifier asname;
};

struct ExceptHandler {
  Range range;  // from `except` to the end of the block
  Expr* type = nullptr;
  Identifier name;
  StmtSeq body;
};

struct Comprehension {
  Expr* target = nullptr;
  Expr* iter = nullptr;
  ExprSeq ifs;
  bool is_async = false;
};

struct WithItem {
  Expr* context_expr = nullptr;
  Expr* optional_vars = nullptr;
};

struct MatchCase {
  Pattern* pattern = nullptr;
  Expr* guard = nullptr;
  StmtSeq body;
};

}  // namespace zorvik::syntax
