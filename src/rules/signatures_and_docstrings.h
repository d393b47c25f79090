// Which function definitions the signature and docstring rules judge, how a definition's
// name puts it in the public or the non-public bucket, and which of its parameters are the
// inputs a caller supplies. The four check entries themselves are declared in rules.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "rules/statement_blocks.h"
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

/// Calls `visit(entry)` for every module-level function and every method, in source order.
/// Functions under `if`, `try`, `for` ... count where they stand; nothing defined inside a
/// function counts. Recurses on blocks only, so it costs a step per statement outside
/// functions and nothing per expression.
template <class Visit>
void for_each_definition(syntax::StmtList statements, bool in_class, Visit& visit) {
  for (const syntax::Stmt* statement : statements) {
    if (const auto* definition = statement->as<syntax::FunctionDef>()) {
      visit(DefinitionEntry{definition, in_class});
      continue;
    }
    const bool inner = in_class || statement->is<syntax::ClassDef>();
    for_each_block(*statement,
                   [&](syntax::StmtList block) { for_each_definition(block, inner, visit); });
  }
}

/// The definitions of for_each_definition, as a list.
auto collect_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry>;

/// The collected definitions whose names are non-public, in collection order.
auto non_public_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry>;

/// The collected definitions whose names are public, in collection order.
auto public_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry>;

/// Whether a method (`in_class`) loses its first positional parameter as its receiver: it has
/// one, and no decorator is the bare name `staticmethod` (in any spelling that Python folds to
/// it, such as `ｓtaticmethod`).
auto has_receiver(const syntax::FunctionDef& definition, bool in_class) -> bool;

/// Calls `visit(input)` for each input of `definition` in declaration order: positional-only,
/// plain positional, keyword-only; the receiver (see has_receiver) is no input.
template <class Visit>
void for_each_fixed_input(const syntax::FunctionDef& definition, bool in_class, Visit&& visit) {
  if (definition.args == nullptr) {
    return;
  }
  const syntax::Arguments& arguments = *definition.args;
  const std::size_t positional_only = arguments.posonlyargs.size();
  const std::size_t positional_count = positional_only + arguments.args.size();
  // Positional defaults belong to the last positional parameters, across the `/`.
  const std::size_t first_defaulted =
      positional_count - std::min(positional_count, arguments.defaults.size());
  for (std::size_t index = has_receiver(definition, in_class) ? 1 : 0; index < positional_count;
       ++index) {
    const bool is_positional_only = index < positional_only;
    const syntax::Arg& parameter = is_positional_only ? *arguments.posonlyargs[index]
                                                      : *arguments.args[index - positional_only];
    visit(FixedInput{parameter.arg.text,
                     {parameter.arg.range.start, parameter.arg.range.end},
                     !is_positional_only,
                     index < first_defaulted});
  }
  for (std::size_t keyword = 0; keyword < arguments.kwonlyargs.size(); ++keyword) {
    const syntax::Arg& parameter = *arguments.kwonlyargs[keyword];
    const bool has_default =
        keyword < arguments.kw_defaults.size() && arguments.kw_defaults[keyword] != nullptr;
    visit(FixedInput{parameter.arg.text,
                     {parameter.arg.range.start, parameter.arg.range.end},
                     false,
                     !has_default});
  }
}

/// The inputs of for_each_fixed_input, as a list.
auto fixed_inputs(const syntax::FunctionDef& definition, bool in_class) -> std::vector<FixedInput>;

}  // namespace zorvik::rules
