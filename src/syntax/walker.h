// The generic walk of a syntax tree: every node in source order (pre-order), with a hook
// per node family. Rules derive from `Walker<Derived>` and hide the hooks they need.
//
// The walk keeps its own explicit stack, never the native one, so a 1,000,000-term
// `a + a + ...` (a left-leaning tree a million levels deep) walks like a flat list.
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
// a, b, c. Identifiers are not nodes: read them from their owners.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "syntax/ast.h"

namespace zorvik::syntax {

enum class NodeFamily : std::uint8_t {
  Stmt,
  Expr,
  Pattern,
  Arguments,
  Arg,
  Keyword,
  Alias,
  ExceptHandler,
  TypeParam,
  Comprehension,
  WithItem,
  MatchCase,
};

/// A reference to any node of the tree.
struct NodeRef {
  NodeFamily family;
  bool leave = false;  // used by the walk: this entry stands for the leave hook
  const void* node;
};

/// Appends the children of `node` to `out`, in source order.
void append_children(NodeRef node, std::vector<NodeRef>& out);

template <class Derived>
class Walker {
 public:
  void walk(StmtList statements) {
    for (const Stmt* statement : statements) {
      run({NodeFamily::Stmt, false, statement});
    }
  }
  void walk(const Stmt& node) { run({NodeFamily::Stmt, false, &node}); }
  void walk(const Expr& node) { run({NodeFamily::Expr, false, &node}); }
  void walk(const Pattern& node) { run({NodeFamily::Pattern, false, &node}); }
  void walk(const Arguments& node) { run({NodeFamily::Arguments, false, &node}); }

  /// Walks the children of a node (not the node itself), as the walk would after a hook
  /// returned true, but without calling the node's leave hook.
  void walk_children(const Stmt& node) { run_children({NodeFamily::Stmt, false, &node}); }
  void walk_children(const Expr& node) { run_children({NodeFamily::Expr, false, &node}); }
  void walk_children(const Pattern& node) { run_children({NodeFamily::Pattern, false, &node}); }
  void walk_children(const ExceptHandler& node) {
    run_children({NodeFamily::ExceptHandler, false, &node});
  }

  // Default hooks: descend everywhere, do nothing.
  auto visit_stmt(const Stmt&) -> bool { return true; }
  void leave_stmt(const Stmt&) {}
  auto visit_expr(const Expr&) -> bool { return true; }
  void leave_expr(const Expr&) {}
  auto visit_pattern(const Pattern&) -> bool { return true; }
  void leave_pattern(const Pattern&) {}
  auto visit_arguments(const Arguments&) -> bool { return true; }
  void leave_arguments(const Arguments&) {}
  auto visit_arg(const Arg&) -> bool { return true; }
  void leave_arg(const Arg&) {}
  auto visit_keyword(const Keyword&) -> bool { return true; }
  void leave_keyword(const Keyword&) {}
  auto visit_alias(const Alias&) -> bool { return true; }
  void leave_alias(const Alias&) {}
  auto visit_except_handler(const ExceptHandler&) -> bool { return true; }
  void leave_except_handler(const ExceptHandler&) {}
  auto visit_type_param(const TypeParam&) -> bool { return true; }
  void leave_type_param(const TypeParam&) {}
  auto visit_comprehension(const Comprehension&) -> bool { return true; }
  void leave_comprehension(const Comprehension&) {}
  auto visit_with_item(const WithItem&) -> bool { return true; }
  void leave_with_item(const WithItem&) {}
  auto visit_match_case(const MatchCase&) -> bool { return true; }
  void leave_match_case(const MatchCase&) {}

 private:
  auto self() -> Derived& { return static_cast<Derived&>(*this); }

  void run_children(NodeRef root) {
    std::vector<NodeRef> stack;
    push_children(root, stack);
    drain(stack);
  }

  void run(NodeRef root) {
    std::vector<NodeRef> stack{root};
    drain(stack);
  }

  static void push_children(NodeRef node, std::vector<NodeRef>& stack) {
    auto first = stack.size();
    append_children(node, stack);
    // Children come in source order; the stack pops from the back.
    for (auto i = first, j = stack.size(); i + 1 < j; ++i, --j) {
      std::swap(stack[i], stack[j - 1]);
    }
  }

  void drain(std::vector<NodeRef>& stack) {
    while (!stack.empty()) {
      NodeRef item = stack.back();
      stack.pop_back();
      if (item.leave) {
        leave(item);
        continue;
      }
      if (enter(item)) {
        stack.push_back({item.family, true, item.node});
        push_children(item, stack);
      }
    }
  }

  auto enter(NodeRef item) -> bool {
    switch (item.family) {
      case NodeFamily::Stmt:
        return self().visit_stmt(*static_cast<const Stmt*>(item.node));
      case NodeFamily::Expr:
        return self().visit_expr(*static_cast<const Expr*>(item.node));
      case NodeFamily::Pattern:
        return self().visit_pattern(*static_cast<const Pattern*>(item.node));
      case NodeFamily::Arguments:
        return self().visit_arguments(*static_cast<const Arguments*>(item.node));
      case NodeFamily::Arg:
        return self().visit_arg(*static_cast<const Arg*>(item.node));
      case NodeFamily::Keyword:
        return self().visit_keyword(*static_cast<const Keyword*>(item.node));
      case NodeFamily::Alias:
        return self().visit_alias(*static_cast<const Alias*>(item.node));
      case NodeFamily::ExceptHandler:
        return self().visit_except_handler(*static_cast<const ExceptHandler*>(item.node));
      case NodeFamily::TypeParam:
        return self().visit_type_param(*static_cast<const TypeParam*>(item.node));
      case NodeFamily::Comprehension:
        return self().visit_comprehension(*static_cast<const Comprehension*>(item.node));
      case NodeFamily::WithItem:
        return self().visit_with_item(*static_cast<const WithItem*>(item.node));
      case NodeFamily::MatchCase:
        return self().visit_match_case(*static_cast<const MatchCase*>(item.node));
    }
    return false;
  }

  void leave(NodeRef item) {
    switch (item.family) {
      case NodeFamily::Stmt:
        return self().leave_stmt(*static_cast<const Stmt*>(item.node));
      case NodeFamily::Expr:
        return self().leave_expr(*static_cast<const Expr*>(item.node));
      case NodeFamily::Pattern:
        return self().leave_pattern(*static_cast<const Pattern*>(item.node));
      case NodeFamily::Arguments:
        return self().leave_arguments(*static_cast<const Arguments*>(item.node));
      case NodeFamily::Arg:
        return self().leave_arg(*static_cast<const Arg*>(item.node));
      case NodeFamily::Keyword:
        return self().leave_keyword(*static_cast<const Keyword*>(item.node));
      case NodeFamily::Alias:
        return self().leave_alias(*static_cast<const Alias*>(item.node));
      case NodeFamily::ExceptHandler:
        return self().leave_except_handler(*static_cast<const ExceptHandler*>(item.node));
      case NodeFamily::TypeParam:
        return self().leave_type_param(*static_cast<const TypeParam*>(item.node));
      case NodeFamily::Comprehension:
        return self().leave_comprehension(*static_cast<const Comprehension*>(item.node));
      case NodeFamily::WithItem:
        return self().leave_with_item(*static_cast<const WithItem*>(item.node));
      case NodeFamily::MatchCase:
        return self().leave_match_case(*static_cast<const MatchCase*>(item.node));
    }
  }
};

}  // namespace zorvik::syntax
