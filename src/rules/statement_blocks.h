// The blocks of statements nested in a statement, for rules that judge statements alone: they
// recurse on blocks and never pass over an expression, so they need no tree walk at all.
#pragma once

#include "syntax/ast.h"

namespace zorvik::rules {

/// Calls `visit(block)` (a `syntax::StmtSeq`) for each non-empty block of statements nested
/// directly in `statement`, in source order: bodies, `else` and `finally` blocks, handler and
/// case bodies. (Most `else` and `finally` blocks are absent: skipping them here saves a call.)
///
/// The clauses of an `elif` chain come as further blocks of the `if` that starts it, and the
/// `If` of each `elif` is never a statement of its own: a chain may be as long as the file,
/// while everything else nests only as deep as indentation allows (at most 100 levels), so a
/// rule that recurses on blocks stays shallow. No rule judges an `elif` as a statement.
template <class Visit>
void for_each_block(const syntax::Stmt& statement, Visit&& visit) {
  using namespace syntax;
  const auto visit_some = [&visit](StmtSeq block) {
    if (!block.empty()) {
      visit(block);
    }
  };
  switch (statement.kind) {
    case StmtKind::FunctionDef:
      return visit_some(static_cast<const FunctionDef&>(statement).body);
    case StmtKind::ClassDef:
      return visit_some(static_cast<const ClassDef&>(statement).body);
    case StmtKind::For: {
      const auto& loop = static_cast<const For&>(statement);
      visit_some(loop.body);
      return visit_some(loop.orelse);
    }
    case StmtKind::While: {
      const auto& loop = static_cast<const While&>(statement);
      visit_some(loop.body);
      return visit_some(loop.orelse);
    }
    case StmtKind::If: {
      const auto* clause = &static_cast<const If&>(statement);
      while (true) {
        visit_some(clause->body);
        const StmtSeq orelse = clause->orelse;
        const auto* next = orelse.size() == 1 ? orelse[0]->as<If>() : nullptr;
        if (next == nullptr || !next->is_elif) {
          return visit_some(orelse);
        }
        clause = next;
      }
    }
    case StmtKind::With:
      return visit_some(static_cast<const With&>(statement).body);
    case StmtKind::Match:
      for (const MatchCase* match_case : static_cast<const Match&>(statement).cases) {
        visit_some(match_case->body);
      }
      return;
    case StmtKind::Try: {
      const auto& node = static_cast<const Try&>(statement);
      visit_some(node.body);
      for (const ExceptHandler* handler : node.handlers) {
        visit_some(handler->body);
      }
      visit_some(node.orelse);
      return visit_some(node.finalbody);
    }
    default:
      return;
  }
}

}  // namespace zorvik::rules
