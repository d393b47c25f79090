// no-single-consumer-module-bindings (ZV011): a non-public module-level constant-like binding
// whose every read lies inside one function or method belongs inside that definition.
//
// The rule is lexical: it never resolves scopes. A binding of the same name anywhere in the
// module (a local, a parameter, a `global`, an import ...) makes the candidate ambiguous, and
// such a candidate is never reported. Names are the folded identifiers Python binds, so `_ﬁx`
// and `_fix` are one name. One walk over the module does all the work; a name costs a search
// among the candidates only when it has a candidate's shape, and the walk stops as soon as no
// candidate can be reported any more.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "support/assert.h"
#include "syntax/ast.h"
#include "syntax/walker.h"

namespace zorvik::rules {
namespace {

using namespace syntax;

constexpr std::string_view kMessage =
    "Non-public module binding `{}` is used only by `{}`; move it into that definition";

// A value computed by a call may have effects or depend on the moment of import, so it is not
// a constant that can move; this also covers calls hidden in lambdas and comprehensions.
class CallFinder : public Walker<CallFinder> {
 public:
  auto visit_expr(const Expr& expression) -> bool {
    found_ = found_ || expression.is<Call>();
    return !found_;
  }
  auto found() const -> bool { return found_; }

 private:
  bool found_ = false;
};

auto contains_call(const Expr& value) -> bool {
  CallFinder finder;
  finder.walk(value);
  return finder.found();
}

// `[]` and `{}` are the usual shape of a module-level registry or cache that the module
// mutates from several places, even when only one function names it.
auto is_empty_display(const Expr& value) -> bool {
  if (const auto* list = value.as<List>()) {
    return list->elts.empty();
  }
  if (const auto* dict = value.as<Dict>()) {
    return dict->values.empty();
  }
  return false;
}

// The assigned name of a candidate statement, or null.
auto candidate_target(const Stmt& statement) -> const Name* {
  const Expr* target = nullptr;
  const Expr* value = nullptr;
  if (const auto* assign = statement.as<Assign>()) {
    if (assign->targets.size() != 1) {
      return nullptr;
    }
    target = assign->targets.front();
    value = assign->value;
  } else if (const auto* annotated = statement.as<AnnAssign>()) {
    target = annotated->target;
    value = annotated->value;
  }
  const auto* name = target != nullptr ? target->as<Name>() : nullptr;
  if (name == nullptr || value == nullptr || !is_module_private_name(name->id.id) ||
      is_empty_display(*value) || contains_call(*value)) {
    return nullptr;
  }
  return name;
}

// The plain string literals of a value given to `__all__`, at any depth. The literal pieces
// of f-strings and t-strings are not names, but a plain literal inside a replacement field is.
class ExportStrings : public Walker<ExportStrings> {
 public:
  explicit ExportStrings(std::vector<std::string_view>& out) : out_(out) {}

  auto visit_expr(const Expr& expression) -> bool {
    if (const auto* constant = expression.as<Constant>()) {
      if (constant->type == Constant::Str) {
        out_.push_back(constant->value);
      }
      return false;
    }
    if (const auto* joined = expression.as<JoinedStr>()) {
      walk_fields(joined->values);
      return false;
    }
    if (const auto* templated = expression.as<TemplateStr>()) {
      walk_fields(templated->values);
      return false;
    }
    return true;
  }

 private:
  void walk_fields(ExprSeq values) {
    for (const Expr* value : values) {
      if (!value->is<Constant>()) {
        walk(*value);
      }
    }
  }

