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
#include "syntax/walker.h"

namespace zorvik::rules {
namespace {

using syntax::ClassDef;
using syntax::Constant;
using syntax::ExprStmt;
using syntax::FunctionDef;
using syntax::StringPart;

class DefinitionCollector : public StatementWalker<DefinitionCollector> {
 public:
  explicit DefinitionCollector(std::vector<DefinitionEntry>& out) : out_(out) {}

  auto visit_stmt(const syntax::Stmt& statement) -> bool {
    if (const auto* definition = statement.as<FunctionDef>()) {
      out_.push_back({definition, in_class_});
      // Whatever is defined inside a function is an implementation detail of it.
      return false;
    }
    if (statement.is<ClassDef>()) {
      const bool saved = std::exchange(in_class_, true);
      walk_children(statement);
      in_class_ = saved;
      return false;
    }
    return true;
  }

 private:
  std::vector<DefinitionEntry>& out_;
  bool in_class_ = false;
};

auto select_definitions(syntax::StmtList statements, bool non_public)
    -> std::vector<DefinitionEntry> {
  std::vector<DefinitionEntry> selected;
  for (const DefinitionEntry& entry : collect_definitions(statements)) {
    // Python reads `def _ﬁx` as `_fix`: the bucket follows the name Python binds.
    if (is_non_public_name(entry.definition->name.id) == non_public) {
      selected.push_back(entry);
    }
  }
  return selected;
}

auto is_bare_staticmethod(const syntax::Expr* decorator) -> bool {
  return is_name(decorator, "staticmethod");
}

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

auto name_range(const syntax::Arg& parameter) -> TextRange {
  return text_range(parameter.arg.range);
}

// Judges every input of every definition in `entries` with `offends` and reports the
// offending ones on their names with `message` (one `{}`: the input's name).
template <class Offends>
void report_inputs(std::vector<Diagnostic>& out, const std::vector<DefinitionEntry>& entries,
                   Offends offends, std::string_view message) {
  Reporter reporter(out);
  for (const DefinitionEntry& entry : entries) {
    for (const FixedInput& input : fixed_inputs(*entry.definition, entry.in_class)) {
      if (offends(input)) {
        reporter.report(input.range, format_message(message, {input.name}));
      }
    }
  }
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

auto is_non_public_name(std::string_view name) -> bool {
  return !name.empty() && name.front() == '_' && name.back() != '_';
}

auto collect_definitions(syntax::StmtList statements) -> std::vector<DefinitionEntry> {
  std::vector<DefinitionEntry> definitions;
  DefinitionCollector(definitions).walk(statements);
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
  if (definition.args == nullptr) {
    return inputs;
  }
  const syntax::Arguments& arguments = *definition.args;
  const std::size_t positional_count = arguments.posonlyargs.size() + arguments.args.size();
  // Positional defaults belong to the last positional parameters, across the `/`.
  const std::size_t first_defaulted =
      positional_count - std::min(positional_count, arguments.defaults.size());

  inputs.reserve(positional_count + arguments.kwonlyargs.size());
  std::size_t index = has_receiver(definition, in_class) ? 1 : 0;
  for (; index < positional_count; ++index) {
    const bool positional_only = index < arguments.posonlyargs.size();
    const syntax::Arg& parameter = positional_only
                                       ? *arguments.posonlyargs[index]
                                       : *arguments.args[index - arguments.posonlyargs.size()];
    inputs.push_back(
        {parameter.arg.text, name_range(parameter), !positional_only, index < first_defaulted});
  }
  for (std::size_t keyword = 0; keyword < arguments.kwonlyargs.size(); ++keyword) {
    const syntax::Arg& parameter = *arguments.kwonlyargs[keyword];
    const bool has_default =
        keyword < arguments.kw_defaults.size() && arguments.kw_defaults[keyword] != nullptr;
    inputs.push_back({parameter.arg.text, name_range(parameter), false, !has_default});
  }
  return inputs;
}

namespace {

// An input that a caller may pass either by position or by keyword.
auto lacks_convention(const FixedInput& input) -> bool { return input.positional_or_keyword; }

}  // namespace

void check_explicit_non_public_input_conventions(std::vector<Diagnostic>& out,
                                                 std::string_view /*path*/, syntax::StmtList body) {
  report_inputs(out, non_public_definitions(body), lacks_convention, kCallingConventionMessage);
}

void check_explicit_public_input_conventions(std::vector<Diagnostic>& out,
                                             std::string_view /*path*/, syntax::StmtList body) {
  report_inputs(out, public_definitions(body), lacks_convention, kCallingConventionMessage);
}

void check_required_non_public_inputs(std::vector<Diagnostic>& out, std::string_view /*path*/,
                                      syntax::StmtList body) {
  report_inputs(
      out, non_public_definitions(body), [](const FixedInput& input) { return !input.required; },
      kRequiredMessage);
}

void check_no_non_public_docstrings(std::vector<Diagnostic>& out, std::string_view /*path*/,
                                    syntax::StmtList body) {
  Reporter reporter(out);
  for (const DefinitionEntry& entry : non_public_definitions(body)) {
    if (const auto range = docstring_range(*entry.definition)) {
      // The comment that silences a docstring belongs after its closing quotes.
      reporter.report(*range, format_message(kDocstringMessage, {entry.definition->name.text}),
                      range->end);
    }
  }
}

}  // namespace zorvik::rules
