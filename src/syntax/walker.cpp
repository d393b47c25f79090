// The children of each node kind in source order, generated from nodes.def, and the stack
// that walks push them on.
#include "syntax/walker.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace zorvik::syntax {
namespace {

// One tag per node type: statements, expressions and patterns in nodes.def order, so that a
// node's kind plus its family's first tag is its tag, then the types of one struct each. A
// node waiting in a walk carries its tag, so pushing its children takes one switch on it.
enum class Tag : std::uint8_t {
#define ZORVIK_STMT(Type, Kind, name) Type,
#define ZORVIK_EXPR(Type, Kind, name) Type,
#define ZORVIK_PATTERN(Type, Kind, name) Type,
#define ZORVIK_NODE(Type, name) Type,
#include "syntax/nodes.def"
  End,  // no node: the bottom of the stack of nodes to list
};

constexpr int kStatementTypes = 0
#define ZORVIK_STMT(Type, Kind, name) +1
#include "syntax/nodes.def"
    ;
constexpr int kExpressionTypes = 0
#define ZORVIK_EXPR(Type, Kind, name) +1
#include "syntax/nodes.def"
    ;

template <class T>
struct Traits;
template <>
struct Traits<Stmt> {
  static constexpr NodeFamily kFamily = NodeFamily::Stmt;
  static auto tag(const Stmt& node) -> Tag { return static_cast<Tag>(node.kind); }
};
template <>
struct Traits<Expr> {
  static constexpr NodeFamily kFamily = NodeFamily::Expr;
  static auto tag(const Expr& node) -> Tag {
    return static_cast<Tag>(kStatementTypes + static_cast<int>(node.kind));
  }
};
template <>
struct Traits<Pattern> {
  static constexpr NodeFamily kFamily = NodeFamily::Pattern;
  static auto tag(const Pattern& node) -> Tag {
    return static_cast<Tag>(kStatementTypes + kExpressionTypes + static_cast<int>(node.kind));
  }
};
#define ZORVIK_NODE(Type, name)                               \
  template <>                                                 \
  struct Traits<Type> {                                       \
    static constexpr NodeFamily kFamily = NodeFamily::Type;   \
    static auto tag(const Type&) -> Tag { return Tag::Type; } \
  };
#include "syntax/nodes.def"

// The kinds and the tags must agree, type by type.
#define ZORVIK_STMT(Type, Kind, name) \
  static_assert(static_cast<int>(Tag::Type) == static_cast<int>(Type::kKind));
#define ZORVIK_EXPR(Type, Kind, name) \
  static_assert(static_cast<int>(Tag::Type) == kStatementTypes + static_cast<int>(Type::kKind));
#define ZORVIK_PATTERN(Type, Kind, name)       \
  static_assert(static_cast<int>(Tag::Type) == \
                kStatementTypes + kExpressionTypes + static_cast<int>(Type::kKind));
#include "syntax/nodes.def"

// The most places a node's children take in its walk.
constexpr int kMostPlaces = std::max({0
#define ZORVIK_FIELD(type, name, initial, walk, dump) , (walk)
#define ZORVIK_WALK_STEP(walk, statement) , (walk)
#include "syntax/nodes.def"
});

// children_at<R>(node, out): the children at place R of the node's walk. (The output's type
// is a parameter so that the fields at other places are never compiled.)
#define ZORVIK_STMT(Type, Kind, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_EXPR(Type, Kind, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_PATTERN(Type, Kind, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_NODE(Type, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_CHILDREN_AT(Type)                                                        \
  template <int R, class O>                                                             \
  [[maybe_unused, gnu::always_inline]] inline void children_at(const Type& n, O& out) { \
    static_cast<void>(n);                                                               \
    static_cast<void>(out);
#define ZORVIK_FIELD(type, name, initial, walk, dump) \
  if constexpr (R == (walk)) {                        \
    out.add(n.name);                                  \
  }
#define ZORVIK_WALK_STEP(walk, statement) \
  if constexpr (R == (walk)) {            \
    statement;                            \
  }
#define ZORVIK_END }
#include "syntax/nodes.def"
#undef ZORVIK_CHILDREN_AT

// Pushes the children of `node`, the last place first.
template <class T, class O, int... R>
[[gnu::always_inline]] inline void children_last_first(const T& node, O& out,
                                                       std::integer_sequence<int, R...>) {
  (children_at<kMostPlaces - R>(node, out), ...);
}

// Counts the children a node pushes (at most), through the same generated code.
struct ChildCount {
  std::size_t count = 0;

  template <class T>
  void add(const T*) {
    ++count;
  }
  template <class T>
  void add(Seq<T*> nodes) {
    count += nodes.size();
  }
  void by_position(ExprSeq args, Seq<Keyword*> keywords) { count += args.size() + keywords.size(); }
  template <class V>
  void pairs(ExprSeq keys, Seq<V*> values) {
    count += keys.size() + values.size();
  }
  void parameters(const Arguments& node) {
    count += node.posonlyargs.size() + node.args.size() + node.defaults.size() +
             node.kwonlyargs.size() + node.kw_defaults.size() + 2;
  }
};

}  // namespace

namespace detail {

auto walk_stack() -> WalkStack& {
  thread_local WalkStack stack;
  return stack;
}

namespace {
template <class T>
[[gnu::always_inline]] inline auto walk_item(const T* node) -> WalkItem {
  return {node, static_cast<std::uint8_t>(Traits<T>::tag(*node)), Traits<T>::kFamily, false};
}

// What the generated children_at() calls while a walk pushes a node's children, into room
// made for them all: the last child first, so that they come off in walk order.
class StackPusher {
 public:
  explicit StackPusher(WalkItem* top) : top_(top) {}
  auto top() const -> const WalkItem* { return top_; }

