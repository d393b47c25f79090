// The signature and docstring rules: explicit calling conventions for the inputs of public
// and non-public callables (ZV005, ZV001), no defaults on non-public inputs (ZV002) and no
// docstrings on non-public definitions (ZV006), over one shared population of definitions.
#include "rules/signatures_and_docstrings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "rules/kit.h"
#include "rules/rules.h"

namespace zorvik::rules {
namespace {

using syntax::Constant;
using syntax::ExprStmt;
using syntax::FunctionDef;
using syntax::StringPart;

auto select_definitions(syntax::StmtList statements, bool non_public)
    -> std::vector<DefinitionEntry> {
  std::vector<DefinitionEntry> selected;
  auto add = [&](const DefinitionEntry& entry) {
    if (is_non_public_name(entry.definition->name.id) == non_public) {
      selected.push_back(entry);
    }
  };
  for_each_definition(statements, false, add);
  return selected;
}

auto is_bare_staticmethod(const syntax::Expr* decorator) -> bool {
  return is_name(decorator, "staticmethod");
}

// Judges every input of every definition whose name is non-public (or public) with `offends`
// and reports the offending ones on their names with `message` (one `{}`: the input's name).
template <class Offends>
void report_inputs(std::vector<Diagnostic>& out, syntax::StmtList body, bool non_public,
                   Offends offends, std::string_view message) {
  Reporter reporter(out);
  auto judge = [&](const DefinitionEntry& entry) {
    // Python reads `def _ﬁx` as `_fix`: the bucket follows the name Python binds.
    if (is_non_public_name(entry.definition->name.id) != non_public) {
      return;
    }
    for_each_fixed_input(*entry.definition, entry.in_class, [&](const FixedInput& input) {
      if (offends(input)) {
        reporter.report(input.range, format_message(message, {input.name}));
      }
    });
  };
  for_each_definition(body, false, judge);
}

constexpr std::string_view kCallingConventionMessage =
    "Input `{}` must be positional-only or keyword-only";
constexpr std::string_view kRequiredMessage = "Non-public input `{}` must be required";
constexpr std::string_view kDocstringMessage =
    "Remove docstring from non-public definition `{}`; rename it if its purpose is unclear";

// The range of the definition's docstring: a first statement that is a plain string literal,
// implicit concatenations included. F-strings (even one part of a concatenation), t-strings
// and bytes are other node kinds or constant types, so they never qualify.
auto docstring_range(const FunctionDef& definition) -> std::optional<TextRange> {
  if (definition.body.empty()) {
    return std::nullopt;
  }
  const auto* statement = definition.body.front()->as<ExprStmt>();
  if (statement == nullptr || statement->value == nullptr) {
    return std::nullopt;
  }
  const auto* literal = statement->value->as<Constant>();
  if (literal == nullptr || literal->type != Constant::Str) {
    return std::nullopt;
  }
  if (literal->parts.empty()) {
    return text_range(literal->range);
  }
  for (const StringPart& part : literal->parts) {
    if (part.type != StringPart::Plain) {
      return std::nullopt;
    }
  }
  // From the first piece's prefix to the last piece's closing quote, whatever parentheses
  // surround them.
  return TextRange{literal->parts.front().range.start, literal->parts.back().range.end};
}

}  // namespace

auto has_receiver(const FunctionDef& definition, bool in_class) -> bool {
  const syntax::Arguments& arguments = *definition.args;
  if (!in_class || (arguments.posonlyargs.empty() && arguments.args.empty())) {
    return false;
  }
  for (const syntax::Expr* decorator : definition.decorator_list) {
    if (is_bare_staticmethod(decorator)) {
      return false;
    }
  }
  return true;
}

auto collect_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry> {
  std::vector<DefinitionEntry> definitions;
  auto add = [&definitions](const DefinitionEntry& entry) { definitions.push_back(entry); };
  for_each_definition(statements, false, add);
  return definitions;
}

auto non_public_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry> {
  return select_definitions(statements, true);
}

auto public_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry> {
  return select_definitions(statements, false);
}

auto fixed_inputs(const FunctionDef& definition, bool in_class) -> std::vector<FixedInput> {
  std::vector<FixedInput> inputs;
  for_each_fixed_input(definition, in_class,
                       [&inputs](const FixedInput& input) { inputs.push_back(input); });
  return inputs;
}

namespace {

// An input that a caller may pass either by position or by keyword.
auto lacks_convention(const FixedInput& input) -> bool { return input.positional_or_keyword; }

}  // namespace

void check_explicit_non_public_input_conventions(const RuleInput& input, Diagnostics& out) {
  report_inputs(out, input.body(), true, lacks_convention, kCallingConventionMessage);
}

void check_explicit_public_input_conventions(const RuleInput& input, Diagnostics& out) {
  report_inputs(out, input.body(), false, lacks_convention, kCallingConventionMessage);
}

void check_required_non_public_inputs(const RuleInput& input, Diagnostics& out) {
  report_inputs(
      out, input.body(), true, [](const FixedInput& input) { return !input.required; },
      kRequiredMessage);
}

void check_no_non_public_docstrings(const RuleInput& input, Diagnostics& out) {
  Reporter reporter(out);
  auto judge = [&reporter](const DefinitionEntry& entry) {
    if (!is_non_public_name(entry.definition->name.id)) {
      return;
    }
    if (const auto range = docstring_range(*entry.definition)) {
      // The comment that silences a docstring belongs after its closing quotes.
      reporter.report(*range, format_message(kDocstringMessage, {entry.definition->name.text}),
                      range->end);
    }
  };
  for_each_definition(input.body(), false, judge);
}

}  // namespace zorvik::rules
