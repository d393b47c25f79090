// The children of each node kind in source order, generated from nodes.def, and the node
// lists built from them.
#include "syntax/walker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace zorvik::syntax {
namespace {

// One tag per node type: statements, expressions and patterns in nodes.def order, so that a
// node's kind plus its family's first tag is its tag, then the types of one struct each. A
// node waiting to be listed carries its tag, so listing it takes one switch on it.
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

// A node still to be listed, laid out as its entry will be (the tag falls in the entry's
// padding), so that listing it is one copy.
struct Pending {
  const void* node;
  std::uint32_t parent;  // the index of its parent's entry, or kNoParent
  NodeFamily family;
  Tag tag;
};
static_assert(sizeof(Pending) == sizeof(FlatNode) && std::is_trivially_copyable_v<FlatNode> &&
              offsetof(Pending, node) == offsetof(FlatNode, node) &&
              offsetof(Pending, parent) == offsetof(FlatNode, end) &&
              offsetof(Pending, family) == offsetof(FlatNode, family));
constexpr std::uint32_t kNoParent = 0xFFFFFFFF;

// The most places a node's children take in its walk.
constexpr int kMostPlaces = std::max({0
#define ZORVIK_FIELD(type, name, initial, walk, dump) , (walk)
#define ZORVIK_WALK_STEP(walk, statement) , (walk)
#include "syntax/nodes.def"
});

using detail::Storage;
using NodeStorage = Storage<FlatNode>;

// Scratch space kept between files, so that listing a tree allocates only while the largest
// tree so far grows. Listing runs no hooks, so it never nests and one stack serves every list.
auto pending_stack() -> Storage<Pending>& {
  thread_local Storage<Pending> stack;
  return stack;
}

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
[[gnu::always_inline]] inline void push_children(const T& node, O& out,
                                                 std::integer_sequence<int, R...>) {
  (children_at<kMostPlaces - R>(node, out), ...);
}

// A statement, expression or pattern keeps the low 24 bits of its index beside its kind, in
// the first four bytes of the node. Written as a bit-field, that is three byte stores; as the
// whole word with the kind the case already knows, it is one.
template <class Kinded>
constexpr auto kind_and_index_share_a_word() -> bool {
  Kinded probe{};
  probe.kind = static_cast<decltype(probe.kind)>(0x5A);
  probe.flat_index = 0xABCDEF;
  auto bytes = std::bit_cast<std::array<unsigned char, sizeof(Kinded)>>(probe);
  return bytes[0] == 0x5A && bytes[1] == 0xEF && bytes[2] == 0xCD && bytes[3] == 0xAB;
}
// Clang cannot bit_cast a type with bit-fields in a constant expression; both compilers lay
// the fields out by the same ABI, so checking under GCC covers the clang build as well.
#if !defined(__clang__)
static_assert(kind_and_index_share_a_word<Stmt>() && kind_and_index_share_a_word<Expr>() &&
              kind_and_index_share_a_word<Pattern>());
#endif

// Lets a node find its own entry again; nodes keep their index where they have room.
template <class T>
[[gnu::always_inline]] inline void remember_index(const T& node, std::uint32_t index) {
  if constexpr (requires { T::kKind; }) {
    // The tree's nodes are the parser's, never const objects; the kind is rewritten unchanged.
    const std::uint32_t word = static_cast<std::uint32_t>(T::kKind) | index << 8;
    std::memcpy(static_cast<void*>(const_cast<T*>(&node)), &word, sizeof word);
  } else if constexpr (requires { node.flat_index.value; }) {
    node.flat_index.value = index;
  }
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

// The item that lists `node`, a child of the entry at `parent`.
template <class T>
[[gnu::always_inline]] inline auto pending_item(const T* node, std::uint32_t parent) -> Pending {
  return {node, parent, Traits<T>::kFamily, Traits<T>::tag(*node)};
}

// Lists trees, in walk order, into a node list whose entries each hold the index past their
// subtree, in the room it is given (see list_nodes).
//
// The nodes still to list wait on a stack, the next on top; the children of a node are pushed
// last first, so that they pop in walk order. Each pending node becomes one entry, so pending
// nodes and entries together must fit the list, and pending nodes the stack: one bound, the
// stack's end less one slot per entry written, keeps both, checked once per node that has
// children. When it would be passed, the lister stops there and leaves the growing to its
// caller: so listing calls nothing, and everything it holds stays in registers.
//
// An entry is its pending item copied whole, so until its subtree ends its `end` holds its
// parent's index: the entries still open form a chain from the one listed last up to the
// root. A new entry ends every subtree on that chain below its parent; the item of no node at
// the bottom of the stack ends the rest.
template <bool kRemember>
class Lister {
 public:
  // `stack` holds `pending` items, the bottom one first; `index` entries are written, and one
  // more when resuming; `capacity` less the entries written is the room for pending items.
  Lister(FlatNode* entries, Pending* stack, std::size_t pending, std::size_t capacity,
         std::uint32_t index, bool resume)
      : entries_(entries),
        top_(stack + pending),
        limit_(stack + capacity - index - (resume ? 1 : 0)),
        index_(index) {}

  // Lists the pending nodes. True when done, with index() entries. False when out of room,
  // with stalled() listed as the entry at index() but its children not pushed: run again with
  // more room and that item, it pushes them and goes on.
  [[gnu::always_inline]] auto run(const Pending* resume) -> bool {
    std::uint32_t index = index_;
    Pending current;
    if (resume != nullptr) {
      current = *resume;
    } else {
      next(index, current);
    }
    for (;;) {
      parent_ = index;
      switch (current.tag) {
        case Tag::End:
          // Its entry, past the others, has ended every open subtree; it is not one itself.
          index_ = index;
          return true;
#define ZORVIK_LIST(Type)                                           \
  case Tag::Type: {                                                 \
    const auto& typed = *static_cast<const Type*>(current.node);    \
    if constexpr (kRemember) {                                      \
      remember_index(typed, index);                                 \
    }                                                               \
    ChildCount children;                                            \
    push_children(typed, children, kPlaces);                        \
    if (static_cast<std::size_t>(limit_ - top_) < children.count) { \
      index_ = index;                                               \
      stalled_ = current;                                           \
      needed_ = children.count;                                     \
      return false;                                                 \
    }                                                               \
    push_children(typed, *this, kPlaces);                           \
    break;                                                          \
  }
#define ZORVIK_STMT(Type, Kind, name) ZORVIK_LIST(Type)
#define ZORVIK_EXPR(Type, Kind, name) ZORVIK_LIST(Type)
#define ZORVIK_PATTERN(Type, Kind, name) ZORVIK_LIST(Type)
#define ZORVIK_NODE(Type, name) ZORVIK_LIST(Type)
#include "syntax/nodes.def"
#undef ZORVIK_LIST
        default:
          std::unreachable();
      }
      ++index;
      next(index, current);
    }
  }

  auto index() const -> std::uint32_t { return index_; }
  auto top() const -> Pending* { return top_; }
  auto stalled() const -> const Pending& { return stalled_; }
  auto needed() const -> std::size_t { return needed_; }

  // What the generated children_at() calls, for the node being listed; room was made.
  template <class T>
  [[gnu::always_inline]] void add(const T* node) {
    if (node != nullptr) {
      push(node, parent_);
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
  static constexpr auto kPlaces = std::make_integer_sequence<int, kMostPlaces>{};

  // Pushes a node (not null) whose room was made.
  template <class T>
  [[gnu::always_inline]] void push(const T* node, std::uint32_t parent) {
    *top_++ = pending_item(node, parent);
  }

  // Lists the top item as the entry at `index` and makes it `current`.
  [[gnu::always_inline]] void next(std::uint32_t index, Pending& current) {
    const Pending* item = --top_;
    current = *item;
    std::memcpy(&entries_[index], item, sizeof(FlatNode));
    close(index, current.parent);
    --limit_;
  }

  // Ends the open subtrees below `parent` where the entry at `index` begins.
  [[gnu::always_inline]] void close(std::uint32_t index, std::uint32_t parent) {
    for (std::uint32_t open = index - 1; open != parent;) {
      const std::uint32_t up = entries_[open].end;
      entries_[open].end = index;
      open = up;
    }
  }

  FlatNode* entries_;
  Pending* top_;
  Pending* limit_;  // the stack's end, less one slot per entry written
  std::uint32_t index_;
  std::uint32_t parent_ = kNoParent;
  Pending stalled_{};
  std::size_t needed_ = 0;
};

// Lists into `out` the `roots` trees that `push_roots(at)` writes as pending items from `at`
// on (the last tree first); returns the number of entries. The list starts with the room the
// largest list so far needed, the stack with the room the most pending nodes so far needed,
// and each doubles when it is short.
template <bool kRemember, class Roots>
auto list_nodes(NodeStorage& out, std::size_t roots, Roots push_roots) -> std::size_t {
  auto& stack = pending_stack();
  std::size_t pending = roots + 1;  // with the bottom item
  std::size_t written = 0;          // entries, the stalled one included
  std::size_t needed = 0;           // pushes the stalled node wants
  bool started = false;
  Pending stalled{};
  for (;;) {
    if (out.capacity() < pending + written + needed) {
      out.grow(written,
               std::max({out.capacity() * 2, pending + written + needed, std::size_t{1024}}));
    }
    if (stack.capacity() < pending + needed) {
      stack.grow(started ? pending : 0,
                 std::max({stack.capacity() * 2, pending + needed, std::size_t{256}}));
    }
    if (!started) {
      stack.data()[0] = {nullptr, kNoParent, NodeFamily::Stmt, Tag::End};
      push_roots(stack.data() + 1);
      started = true;
    }
    // The lister counts one bound down per entry, the list's; while the stack's is the
    // tighter, that stops it early now and then, to be given fresh room here.
    const std::size_t room = std::min(out.capacity(), stack.capacity() + written);
    const bool resume = written != 0;
    Lister<kRemember> lister(out.data(), stack.data(), pending, room,
                             static_cast<std::uint32_t>(written) - (resume ? 1 : 0), resume);
    if (lister.run(resume ? &stalled : nullptr)) {
      return lister.index();
    }
    written = lister.index() + std::size_t{1};
    pending = static_cast<std::size_t>(lister.top() - stack.data());
    needed = lister.needed();
    stalled = lister.stalled();
  }
}

// A list given back by a tree that is gone, kept for the next tree of the thread.
auto spare_list() -> NodeStorage& {
  thread_local NodeStorage spare;
  return spare;
}
auto live_trees() -> FlatTree*& {
  thread_local FlatTree* first = nullptr;
  return first;
}

// The item that lists a node of the given family as a tree.
auto root_item(NodeFamily family, const void* node) -> Pending {
  switch (family) {
#define ZORVIK_ROOT(Family, Type, hook) \
  case NodeFamily::Family:              \
    return pending_item(static_cast<const Type*>(node), kNoParent);
    ZORVIK_NODE_FAMILIES(ZORVIK_ROOT)
#undef ZORVIK_ROOT
  }
  return {};
}

}  // namespace

namespace detail {
auto open_nodes() -> std::vector<std::uint32_t>& {
  thread_local std::vector<std::uint32_t> open;
  return open;
}
}  // namespace detail

FlatTree::FlatTree(StmtList body) : body_(body), registry_(&live_trees()) {
  auto& first = *registry_;
  next_ = first;
  if (first != nullptr) {
    first->prev_ = this;
  }
  first = this;
}

FlatTree::~FlatTree() {
  unlink();
  auto& spare = spare_list();
  if (nodes_.capacity() > spare.capacity()) {
    spare.swap(nodes_);
  }
}

auto FlatTree::nodes() -> std::span<const FlatNode> {
  if (!built_) {
    build();
  }
  return {nodes_.data(), size_};
}

void FlatTree::build() {
  built_ = true;
  nodes_.swap(spare_list());
  size_ = list_nodes<true>(nodes_, body_.size(), [this](Pending* at) {
    for (auto it = body_.rbegin(); it != body_.rend(); ++it) {
      *at++ = pending_item(static_cast<const Stmt*>(*it), kNoParent);
    }
  });
}

auto FlatTree::find_here(const void* node, std::uint32_t hint) const -> Place {
  // A node keeps the low 24 bits of its index at least: try each index with those bits.
  const FlatNode* entries = nodes_.data();
  for (std::size_t index = hint; index < size_; index += std::size_t{1} << 24) {
    if (entries[index].node == node) {
      return {entries, static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(size_)};
    }
  }
  return {};
}

auto FlatTree::find(const void* node, std::uint32_t hint) -> Place {
  for (FlatTree* tree = live_trees(); tree != nullptr; tree = tree->next_) {
    if (tree->built_) {
      if (auto place = tree->find_here(node, hint); place.nodes != nullptr) {
        tree->to_front();
        return place;
      }
    }
  }
  // The first walk of a tree lists it. Rules begin at the module's statements, so a tree whose
  // body holds the node is the one to list; failing that, any tree not listed yet may hold it.
  for (FlatTree* tree = live_trees(); tree != nullptr; tree = tree->next_) {
    if (!tree->built_ &&
        std::find(tree->body_.begin(), tree->body_.end(), node) != tree->body_.end()) {
      tree->build();
      tree->to_front();
      return tree->find_here(node, hint);
    }
  }
  for (FlatTree* tree = live_trees(); tree != nullptr; tree = tree->next_) {
    if (!tree->built_) {
      tree->build();
      if (auto place = tree->find_here(node, hint); place.nodes != nullptr) {
        tree->to_front();
        return place;
      }
    }
  }
  return {};
}

// The tree walked last is the first one asked next time.
void FlatTree::to_front() {
  auto& first = *registry_;
  if (first == this) {
    return;
  }
  unlink();
  next_ = first;
  first->prev_ = this;
  first = this;
}

void FlatTree::unlink() {
  if (prev_ != nullptr) {
    prev_->next_ = next_;
  } else {
    *registry_ = next_;
  }
  if (next_ != nullptr) {
    next_->prev_ = prev_;
  }
  prev_ = nullptr;
  next_ = nullptr;
}

void flatten_subtree(NodeFamily family, const void* node, std::vector<FlatNode>& out) {
  thread_local NodeStorage list;
  const std::size_t count =
      list_nodes<false>(list, 1, [&](Pending* at) { *at = root_item(family, node); });
  out.assign(list.data(), list.data() + count);
}

}  // namespace zorvik::syntax
