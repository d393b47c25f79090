// The generic walk of a syntax tree: every node in source order (pre-order), with a hook
// per node family. Rules derive from `Walker<Derived>` and hide the hooks they need.
//
// A walk keeps the nodes still to visit on an explicit stack and pushes a node's children
// only when its hook asks for them, so a subtree a rule skips is never enumerated, no walk
// recurses on the native stack, and nothing is allocated once the stack has grown: a
// 1,000,000-term `a + a + ...` (a left-leaning tree a million levels deep) walks like a flat
// list. (A node list shared by every walk of a tree cost more than it saved: only a few rules
// walk expressions, and they skip much of the tree or stop early.)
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

#include "support/buffer.h"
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

namespace detail {
/// A node waiting in a walk, or (`leave`) one whose children are done and whose leave hook
/// is due.
struct WalkItem {
  const void* node;
  std::uint8_t tag;  // the node's type, for enumerating its children
  NodeFamily family;
  bool leave;
};

/// The nodes waiting in walks, the next on top.
class WalkStack {
 public:
  auto size() const -> std::size_t { return items_.size(); }
  auto pop() -> WalkItem { return items_.pop_back(); }
  void push(const WalkItem& item) {
    make_room(1);
    items_.push_back_in_place(item);
  }
  /// Room for `count` more items; returns where the next goes. Storage may move.
  auto make_room(std::size_t count) -> WalkItem* { return items_.reserve_more(count, 256); }
  /// Declares the items up to `top` (from make_room) pushed.
  void set_top(const WalkItem* top) { items_.set_end(top); }

 private:
  Buffer<WalkItem> items_;
};

/// The stack shared by nested walks (each uses the part above where it began), so that
/// walking allocates nothing once it has grown.
auto walk_stack() -> WalkStack&;
/// Pushes the item of a node of `family`.
void push_node(NodeFamily family, const void* node, WalkStack& stack);
/// Pushes the children of the item's node, the last first, so that they come off in walk
/// order.
void push_children(const WalkItem& item, WalkStack& stack);
}  // namespace detail

template <class Derived>
class Walker {
 public:
  void walk(StmtList statements) {
    auto& stack = detail::walk_stack();
    const std::size_t base = stack.size();
    for (std::size_t i = statements.size(); i-- > 0;) {
      detail::push_node(NodeFamily::Stmt, statements[i], stack);
    }
    run(stack, base);
  }
  void walk(const Stmt& node) { start(NodeFamily::Stmt, &node, false); }
  void walk(const Expr& node) { start(NodeFamily::Expr, &node, false); }
  void walk(const Pattern& node) { start(NodeFamily::Pattern, &node, false); }
  void walk(const Arguments& node) { start(NodeFamily::Arguments, &node, false); }

  /// Walks the children of a node (not the node itself), as the walk would after a hook
  /// returned true, but without calling the node's leave hook.
  void walk_children(const Stmt& node) { start(NodeFamily::Stmt, &node, true); }
  void walk_children(const Expr& node) { start(NodeFamily::Expr, &node, true); }
  void walk_children(const Pattern& node) { start(NodeFamily::Pattern, &node, true); }
  void walk_children(const ExceptHandler& node) { start(NodeFamily::ExceptHandler, &node, true); }

  // Default hooks: descend everywhere, do nothing.
#define ZORVIK_DEFAULT_HOOKS(Family, Type, hook)        \
  auto visit_##hook(const Type&)->bool { return true; } \
  void leave_##hook(const Type&) {}
  ZORVIK_NODE_FAMILIES(ZORVIK_DEFAULT_HOOKS)
#undef ZORVIK_DEFAULT_HOOKS

 private:
  auto self() -> Derived& { return static_cast<Derived&>(*this); }

  void start(NodeFamily family, const void* node, bool children_only) {
    auto& stack = detail::walk_stack();
    const std::size_t base = stack.size();
    detail::push_node(family, node, stack);
    if (children_only) {
      detail::push_children(stack.pop(), stack);
    }
    run(stack, base);
  }

  // Leave hooks cost an item per entered node; walkers without any skip it.
  static constexpr auto has_leave_hooks() -> bool {
    bool any = false;
#define ZORVIK_HAS_LEAVE(Family, Type, hook) \
  any = any || !std::is_same_v<decltype(&Derived::leave_##hook), void (Walker::*)(const Type&)>;
    ZORVIK_NODE_FAMILIES(ZORVIK_HAS_LEAVE)
#undef ZORVIK_HAS_LEAVE
    return any;
  }

  // Takes items off the stack down to `base`. A hook may walk too, on the same stack: it
  // takes off only what it pushed, so the items here are as they were (the storage may move,
  // so an item is copied before its hook runs). One copy per walker: every walk ends here,
  // and inlined into each it only grows them.
  [[gnu::noinline]] void run(detail::WalkStack& stack, std::size_t base) {
    while (stack.size() > base) {
      const detail::WalkItem item = stack.pop();
      if constexpr (has_leave_hooks()) {
        if (item.leave) {
          leave(item);
          continue;
        }
      }
      if (!enter(item)) {
        continue;
      }
      if constexpr (has_leave_hooks()) {
        stack.push({item.node, item.tag, item.family, true});
      }
      detail::push_children(item, stack);
    }
  }

  auto enter(const detail::WalkItem& item) -> bool {
    switch (item.family) {
#define ZORVIK_ENTER(Family, Type, hook) \
  case NodeFamily::Family:               \
    return self().visit_##hook(*static_cast<const Type*>(item.node));
      ZORVIK_NODE_FAMILIES(ZORVIK_ENTER)
#undef ZORVIK_ENTER
    }
    return false;
  }

  void leave(const detail::WalkItem& item) {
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
