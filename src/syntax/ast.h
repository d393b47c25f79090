// The syntax tree of a Python module. Node names and fields follow Python's `ast` module, so
// `ast` documentation describes them; the differences are listed here.
//
// Storage: every node lives in the arena of its ParseResult and is freed with it, in one step.
// Children are pointers; child lists are `Seq`s (pointer and 32-bit count into the arena).
// Nodes are plain data: read them, never build them outside the parser. The node types and
// their fields are listed once, in nodes.def, with their place in the walk and in the dump.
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
#include <type_traits>
#include <utility>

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

// Every node type, declared ahead: nodes point at one another in every direction.
#define ZORVIK_STMT(Type, Kind, name) struct Type;
#define ZORVIK_EXPR(Type, Kind, name) struct Type;
#define ZORVIK_PATTERN(Type, Kind, name) struct Type;
#define ZORVIK_NODE(Type, name) struct Type;
#include "syntax/nodes.def"
struct Expr;
struct Pattern;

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

/// One piece of a string literal: `"a" rb'b' f"c{x}"` has three.
struct StringPart {
  enum Type : std::uint8_t { Plain, Bytes, FString, TString };
  Type type = Plain;
  bool raw = false;
  bool unicode = false;  // a `u` prefix
  Range range;           // prefix and quotes included
};
using StringParts = Seq<StringPart>;

/// A field's place that a node's own step handles (see nodes.def).
inline constexpr int kByStep = -1;

/// Whether a field of type T holds nodes, and so must be walked and dumped.
template <class T>
inline constexpr bool kHoldsNodes = false;
template <class T>
inline constexpr bool kHoldsNodes<T*> = true;
template <class T>
inline constexpr bool kHoldsNodes<Seq<T*>> = true;

/// Collects the places a node gives its fields and steps in the walk or the dump, so that
/// code generated from nodes.def can insist they are 1, 2, 3 ... each taken once.
class PlaceCheck {
 public:
  constexpr void add(int place) {
    if (place <= 0) {
      return;
    }
    if (place > 30) {
      twice_ = true;
      return;
    }
    twice_ = twice_ || (seen_ >> place & 1U) != 0;
    seen_ |= 1U << place;
    ++count_;
  }
  constexpr auto valid() const -> bool { return !twice_ && seen_ == (1U << (count_ + 1)) - 2; }

 private:
  std::uint32_t seen_ = 0;
  int count_ = 0;
  bool twice_ = false;
};

/// What the parser notes about a statement's subtree, in `KindedNode::notes`.
enum StmtNote : std::uint8_t {
  /// The statement, or something inside it, holds a comprehension: a scope of its own whose
  /// `for` targets are stores, the only stores made inside an expression other than `:=`.
  kHoldsComprehension = 1,
};

/// What statements, expressions and patterns share: their kind, their range, and what the
/// parser notes about them (in the kind's padding, so nodes do not grow).
template <class Kind>
struct KindedNode {
  Kind kind;
  std::uint8_t notes = 0;  // StmtNote bits, for statements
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

#define ZORVIK_STMT(Type, Kind, name) Kind,
enum class StmtKind : std::uint8_t {
#include "syntax/nodes.def"
};
#define ZORVIK_EXPR(Type, Kind, name) Kind,
enum class ExprKind : std::uint8_t {
#include "syntax/nodes.def"
};
#define ZORVIK_PATTERN(Type, Kind, name) Kind,
enum class PatternKind : std::uint8_t {
#include "syntax/nodes.def"
};

struct Stmt : KindedNode<StmtKind> {};
struct Expr : KindedNode<ExprKind> {};
struct Pattern : KindedNode<PatternKind> {};
static_assert(sizeof(Stmt) == 12 && sizeof(Expr) == 12 && sizeof(Pattern) == 12);

#define ZORVIK_STMT(Type, Kind, name) \
  struct Type : Stmt {                \
    static constexpr StmtKind kKind = StmtKind::Kind;
#define ZORVIK_EXPR(Type, Kind, name) \
  struct Type : Expr {                \
    static constexpr ExprKind kKind = ExprKind::Kind;
#define ZORVIK_PATTERN(Type, Kind, name) \
  struct Type : Pattern {                \
    static constexpr PatternKind kKind = PatternKind::Kind;
#define ZORVIK_NODE(Type, name) struct Type {
#define ZORVIK_MEMBERS(...) __VA_ARGS__
#define ZORVIK_FIELD(type, name, initial, walk, dump) type name = initial;
#define ZORVIK_END \
  }                \
  ;
#include "syntax/nodes.def"

// Every node's fields that hold nodes have a place in the walk and in the dump, and the places
// of each are 1, 2, 3 ... each taken once.
#define ZORVIK_CHECK_PLACES static_assert([] { PlaceCheck walk, dump;
#define ZORVIK_STMT(Type, Kind, name) ZORVIK_CHECK_PLACES
#define ZORVIK_EXPR(Type, Kind, name) ZORVIK_CHECK_PLACES
#define ZORVIK_PATTERN(Type, Kind, name) ZORVIK_CHECK_PLACES
#define ZORVIK_NODE(Type, name) ZORVIK_CHECK_PLACES
#define ZORVIK_FIELD(type, name, initial, walk_place, dump_place)               \
  static_assert(((walk_place) != 0 && (dump_place) != 0) || !kHoldsNodes<type>, \
                "a field of nodes needs a place in the walk and in the dump");  \
  walk.add(walk_place);                                                         \
  dump.add(dump_place);
#define ZORVIK_WALK_STEP(place, statement) walk.add(place);
#define ZORVIK_DUMP_STEP(place, statement) dump.add(place);
#define ZORVIK_END                     \
  return walk.valid() && dump.valid(); \
  }(), "places must be 1, 2, 3 ... each taken once");
#include "syntax/nodes.def"
#undef ZORVIK_CHECK_PLACES

namespace detail {

template <class... Types>
struct KindList {};

// Kinds are numbered in nodes.def order, so a node's kind indexes a table of its types.
template <class Base, class F, class... Types>
auto with_type(const Base& node, F& f, KindList<void, Types...>) -> decltype(auto) {
  using Result = std::common_type_t<decltype(f(std::declval<const Types&>()))...>;
  static constexpr Result (*kByKind[])(const Base&, F&) = {
      [](const Base& n, F& g) -> Result { return g(static_cast<const Types&>(n)); }...};
  return kByKind[static_cast<std::size_t>(node.kind)](node, f);
}

}  // namespace detail

/// `f(node)` with `node` as its concrete type (FunctionDef, BinOp, MatchAs ...).
#define ZORVIK_STMT(Type, Kind, name) , Type
template <class F>
auto with_type(const Stmt& node, F&& f) -> decltype(auto) {
  return detail::with_type(node, f,
                           detail::KindList<void
#include "syntax/nodes.def"
                                            >{});
}
#define ZORVIK_EXPR(Type, Kind, name) , Type
template <class F>
auto with_type(const Expr& node, F&& f) -> decltype(auto) {
  return detail::with_type(node, f,
                           detail::KindList<void
#include "syntax/nodes.def"
                                            >{});
}
#define ZORVIK_PATTERN(Type, Kind, name) , Type
template <class F>
auto with_type(const Pattern& node, F&& f) -> decltype(auto) {
  return detail::with_type(node, f,
                           detail::KindList<void
#include "syntax/nodes.def"
                                            >{});
}

}  // namespace zorvik::syntax