  std::vector<std::string_view>& out_;
};

// The value of a statement that assigns `__all__`, or null.
auto export_value(const Stmt& statement) -> const Expr* {
  if (const auto* assign = statement.as<Assign>()) {
    ZORVIK_ASSERT(!assign->targets.empty());
    return is_name(assign->targets.front(), "__all__") ? assign->value : nullptr;
  }
  if (const auto* augmented = statement.as<AugAssign>()) {
    return is_name(augmented->target, "__all__") ? augmented->value : nullptr;
  }
  if (const auto* annotated = statement.as<AnnAssign>()) {
    return is_name(annotated->target, "__all__") ? annotated->value : nullptr;
  }
  return nullptr;
}

// Names whose presence means the module reaches its bindings by string, out of our sight.
auto is_dynamic_lookup(std::string_view name) -> bool {
  return name == "globals" || name == "vars" || name == "eval" || name == "exec";
}

// A function that reads module bindings, by the names it is shown with: `apply`, or
// `Table.apply` for a method, so that two classes' `apply` stay apart.
struct Consumer {
  std::string_view class_name;  // empty for a module-level function
  std::string_view name;

  [[nodiscard]] auto display() const -> std::string {
    return class_name.empty() ? std::string(name) : format_message("{}.{}", {class_name, name});
  }
};

struct Usage {
  enum class Reads : std::uint8_t { None, OneConsumer, Disqualified };
  std::string_view name;
  Reads reads = Reads::None;
  bool settled = false;        // can no longer be reported, whatever the walk finds
  std::uint32_t consumer = 0;  // index into the consumer list, when reads is OneConsumer
  std::uint32_t bindings = 0;  // the candidate assignment itself included
};

// The lists one module's judgement fills, kept from file to file so that they stop
// allocating once they have grown. Only their capacity outlives a call: the entry clears them as
// it starts (docs/architecture.md, state per file).
struct Scratch {
  std::vector<const Name*> candidates;
  std::vector<Usage> usages;  // one per candidate name, sorted by name
  std::vector<Consumer> consumers;
  std::vector<std::string_view> exported;
};

auto scratch() -> Scratch& {
  thread_local Scratch lists;
  return lists;
}

// The candidates' usages: few names, so a sorted list searched by halves.
class UsageTable {
 public:
  UsageTable(std::vector<Usage>& rows, const std::vector<const Name*>& candidates) : rows_(rows) {
    rows_.clear();
    for (const Name* target : candidates) {
      rows_.push_back({.name = target->id.id});
    }
    std::sort(rows_.begin(), rows_.end(),
              [](const Usage& a, const Usage& b) { return a.name < b.name; });
    rows_.erase(std::unique(rows_.begin(), rows_.end(),
                            [](const Usage& a, const Usage& b) { return a.name == b.name; }),
                rows_.end());
    live_ = rows_.size();
  }

  auto find(std::string_view name) -> Usage* {
    // Nearly every name a module uses is public: those need no search.
    if (!is_module_private_name(name)) {
      return nullptr;
    }
    auto found =
        std::lower_bound(rows_.begin(), rows_.end(), name,
                         [](const Usage& row, std::string_view key) { return row.name < key; });
    return found != rows_.end() && found->name == name ? &*found : nullptr;
  }

  // Marks a usage that can no longer be reported: read outside one consumer, or bound twice.
  void settle_if_lost(Usage& usage) {
    if (!usage.settled && (usage.reads == Usage::Reads::Disqualified || usage.bindings > 1)) {
      usage.settled = true;
      --live_;
    }
  }

  auto all_settled() const -> bool { return live_ == 0; }

 private:
  std::vector<Usage>& rows_;
  std::size_t live_ = 0;
};

class ModuleWalker : public Walker<ModuleWalker> {
 public:
  ModuleWalker(UsageTable& usages, Scratch& lists)
      : usages_(usages), consumers_(lists.consumers), exported_(lists.exported) {
    consumers_.clear();
    exported_.clear();
  }

