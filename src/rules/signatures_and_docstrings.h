// Which function definitions the signature and docstring rules judge, how a definition's
// name puts it in the public or the non-public bucket, and which of its parameters are the
// inputs a caller supplies. The four check entries themselves are declared in rules.h.
#pragma once

#include <string_view>
#include <vector>

#include "finding.h"
#include "syntax/ast.h"
#include "syntax/fwd.h"

namespace zorvik::rules {

/// A counted function definition: a module-level function (`in_class` false) or a method
/// of a class at any depth of class nesting (`in_class` true). Borrows from the tree.
struct DefinitionEntry {
  const syntax::FunctionDef* definition;
  bool in_class;
};

/// One parameter a caller supplies: neither the receiver nor `*args` / `**kwargs`.
struct FixedInput {
  std::string_view name;  // as written
  TextRange range;        // the name only, without annotation or default
  bool positional_or_keyword;
  bool required;  // no default value
};

/// True for `_name` and `__name`: a leading underscore and no trailing one. `_`, `__`,
/// dunders and `_name_` are public. Judged on the bytes of the name it is given; callers
/// pass the NFKC-folded identifier, the name Python binds.
auto is_non_public_name(std::string_view name) -> bool;

/// Every module-level function and every method, in source order. Functions under `if`,
/// `try`, `for` ... count where they stand; nothing defined inside a function counts.
auto collect_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry>;

/// The collected definitions whose names are non-public, in collection order.
auto non_public_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry>;

/// The collected definitions whose names are public, in collection order.
auto public_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry>;

/// The inputs of `definition` in declaration order: positional-only, plain positional,
/// keyword-only. A method (`in_class`) with a positional parameter loses the first one as
/// its receiver, unless a decorator is the bare name `staticmethod` (in any spelling that
/// Python folds to it, such as `ｓtaticmethod`).
auto fixed_inputs(const syntax::FunctionDef& definition, bool in_class) -> std::vector<FixedInput>;

}  // namespace zorvik::rules
