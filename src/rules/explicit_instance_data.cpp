// explicit-instance-data (ZV012): a method that stores a public attribute on its own receiver
// must find that field declared in the class body, by an annotation or as a property with a
// setter. The analysis is syntactic: bases, descriptors, decorator aliases, rebinding of the
// receiver and `setattr` are out of its reach. Names are compared as Python reads them, in
// their NFKC-folded form (`ﬁeld: int` declares `self.field`); messages show them as written.
//
// Which class-body annotations declare nothing (class variables and dataclass init-only
// variables, `ClassVar` and `InitVar` in any spelling this file recognises) is decided here
// too, with the local names that `from` imports bind to them.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "rules/statement_blocks.h"
#include "syntax/ast.h"
#include "syntax/parser.h"
#include "syntax/walker.h"

namespace zorvik::rules {
namespace {

using namespace syntax;

constexpr std::string_view kClassVar = "ClassVar";
constexpr std::string_view kInitVar = "InitVar";

// A quoted annotation may itself hold a quoted annotation. Real code nests one or two levels;
// the bound only keeps crafted input from recursing without end.
constexpr int kMaxQuotedDepth = 32;

// ---------------------------------------------------------------------------------------
// Non-instance annotations

// Local names bound to `ClassVar` or `InitVar` by `from` imports. Scopes nest like a stack:
// a scope appends its own names and truncates back to the saved size when it ends, which is
// the same as restoring a saved copy because nothing else changes the list meanwhile.
using AliasSet = std::vector<std::string_view>;

auto contains(const AliasSet& aliases, std::string_view name) -> bool {
  return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

auto binds_marker(std::string_view module, std::string_view imported) -> bool {
  if (imported == kClassVar) {
    return is_typing_module(module);
  }
  return imported == kInitVar && module == "dataclasses";
}

// Collects the aliases of one scope: imports nested in compound statements count, the bodies
// of nested functions and classes do not (they are scopes of their own). It recurses on
// statement blocks only: imports are statements, and no statement sits inside an expression.
class ImportVisitor {
 public:
  explicit ImportVisitor(AliasSet& aliases) : aliases_(aliases) {}

  void scan(StmtList statements) {
    for (const Stmt* statement : statements) {
      if (statement->is<FunctionDef>() || statement->is<ClassDef>()) {
        continue;
      }
      if (const auto* import = statement->as<ImportFrom>()) {
        if (import->level == 0 && import->module.present()) {
          for (const Alias* alias : import->names) {
            if (binds_marker(import->module.id, alias->name.id)) {
              const Identifier& bound = alias->asname.present() ? alias->asname : alias->name;
              aliases_.push_back(bound.id);
            }
          }
        }
        continue;
      }
      for_each_block(*statement, [this](StmtList block) { scan(block); });
    }
  }

 private:
  AliasSet& aliases_;
};

void collect_non_instance_aliases(StmtList statements, AliasSet& aliases) {
  ImportVisitor(aliases).scan(statements);
}

auto is_non_instance_annotation(const Expr& annotation, const AliasSet& aliases, int depth)
    -> bool {
  const Expr* expr = &peel_subscripts(annotation);
  if (const auto* name = expr->as<Name>()) {
    std::string_view text = name->id.id;
    return text == kClassVar || text == kInitVar || contains(aliases, text);
  }
  if (const auto* attribute = expr->as<Attribute>()) {
    std::string_view text = attribute->attr.id;
    return text == kClassVar || text == kInitVar;
  }
  if (const auto* constant = expr->as<Constant>()) {
    if (constant->type != Constant::Str || depth >= kMaxQuotedDepth) {
      return false;
    }
    auto parsed = parse_expression(constant->value);
    return parsed && is_non_instance_annotation(parsed->expr(), aliases, depth + 1);
  }
  return false;
}

auto is_non_instance_annotation(const Expr& annotation, const AliasSet& aliases) -> bool {
  return is_non_instance_annotation(annotation, aliases, 0);
}

// ---------------------------------------------------------------------------------------
// Instance data

constexpr std::string_view kGetterOnlyMessage =
    "Write to getter-only property `{}`; use private storage, or declare a setter for "
    "intentional public writes.";
constexpr std::string_view kImplicitFieldMessage =
    "Instance data field `{}` is implicit; use private storage for internal state, or declare "
    "instance data or expose a property for public access.";

// A few names, filled first and then only searched: a sorted list, no hashing per class.
class NameSet {
 public:
  void clear() { names_.clear(); }
  void insert(std::string_view name) { names_.push_back(name); }
  void seal() {
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
  }
  [[nodiscard]] auto contains(std::string_view name) const -> bool {
    return std::binary_search(names_.begin(), names_.end(), name);
  }

 private:
  std::vector<std::string_view> names_;
};

// What one class body declares, gathered before any of its methods is examined.
struct ClassDeclarations {
  NameSet declared_fields;
  NameSet property_names;
  NameSet setter_names;

  void clear() {
    declared_fields.clear();
    property_names.clear();
    setter_names.clear();
  }
};

// `builtins.<name>`, with that module name.
auto is_builtins_attribute(const Expr& expr, std::string_view attr) -> bool {
  return is_attribute_of(expr, "builtins", attr);
}

auto is_property_decorator(const Expr& decorator) -> bool {
  return is_name(decorator, "property") || is_builtins_attribute(decorator, "property");
}

// `x.setter` or `Base.x.setter` on `def x`.
auto is_setter_decorator(const Expr& decorator, std::string_view method) -> bool {
  const auto* attribute = decorator.as<Attribute>();
  if (attribute == nullptr || attribute->attr.id != "setter") {
    return false;
  }
  const Expr& object = *attribute->value;
  if (const auto* inner = object.as<Attribute>()) {
    return inner->attr.id == method;
  }
  return is_name(object, method);
}

auto is_static_or_class_decorator(const Expr& decorator) -> bool {
  for (std::string_view name : {"staticmethod", "classmethod"}) {
    if (is_name(decorator, name) || is_builtins_attribute(decorator, name)) {
      return true;
    }
  }
  return false;
}

// The parameter that receives the instance, or null when the method has none to judge.
auto receiver_of(const FunctionDef& method) -> const Arg* {
  std::string_view name = method.name.id;
  if (name == "__init_subclass__" || name == "__class_getitem__" || name == "__new__") {
    return nullptr;
  }
  for (const Expr* decorator : method.decorator_list) {
    if (is_static_or_class_decorator(*decorator)) {
      return nullptr;
    }
  }
  const Arguments& args = *method.args;
  if (!args.posonlyargs.empty()) {
    return args.posonlyargs.front();
  }
  if (!args.args.empty()) {
    return args.args.front();
  }
  return nullptr;
}

// Judges the stores to public attributes of the receiver in one method body. Nested functions,
// classes and lambdas run in other frames (or not at all), so they are not entered.
//
// Outside comprehensions an attribute is stored only as an assignment, `for` or `with` target
// (perhaps inside tuples, lists and starred targets), so a statement without a comprehension
// is judged from its targets alone, without passing over its expressions. Whether it has one
// is noted on it by the parser; a statement that has one is walked whole.
class MethodStores {
 public:
  MethodStores(std::string_view receiver, const ClassDeclarations& declarations,
               std::vector<Diagnostic>& diagnostics)
      : receiver_(receiver), declarations_(declarations), reporter_(diagnostics) {}

  void scan(StmtList body);

  void judge(const Attribute& attribute, bool annotation_only) {
    if (attribute.ctx != ExprContext::Store || !is_name(*attribute.value, receiver_)) {
      return;
    }
    std::string_view name = attribute.attr.id;
    if (is_private_attribute(name)) {
      return;
    }
    const bool is_property = declarations_.property_names.contains(name);
    if (declarations_.setter_names.contains(name)) {
      return;
    }
    if (declarations_.declared_fields.contains(name) && !is_property) {
      return;
    }
    if (annotation_only && is_property) {
      return;
    }
    std::string_view message = is_property ? kGetterOnlyMessage : kImplicitFieldMessage;
    reporter_.report(text_range(attribute.attr.range),
                     format_message(message, {attribute.attr.text}));
  }

 private:
  void judge_statement(const Stmt& statement) {
    switch (statement.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::ClassDef:
        return;
      case StmtKind::Assign:
        for (const Expr* target : static_cast<const Assign&>(statement).targets) {
          judge_target(*target, false);
        }
        return;
      case StmtKind::AugAssign:
        return judge_target(*static_cast<const AugAssign&>(statement).target, false);
      case StmtKind::AnnAssign: {
        // Without a value only the target matters, and the annotation is no store.
        const auto& annotated = static_cast<const AnnAssign&>(statement);
        return judge_target(*annotated.target, annotated.value == nullptr);
      }
      case StmtKind::For:
        judge_target(*static_cast<const For&>(statement).target, false);
        break;
      case StmtKind::With:
        for (const WithItem* item : static_cast<const With&>(statement).items) {
          if (item->optional_vars != nullptr) {
            judge_target(*item->optional_vars, false);
          }
        }
        break;
      default:
        break;
    }
    for_each_block(statement, [this](StmtList block) {
      for (const Stmt* inner : block) {
        judge_statement(*inner);
      }
    });
  }

  // Targets nest only as deep as brackets may.
  void judge_target(const Expr& target, bool annotation_only) {
    if (const auto* attribute = target.as<Attribute>()) {
      judge(*attribute, annotation_only);
    } else if (const auto* starred = target.as<Starred>()) {
      judge_target(*starred->value, annotation_only);
    } else if (const auto* list = target.as<List>()) {
      for (const Expr* element : list->elts) {
        judge_target(*element, annotation_only);
      }
    } else if (const auto* tuple = target.as<Tuple>()) {
      for (const Expr* element : tuple->elts) {
        judge_target(*element, annotation_only);
      }
    }
  }

  std::string_view receiver_;
  const ClassDeclarations& declarations_;
  Reporter reporter_;
};

// The walk of a statement that holds a comprehension: every attribute it reaches is judged.
class AttributeVisitor : public Walker<AttributeVisitor> {
 public:
  explicit AttributeVisitor(MethodStores& stores) : stores_(stores) {}

  auto visit_stmt(const Stmt& statement) -> bool {
    if (statement.is<FunctionDef>() || statement.is<ClassDef>()) {
      return false;
    }
    if (const auto* annotated = statement.as<AnnAssign>()) {
      if (annotated->value == nullptr) {
        annotation_only_ = true;
        walk(*annotated->target);
        annotation_only_ = false;
        return false;
      }
    }
    return true;
  }

  auto visit_expr(const Expr& expr) -> bool {
    if (expr.is<Lambda>()) {
      return false;
    }
    if (const auto* attribute = expr.as<Attribute>()) {
      stores_.judge(*attribute, annotation_only_);
    }
    return true;
  }

 private:
  MethodStores& stores_;
  bool annotation_only_ = false;
};

void MethodStores::scan(StmtList body) {
  for (const Stmt* statement : body) {
    if ((statement->notes & kHoldsComprehension) != 0) {
      AttributeVisitor(*this).walk(*statement);
    } else {
      judge_statement(*statement);
    }
  }
}

// A scope whose aliases serve the classes inside it: the module or a function.
struct AliasScope {
  StmtList body;
  std::size_t alias_mark;  // the alias list's length before this scope's own aliases
  bool collected;
};

// The lists one file's analysis fills, kept from file to file so that they stop allocating
// once they have grown. Only their capacity outlives a call: the entry clears them as
// it starts (docs/architecture.md, state per file). Classes are analysed one at a time (a nested
// class after the class around it is done), so one set of declarations serves them all.
struct Scratch {
  AliasSet aliases;
  ClassDeclarations declarations;
  // The module, then the functions around the statement being scanned.
  std::vector<AliasScope> scopes;
};

auto scratch() -> Scratch& {
  thread_local Scratch lists;
  return lists;
}

// Finds every class at any depth, analyses it, and keeps the alias set of the scope it is in.
class ClassVisitor {
 public:
  ClassVisitor(std::vector<Diagnostic>& diagnostics, StmtList module, Scratch& lists)
      : diagnostics_(diagnostics),
        non_instance_aliases_(lists.aliases),
        declarations_(lists.declarations),
        scopes_(lists.scopes) {
    non_instance_aliases_.clear();
    scopes_.clear();
    scopes_.push_back({module, 0, false});
  }

  void scan(StmtList block) {
    for (const Stmt* statement : block) {
      if (const auto* function = statement->as<FunctionDef>()) {
        scopes_.push_back({function->body, 0, false});
        scan(function->body);
        if (scopes_.back().collected) {
          non_instance_aliases_.resize(scopes_.back().alias_mark);
        }
        scopes_.pop_back();
      } else if (const auto* definition = statement->as<ClassDef>()) {
        analyse(*definition);
        scan(definition->body);
      } else {
        for_each_block(*statement, [this](StmtList inner) { scan(inner); });
      }
    }
  }

 private:
  // The aliases of the module and of the enclosing functions serve only the classes inside
  // them, and most scopes hold none: a scope's body is searched for imports when a class is
  // first found inside it, outer scopes before inner ones, so that each function's own
  // aliases are the end of the list that leaving it cuts off.
  void collect_enclosing_aliases() {
    for (AliasScope& scope : scopes_) {
      if (!scope.collected) {
        scope.alias_mark = non_instance_aliases_.size();
        collect_non_instance_aliases(scope.body, non_instance_aliases_);
        scope.collected = true;
      }
    }
  }

  void analyse(const ClassDef& definition) {
    collect_enclosing_aliases();
    ClassDeclarations& declarations = declarations_;
    declarations.clear();
    // Aliases imported in the class body serve only its own declarations.
    const std::size_t saved = non_instance_aliases_.size();
    collect_non_instance_aliases(definition.body, non_instance_aliases_);
    for (const Stmt* statement : definition.body) {
      const auto* annotated = statement->as<AnnAssign>();
      if (annotated == nullptr) {
        continue;
      }
      const auto* target = annotated->target->as<Name>();
      if (target != nullptr &&
          !is_non_instance_annotation(*annotated->annotation, non_instance_aliases_)) {
        declarations.declared_fields.insert(target->id.id);
      }
    }
    non_instance_aliases_.resize(saved);

    bool any_method = false;
    for (const Stmt* statement : definition.body) {
      const auto* method = statement->as<FunctionDef>();
      if (method == nullptr) {
        continue;
      }
      any_method = true;
      std::string_view name = method->name.id;
      for (const Expr* decorator : method->decorator_list) {
        if (is_property_decorator(*decorator)) {
          declarations.property_names.insert(name);
        } else if (is_setter_decorator(*decorator, name)) {
          declarations.setter_names.insert(name);
          declarations.property_names.insert(name);
        }
      }
    }
    if (!any_method) {
      return;
    }

    declarations.declared_fields.seal();
    declarations.property_names.seal();
    declarations.setter_names.seal();

    for (const Stmt* statement : definition.body) {
      const auto* method = statement->as<FunctionDef>();
      if (method == nullptr) {
        continue;
      }
      if (const Arg* receiver = receiver_of(*method)) {
        MethodStores(receiver->arg.id, declarations, diagnostics_).scan(method->body);
      }
    }
  }

  std::vector<Diagnostic>& diagnostics_;
  AliasSet& non_instance_aliases_;
  ClassDeclarations& declarations_;
  std::vector<AliasScope>& scopes_;
};

}  // namespace

void check_explicit_instance_data(const RuleInput& input, Diagnostics& out) {
  ClassVisitor(out, input.body(), scratch()).scan(input.body());
}

}  // namespace zorvik::rules
