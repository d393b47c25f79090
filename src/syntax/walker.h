// The generic walk of a syntax tree: every node in source order (pre-order), with a hook
// per node family. Rules derive from `Walker<Derived>` and hide the hooks they need.
//
// The children of every node are enumerated once per tree, into its node list: the nodes
// in walk order, each with the index just past its subtree. A walk is then a scan of that
// list that skips a subtree by jumping to its end, so twelve rules walking one tree cost one
// enumeration, and no walk recurses on the native stack or allocates: a 1,000,000-term
// `a + a + ...` (a left-leaning tree a million levels deep) walks like a flat list. The list
// of a parsed module is built on the first walk of any of its nodes and lives with the parse
// result; a walk over nodes of no parse result (a tree built by hand) lists them itself.
//
// Hooks (all optional; a derived class hides the ones it needs, no `virtual`):
//   auto visit_stmt(const Stmt&) -> bool      true: walk into the children, then leave_stmt
//   void leave_stmt(const Stmt&)              after the children (only when visit said true)
//   and the same pair for expr, pattern, arguments, arg, keyword, alias, except_handler,
//   type_param, comprehension, with_item, match_case.
//
// A visitor that carries context (inside a class, inside a test ...) either keeps its own
// stack of saved values (push in visit_*, pop in leave_*), or, for statements, which nest
// only as deep as indentation allows, walks the children itself from the hook:
//
//   class ClassDepth : public Walker<ClassDepth> {
//    public:
//     auto visit_stmt(const Stmt& statement) -> bool {
//       if (const auto* def = statement.as<FunctionDef>()) {
//         judge(*def, in_class_);
//       }
//       if (statement.is<ClassDef>()) {
//         bool saved = std::exchange(in_class_, true);
//         walk_children(statement);  // a nested walk of decorators, bases, body ...
//         in_class_ = saved;
//         return false;              // children done already
//       }
//       return true;
//     }
//    private:
//     bool in_class_ = false;
//   };
//   ClassDepth{}.walk(parse.body());
//
// Source order: decorators, type parameters, parameters (each followed by its default),
// the return annotation, then the body; call arguments and keywords in the order written
// (likewise class bases and keywords, dict keys and values, mapping-pattern keys and
// patterns); the element of a comprehension before its `for` clauses; `a if b else c` as
// a, b, c. Identifiers are not nodes: read them from their owners. The order of each node's
// children is given in nodes.def.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/ast.h"