  template <class T>
  [[gnu::always_inline]] void add(const T* node) {
    if (node != nullptr) {
      *top_++ = walk_item(node);
    }
  }
  template <class T>
  [[gnu::always_inline]] void add(Seq<T*> nodes) {
    for (std::size_t i = nodes.size(); i-- > 0;) {
      add(nodes[i]);
    }
  }

  // Positional arguments and keywords may interleave (`f(a, k=1, *b)`): in the walk they are
  // merged by position, so the later of the two last ones goes first here.
  [[gnu::always_inline]] void by_position(ExprSeq args, Seq<Keyword*> keywords) {
    std::size_t i = args.size();
    std::size_t j = keywords.size();
    while (i > 0 || j > 0) {
      if (j > 0 && (i == 0 || args[i - 1]->range.start < keywords[j - 1]->range.start)) {
        add(keywords[--j]);
      } else {
        add(args[--i]);
      }
    }
  }

  // `{k: v, **m}` and `{k: p, **rest}`: each key (null for `**`) walks before its value.
  template <class V>
  [[gnu::always_inline]] void pairs(ExprSeq keys, Seq<V*> values) {
    for (std::size_t i = values.size(); i-- > 0;) {
      add(values[i]);
      if (i < keys.size()) {
        add(keys[i]);
      }
    }
  }

  // Each parameter walks before its default; defaults belong to the last positional
  // parameters, across the `/`.
  [[gnu::always_inline]] void parameters(const Arguments& node) {
    add(node.kwarg);
    for (std::size_t i = node.kwonlyargs.size(); i-- > 0;) {
      if (i < node.kw_defaults.size()) {
        add(node.kw_defaults[i]);
      }
      add(node.kwonlyargs[i]);
    }
    add(node.vararg);
    const std::size_t posonly = node.posonlyargs.size();
    const std::size_t positional = posonly + node.args.size();
    const std::size_t first_default = positional - std::min(positional, node.defaults.size());
    for (std::size_t index = positional; index-- > 0;) {
      if (index >= first_default) {
        add(node.defaults[index - first_default]);
      }
      add(index < posonly ? node.posonlyargs[index] : node.args[index - posonly]);
    }
  }

 private:
  WalkItem* top_;
};

template <class T>
[[gnu::always_inline]] inline void push_children_of(const T& node, WalkStack& stack) {
  constexpr auto kPlaces = std::make_integer_sequence<int, kMostPlaces>{};
  ChildCount count;
  children_last_first(node, count, kPlaces);
  if (count.count == 0) {
    return;
  }
  StackPusher out(stack.make_room(count.count));
  children_last_first(node, out, kPlaces);
  stack.set_top(out.top());
}
}  // namespace

void push_node(NodeFamily family, const void* node, WalkStack& stack) {
  switch (family) {
#define ZORVIK_PUSH(Family, Type, hook)                    \
  case NodeFamily::Family:                                 \
    stack.push(walk_item(static_cast<const Type*>(node))); \
    return;
    ZORVIK_NODE_FAMILIES(ZORVIK_PUSH)
#undef ZORVIK_PUSH
  }
}

void push_children(const WalkItem& item, WalkStack& stack) {
  switch (static_cast<Tag>(item.tag)) {
#define ZORVIK_PUSH_CHILDREN(Type)                                 \
  case Tag::Type:                                                  \
    push_children_of(*static_cast<const Type*>(item.node), stack); \
    return;
#define ZORVIK_STMT(Type, Kind, name) ZORVIK_PUSH_CHILDREN(Type)
#define ZORVIK_EXPR(Type, Kind, name) ZORVIK_PUSH_CHILDREN(Type)
#define ZORVIK_PATTERN(Type, Kind, name) ZORVIK_PUSH_CHILDREN(Type)
#define ZORVIK_NODE(Type, name) ZORVIK_PUSH_CHILDREN(Type)
#include "syntax/nodes.def"
#undef ZORVIK_PUSH_CHILDREN
    case Tag::End:
      return;
  }
}

}  // namespace detail

}  // namespace zorvik::syntax