  // Each top-level statement is one walk. A module-level function's body, and the body of
  // each method defined directly in a module-level class, belong to a consumer: the walk
  // notices where they begin by their first statements, and each ends with its definition
  // (the body is a definition's last part). Decorators, defaults and annotations are
  // evaluated when the `def` runs, at import time, and so does a class body itself.
  void walk_module(StmtList body) {
    for (const Stmt* statement : body) {
      if (done()) {
        return;
      }
      if (const auto* function = statement->as<FunctionDef>()) {
        open_consumer(*function, {{}, function->name.text});
      } else if (const auto* cls = statement->as<ClassDef>()) {
        class_ = cls;
        next_member_ = 0;
      }
      walk(*statement);
      current_.reset();
      consumer_start_ = nullptr;
      class_ = nullptr;
    }
  }

  auto consumers() const -> const std::vector<Consumer>& { return consumers_; }
  auto saw_dynamic_lookup() const -> bool { return skip_; }

  // Once a dynamic lookup is seen, or every candidate is lost, nothing can be reported: the
  // rest of the module is skipped a statement at a time.
  auto done() const -> bool { return skip_ || usages_.all_settled(); }

  // General hooks, used at any depth.
  auto visit_stmt(const Stmt& statement) -> bool {
    if (class_ != nullptr && next_member_ < class_->body.size() &&
        &statement == class_->body[next_member_]) {
      // A statement of the module-level class body: whatever method came before is over.
      ++next_member_;
      current_.reset();
      if (const auto* method = statement.as<FunctionDef>()) {
        open_consumer(*method, {class_->name.text, method->name.text});
      }
    }
    if (&statement == consumer_start_) {
      current_ = pending_consumer_;
    }
    if (done()) {
      return false;
    }
    if (const auto* function = statement.as<FunctionDef>()) {
      count_binding(function->name.id);
    } else if (const auto* cls = statement.as<ClassDef>()) {
      count_binding(cls->name.id);
    } else if (const auto* global = statement.as<Global>()) {
      for (const Identifier& name : global->names) {
        count_binding(name.id);
      }
    } else if (const auto* nonlocal = statement.as<Nonlocal>()) {
      for (const Identifier& name : nonlocal->names) {
        count_binding(name.id);
      }
    } else if (const Expr* value = export_value(statement)) {
      ExportStrings(exported_).walk(*value);
    }
    return true;
  }

  auto visit_expr(const Expr& expression) -> bool {
    if (const auto* name = expression.as<Name>()) {
      if (name->ctx != ExprContext::Load) {
        count_binding(name->id.id);
        return true;
      }
      skip_ = skip_ || is_dynamic_lookup(name->id.id);
      record_read(name->id.id);
      return true;
    }
    // `_cache[key] = v` and `_state.rows[key] = v` change the object in place: it is state,
    // not a constant. The base is still read when the walk reaches it.
    if (stores_into_object(expression)) {
      const Expr* base = &expression;
      while (const Expr* object = object_of(*base)) {
        base = object;
      }
      if (const auto* name = base->as<Name>()) {
        disqualify(name->id.id);
      }
    }
    return true;
  }

  auto visit_alias(const Alias& alias) -> bool {
    if (alias.asname.present()) {
      count_binding(alias.asname.id);
    } else {
      // The folded dotted name has no blanks around its dots, unlike its text.
      count_binding(alias.name.id.substr(0, alias.name.id.find('.')));
    }
    return true;
  }

  auto visit_arg(const Arg& parameter) -> bool {
    count_binding(parameter.arg.id);
    return true;
  }

  auto visit_type_param(const TypeParam& parameter) -> bool {
    count_binding(parameter.name.id);
    return true;
  }

  auto visit_except_handler(const ExceptHandler& handler) -> bool {
    count_binding(handler.name.id);
    return true;
  }

  auto visit_pattern(const Pattern& pattern) -> bool {
    if (const auto* capture = pattern.as<MatchAs>()) {
      count_binding(capture->name.id);
    } else if (const auto* star = pattern.as<MatchStar>()) {
      count_binding(star->name.id);
    } else if (const auto* mapping = pattern.as<MatchMapping>()) {
      count_binding(mapping->rest.id);
    }
    return true;
  }

