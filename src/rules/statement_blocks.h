// The blocks of statements nested in a statement, for rules that judge statements alone: they
// recurse on blocks and never pass over an expression, so they need no node list either.
#pragma once

#include "syntax/ast.h"

namespace zorvik::rules {

/// Calls `visit(block)` (a `syntax::StmtSeq`) for each block of statements nested directly in
/// `statement`, in source order: bodies, `else` and `finally` blocks, handler and case bodies.
///
/// The clauses of an `elif` chain come as further blocks of the `if` that starts it, and the
/// `If` of each `elif` is never a statement of its own: a chain may be as long as the file,
/// while everything else nests only as deep as indentation allows (at most 100 levels), so a
/// rule that recurses on blocks stays shallow. No rule judges an `elif` as a statement.
template <class Visit>
void for_each_block(const syntax::Stmt& statement, Visit&& visit) {
  using namespace syntax;
  switch (statement.kind) {
    case StmtKind::FunctionDef:
      return visit(static_cast<const FunctionDef&>(statement).body);
    case StmtKind::ClassDef:
      return visit(static_cast<const ClassDef&>(statement).body);
    case StmtKind::For: {
      const auto& loop = static_cast<const For&>(statement);
      visit(loop.body);
      return visit(loop.orelse);
    }
    case StmtKind::While: {
      const auto& loop = static_cast<const While&>(statement);
      visit(loop.body);
      return visit(loop.orelse);
    }
    case StmtKind::If: {
      const auto* clause = &static_cast<const If&>(statement);
      while (true) {
        visit(clause->body);
        const StmtSeq orelse = clause->orelse;
        const auto* next = orelse.size() == 1 ? orelse[0]->as<If>() : nullptr;
        if (next == nullptr || !next->is_elif) {
          return visit(orelse);
        }
        clause = next;
      }
    }
    case StmtKind::With:
      return visit(static_cast<const With&>(statement).body);
    case StmtKind::Match:
      for (const MatchCase* match_case : static_cast<const Match&>(statement).cases) {
        visit(match_case->body);
      }
      return;
    case StmtKind::Try: {
      const auto& node = static_cast<const Try&>(statement);
      visit(node.body);
      for (const ExceptHandler* handler : node.handlers) {
        visit(handler->body);
      }
      visit(node.orelse);
      return visit(node.finalbody);
    }
    default:
      return;
  }
}

/// Whether a statement holds blocks at all (a compound statement).
constexpr auto has_blocks(const syntax::Stmt& statement) -> bool {
  using syntax::StmtKind;
  switch (statement.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::ClassDef:
    case StmtKind::For:
    case StmtKind::While:
    case StmtKind::If:
    case StmtKind::With:
    case StmtKind::Match:
    case StmtKind::Try:
      return true;
    default:
      return false;
  }
}

}  // namespace zorvik::rules