namespace zorvik::syntax {

// Each family of nodes: its enumerator and node type, and its hooks' names.
#define ZORVIK_NODE_FAMILIES(X)                   \
  X(Stmt, Stmt, stmt)                             \
  X(Expr, Expr, expr)                             \
  X(Pattern, Pattern, pattern)                    \
  X(Arguments, Arguments, arguments)              \
  X(Arg, Arg, arg)                                \
  X(Keyword, Keyword, keyword)                    \
  X(Alias, Alias, alias)                          \
  X(ExceptHandler, ExceptHandler, except_handler) \
  X(TypeParam, TypeParam, type_param)             \
  X(Comprehension, Comprehension, comprehension)  \
  X(WithItem, WithItem, with_item)                \
  X(MatchCase, MatchCase, match_case)

enum class NodeFamily : std::uint8_t {
#define ZORVIK_FAMILY_ENUMERATOR(Family, Type, hook) Family,
  ZORVIK_NODE_FAMILIES(ZORVIK_FAMILY_ENUMERATOR)
#undef ZORVIK_FAMILY_ENUMERATOR
};

/// One entry of a tree's node list.
struct FlatNode {
  const void* node;
  std::uint32_t end;  // the index just past the node's subtree
  NodeFamily family;
};

namespace detail {
/// Raw storage for trivially copyable entries, grown by doubling and never initialised: the
/// node lists are written entry by entry.
template <class T>
class Storage {
 public:
  auto data() const -> T* { return data_.get(); }
  auto capacity() const -> std::size_t { return capacity_; }
  /// Keeps the first `used` entries and makes room for at least `wanted` in all.
  void grow(std::size_t used, std::size_t wanted) {
    std::size_t capacity = std::max({wanted, capacity_ * 2, std::size_t{256}});
    auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
    std::copy_n(data_.get(), used, bigger.get());
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  void swap(Storage& other) noexcept {
    data_.swap(other.data_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t capacity_ = 0;
};
}  // namespace detail

/// The node list of one parsed module, built on first use. While it exists, walks on the
/// thread that made it find the nodes of its tree in it (walks elsewhere list what they walk
/// themselves).
class FlatTree {
 public:
  explicit FlatTree(StmtList body);
  ~FlatTree();
  FlatTree(const FlatTree&) = delete;
  auto operator=(const FlatTree&) -> FlatTree& = delete;

  /// The list: every node of the module in walk order.
  auto nodes() -> std::span<const FlatNode>;

  /// Where `node` stands in the list of the live tree that holds it; `hint` is the index the
  /// node keeps (perhaps only its low 24 bits). Null when no live tree holds the node.
  struct Place {
    const FlatNode* nodes = nullptr;
    std::uint32_t index = 0;
    std::uint32_t size = 0;  // of the whole list
  };
  static auto find(const void* node, std::uint32_t hint) -> Place;

 private:
  auto find_here(const void* node, std::uint32_t hint) const -> Place;
  void build();
  void to_front();
  void unlink();

  StmtList body_;
  detail::Storage<FlatNode> nodes_;
  std::size_t size_ = 0;
  bool built_ = false;
  FlatTree** registry_;  // the first live tree of the thread that made this one
  FlatTree* next_ = nullptr;
  FlatTree* prev_ = nullptr;
};

/// Lists `node` and its subtree, in walk order, into `out` (emptied first), for a node that
/// belongs to no live tree.
void flatten_subtree(NodeFamily family, const void* node, std::vector<FlatNode>& out);

namespace detail {
/// The nodes whose leave hook is still due, shared by nested walks (each uses the part above
/// where it began), so that walking allocates nothing once the stack has grown.
auto open_nodes() -> std::vector<std::uint32_t>&;
}  // namespace detail

template <class Derived>
class Walker {
 public:
  void walk(StmtList statements) {
    for (std::size_t i = 0; i < statements.size();) {
      const Stmt& first = *statements[i];
      const auto place = FlatTree::find(&first, first.flat_index);
      if (place.nodes == nullptr) {
        walk(first);
        ++i;
        continue;
      }
      // The statements of one block follow one another in the list: one search serves them.
      std::uint32_t index = place.index;
      do {
        scan(place.nodes, index, false);
        index = place.nodes[index].end;
        ++i;
      } while (i < statements.size() && index < place.size &&
               place.nodes[index].node == statements[i]);
    }
  }
  void walk(const Stmt& node) { start(NodeFamily::Stmt, &node, node.flat_index, false); }
  void walk(const Expr& node) { start(NodeFamily::Expr, &node, node.flat_index, false); }
  void walk(const Pattern& node) { start(NodeFamily::Pattern, &node, node.flat_index, false); }
  void walk(const Arguments& node) {
    start(NodeFamily::Arguments, &node, node.flat_index.value, false);
  }

  /// Walks the children of a node (not the node itself), as the walk would after a hook
  /// returned true, but without calling the node's leave hook.
  void walk_children(const Stmt& node) { start(NodeFamily::Stmt, &node, node.flat_index, true); }
  void walk_children(const Expr& node) { start(NodeFamily::Expr, &node, node.flat_index, true); }
  void walk_children(const Pattern& node) {
    start(NodeFamily::Pattern, &node, node.flat_index, true);
  }
  void walk_children(const ExceptHandler& node) {
    start(NodeFamily::ExceptHandler, &node, node.flat_index.value, true);
  }

  // Default hooks: descend everywhere, do nothing.
#define ZORVIK_DEFAULT_HOOKS(Family, Type, hook)        \
  auto visit_##hook(const Type&)->bool { return true; } \
  void leave_##hook(const Type&) {}
  ZORVIK_NODE_FAMILIES(ZORVIK_DEFAULT_HOOKS)
#undef ZORVIK_DEFAULT_HOOKS

 private:
  auto self() -> Derived& { return static_cast<Derived&>(*this); }

  void start(NodeFamily family, const void* node, std::uint32_t hint, bool children_only) {
    if (auto place = FlatTree::find(node, hint); place.nodes != nullptr) {
      scan(place.nodes, place.index, children_only);
      return;
    }
    std::vector<FlatNode> own;
    flatten_subtree(family, node, own);
    scan(own.data(), 0, children_only);
  }

  // Leave hooks cost a stack of open nodes; walkers without any skip it.
  static constexpr auto has_leave_hooks() -> bool {
    bool any = false;
#define ZORVIK_HAS_LEAVE(Family, Type, hook) \
  any = any || !std::is_same_v<decltype(&Derived::leave_##hook), void (Walker::*)(const Type&)>;
    ZORVIK_NODE_FAMILIES(ZORVIK_HAS_LEAVE)
#undef ZORVIK_HAS_LEAVE
    return any;
  }

  // Visits the subtree of `nodes[root]` (or only the subtrees of its children). One copy per
  // walker: every walk ends here, and inlined into each it only grows them.
  [[gnu::noinline]] void scan(const FlatNode* nodes, std::uint32_t root, bool children_only) {
    std::uint32_t i = children_only ? root + 1 : root;
    const std::uint32_t last = nodes[root].end;
    if constexpr (!has_leave_hooks()) {
      while (i < last) {
        i = enter(nodes[i]) ? i + 1 : nodes[i].end;
      }
    } else {
      // Hooks may walk too, on the same stack, but leave it as they found it: the end of the
      // innermost node open here stays known between them.
      auto& open = detail::open_nodes();
      const auto base = open.size();
      std::uint32_t next_close = last;
      while (i < last) {
        if (i >= next_close) {
          next_close = close_before(nodes, i, open, base, last);
        }
        if (enter(nodes[i])) {
          open.push_back(i);
          next_close = nodes[i].end;
          ++i;
        } else {
          i = nodes[i].end;
        }
      }
      close_before(nodes, last, open, base, last);
    }
  }

  // Leaves the open nodes whose subtrees end at or before `i`, innermost first; returns the
  // end of the innermost node still open (or `last`).
  auto close_before(const FlatNode* nodes, std::uint32_t i, std::vector<std::uint32_t>& open,
                    std::size_t base, std::uint32_t last) -> std::uint32_t {
    while (open.size() > base) {
      const FlatNode& innermost = nodes[open.back()];
      if (innermost.end > i) {
        return innermost.end;
      }
      open.pop_back();
      leave(innermost);
    }
    return last;
  }

  auto enter(const FlatNode& item) -> bool {
    switch (item.family) {
#define ZORVIK_ENTER(Family, Type, hook) \
  case NodeFamily::Family:               \
    return self().visit_##hook(*static_cast<const Type*>(item.node));
      ZORVIK_NODE_FAMILIES(ZORVIK_ENTER)
#undef ZORVIK_ENTER
    }
    return false;
  }

  void leave(const FlatNode& item) {
    switch (item.family) {
#define ZORVIK_LEAVE(Family, Type, hook) \
  case NodeFamily::Family:               \
    return self().leave_##hook(*static_cast<const Type*>(item.node));
      ZORVIK_NODE_FAMILIES(ZORVIK_LEAVE)
#undef ZORVIK_LEAVE
    }
  }
};

}  // namespace zorvik::syntax