 private:
  static auto object_of(const Expr& expression) -> const Expr* {
    if (const auto* attribute = expression.as<Attribute>()) {
      return attribute->value;
    }
    if (const auto* subscript = expression.as<Subscript>()) {
      return subscript->value;
    }
    return nullptr;
  }

  static auto stores_into_object(const Expr& expression) -> bool {
    if (const auto* attribute = expression.as<Attribute>()) {
      return attribute->ctx != ExprContext::Load;
    }
    if (const auto* subscript = expression.as<Subscript>()) {
      return subscript->ctx != ExprContext::Load;
    }
    return false;
  }

  // Lists the consumer whose body begins at the definition's first statement.
  void open_consumer(const FunctionDef& function, Consumer consumer) {
    pending_consumer_ = static_cast<std::uint32_t>(consumers_.size());
    consumers_.push_back(consumer);
    consumer_start_ = function.body.empty() ? nullptr : function.body.front();
  }

  void count_binding(std::string_view name) {
    if (Usage* usage = usages_.find(name)) {
      ++usage->bindings;
      usages_.settle_if_lost(*usage);
    }
  }

  void disqualify(std::string_view name) {
    if (Usage* usage = usages_.find(name)) {
      usage->reads = Usage::Reads::Disqualified;
      usages_.settle_if_lost(*usage);
    }
  }

  void record_read(std::string_view name) {
    Usage* usage = usages_.find(name);
    if (usage == nullptr) {
      return;
    }
    switch (usage->reads) {
      case Usage::Reads::None:
        if (current_) {
          usage->reads = Usage::Reads::OneConsumer;
          usage->consumer = *current_;
        } else {
          usage->reads = Usage::Reads::Disqualified;
        }
        break;
      case Usage::Reads::OneConsumer:
        if (current_ != usage->consumer) {
          usage->reads = Usage::Reads::Disqualified;
        }
        break;
      case Usage::Reads::Disqualified:
        return;
    }
    usages_.settle_if_lost(*usage);
  }

  UsageTable& usages_;
  std::optional<std::uint32_t> current_;
  // The consumer listed last, and the first statement of its body, where it becomes current.
  std::uint32_t pending_consumer_ = 0;
  const Stmt* consumer_start_ = nullptr;
  // The module-level class being walked, and which of its body's statements comes next.
  const ClassDef* class_ = nullptr;
  std::size_t next_member_ = 0;
  std::vector<Consumer>& consumers_;
  std::vector<std::string_view>& exported_;
  bool skip_ = false;
};

}  // namespace

void check_no_single_consumer_module_bindings(const RuleInput& input, Diagnostics& out) {
  const syntax::StmtList body = input.body();
  Scratch& lists = scratch();
  std::vector<const Name*>& candidates = lists.candidates;
  candidates.clear();
  for (const Stmt* statement : body) {
    if (const Name* target = candidate_target(*statement)) {
      candidates.push_back(target);
    }
  }
  if (candidates.empty()) {
    return;
  }

  UsageTable usages(lists.usages, candidates);
  ModuleWalker walker(usages, lists);
  walker.walk_module(body);
  if (walker.saw_dynamic_lookup()) {
    return;
  }

  std::vector<std::string_view>& exported = lists.exported;
  std::sort(exported.begin(), exported.end());
  Reporter reporter(out);
  for (const Name* target : candidates) {
    // `__all__` strings are looked up as they stand, so they must equal the folded name.
    std::string_view name = target->id.id;
    const Usage& usage = *usages.find(name);
    if (usage.reads != Usage::Reads::OneConsumer || usage.bindings != 1 ||
        std::binary_search(exported.begin(), exported.end(), name)) {
      continue;
    }
    const Consumer& consumer = walker.consumers()[usage.consumer];
    reporter.report(text_range(target->range),
                    format_message(kMessage, {target->id.text, consumer.display()}),
                    target->range.start);
  }
}

}  // namespace zorvik::rules
