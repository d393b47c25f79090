// The statements of the import path analysis: which names each top-level statement binds,
// unbinds or needs on every path, and how control flow splits, joins and ends paths.
// Function and class bodies are other scopes and are never entered.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/kit.h"
#include "rules/package_dunder_all.h"
#include "syntax/ast.h"
#include "syntax/parser.h"
#include "syntax/walker.h"

namespace zorvik::rules::package_dunder_all {
namespace {

using namespace syntax;

// The names an expression binds at module level through `:=`, in walk order. Comprehensions
// are scopes of their own, and a lambda's body runs only when called; its defaults do not.
class ExpressionBindingVisitor : public Walker<ExpressionBindingVisitor> {
 public:
  // Records the binding sites into `out`, which the caller owns and must keep alive for as long as
  // this visitor walks; `model` supplies the ids that names are interned to.
  ExpressionBindingVisitor(PathModel& model, std::vector<Binding>& out)
      : model_(model), out_(out) {}

  // A false return leaves a node's children unwalked, as comprehensions and queued lambda bodies
  // are here. The stack handles nesting. In `lambda a=(lambda: (y := 1)): (z := 2)` the outer body
  // is pushed, then the inner lambda in the default pushes its own body. That inner body is
  // reached and popped first, then the outer one, so neither `y` nor `z` is reported.
  auto visit_expr(const Expr& expression) -> bool {
    if (!skipped_bodies_.empty() && skipped_bodies_.back() == &expression) {
      skipped_bodies_.pop_back();
      return false;
    }
    switch (expression.kind) {
      case ExprKind::ListComp:
      case ExprKind::SetComp:
      case ExprKind::DictComp:
      case ExprKind::GeneratorExp:
        return false;
      case ExprKind::Lambda:
        // The body is the lambda's last child, so it is the next skipped one reached.
        skipped_bodies_.push_back(expression.as<Lambda>()->body);
        return true;
      default:
        return true;
    }
  }

  // After its children: the value's bindings come before the target's.
  void leave_expr(const Expr& expression) {
    // For `(x := (y := 1))` the inner expression is left first, so `y` is reported before `x`,
    // matching Python's evaluation order.
    if (const auto* named = expression.as<NamedExpr>()) {
      add_target_names(*named->target);
    }
  }

  // `x`, `*x`, and the elements of a list or tuple, in order.
  void add_target_names(const Expr& target) {
    // Attribute and subscript targets bind no module name, so they are passed over here. Any `:=`
    // inside them is the walk's business, not this method's.
    if (const auto* name = target.as<Name>()) {
      out_.push_back({model_.intern(name->id.id), name->id.range});
    } else if (const auto* starred = target.as<Starred>()) {
      add_target_names(*starred->value);
    } else if (const auto* list = target.as<List>()) {
      for (const Expr* element : list->elts) {
        add_target_names(*element);
      }
    } else if (const auto* tuple = target.as<Tuple>()) {
      for (const Expr* element : tuple->elts) {
        add_target_names(*element);
      }
    }
  }

 private:
  PathModel& model_;
  std::vector<Binding>& out_;
  // Lambda bodies still to be reached and skipped, innermost last; each entry is popped exactly
  // when its body is met.
  std::vector<const Expr*> skipped_bodies_;
};

// Holds the state shared across one module's analysis: the model that interns names, binds them
// and splits paths on tests, the stub flag, the step budget, and caches. The `apply_*` methods
// each rewrite a list of paths in place for one statement kind.
class StatementAnalysis {
 public:
  // `stub` makes bare annotations define names; `step_limit` is compared against the model's
  // running step count.
  StatementAnalysis(PathModel& model, bool stub, std::uint64_t step_limit)
      : model_(model), stub_(stub), step_limit_(step_limit) {}

  // The count is cumulative over the whole module, and the comparison is strict. Once it is
  // exceeded, every nested `analyse_block` returns early, so callers must check this again and
  // discard the unfinished paths.
  auto gave_up() const -> bool { return model_.steps() > step_limit_; }

  // Applies a block to `paths` in place. Paths that have stopped (raised, left a loop) are
  // carried to the front untouched; the statement's result follows them. No statement turns
  // an empty list into anything else, so a block on no paths (the body of `if TYPE_CHECKING:`)
  // is not walked at all.
  void analyse_block(StmtList statements, Paths& paths) {
    if (paths.empty()) {
      return;
    }
    for (const Stmt* statement : statements) {
      // The cost of a statement is the number of paths it runs on, so fan-out is paid for: three
      // paths through four statements add twelve steps.
      model_.add_steps(paths.size());
      if (gave_up()) {
        return;
      }
      const auto active = [](const State& path) {
        return path.termination == Termination::Completed;
      };
      // Common case: when no path has stopped, the statement runs on the list in place and no
      // partition is needed.
      if (std::ranges::all_of(paths, active)) {
        apply(*statement, paths);
        continue;
      }
      Paths live;
      Paths finished;
      for (State& path : paths) {
        (active(path) ? live : finished).push_back(std::move(path));
      }
      // Stopped paths keep the front of the list, and the statement's results are appended behind
      // them. This keeps the ordering promised above.
      paths = std::move(finished);
      if (live.empty()) {
        return;  // nothing runs the rest of the block
      }
      apply(*statement, live);
      append(paths, std::move(live));
    }
  }

 private:
  // Takes the paths by value so callers can hand over a moved or copied list and get the result
  // back.
  auto analysed(StmtList statements, Paths paths) -> Paths {
    analyse_block(statements, paths);
    return paths;
  }

  // Runs a block on a single path, for the places where each path must be handled apart from the
  // others.
  auto analysed_alone(StmtList statements, State&& path) -> Paths {
    Paths paths;
    paths.push_back(std::move(path));
    analyse_block(statements, paths);
    return paths;
  }

  // Bindings are applied in their given order, each to every path. When one name appears twice,
  // the later site is the last one handed to the model.
  void bind_all(Paths& paths, const std::vector<Binding>& bindings) {
    for (const Binding& binding : bindings) {
      for (State& path : paths) {
        model_.bind(path, binding.name, binding.range);
      }
    }
  }

  // Bodies analysed once per path evaluate the same expressions again: each expression is
  // walked once.
  auto walrus_bindings(const Expr* expression) -> const std::vector<Binding>& {
    // Static, so the returned reference never dangles. Names and constants cannot hold `:=`, so
    // they skip the cache entirely.
    static const std::vector<Binding> kNone;
    if (expression == nullptr || expression->is<Name>() || expression->is<Constant>()) {
      return kNone;
    }
    // The cache is keyed by node address, which assumes the tree outlives this analysis.
    // References into an `unordered_map` survive rehashing, so an entry returned earlier stays
    // valid after later insertions.
    auto [it, inserted] = walrus_cache_.try_emplace(expression);
    if (inserted) {
      ExpressionBindingVisitor(model_, it->second).walk(*expression);
    }
    return it->second;
  }

  void apply_walrus(const Expr* expression, Paths& paths) {
    // Skipping empty path lists avoids walking expressions that no path evaluates, such as a test
    // inside an unreachable block.
    if (expression != nullptr && !paths.empty()) {
      bind_all(paths, walrus_bindings(expression));
    }
  }

  // The single-path form, used when a test is re-evaluated on one path after a loop pass.
  void apply_walrus(const Expr* expression, State& path) {
    for (const Binding& binding : walrus_bindings(expression)) {
      model_.bind(path, binding.name, binding.range);
    }
  }

  void bind_name(const Identifier& name, Paths& paths) {
    const NameId id = model_.intern(name.id);
    for (State& path : paths) {
      model_.bind(path, id, name.range);
    }
  }

  // `scratch_` is cleared and refilled on each call. That is sound only because `bind_all` never
  // re-enters this method before the buffer has been read.
  void bind_target_names(const Expr& target, Paths& paths) {
    scratch_.clear();
    ExpressionBindingVisitor(model_, scratch_).add_target_names(target);
    bind_all(paths, scratch_);
  }

  // An assignment target; with `remove`, a `del` target.
  void bind_target(const Expr& target, Paths& paths, bool remove) {
    // Only plain names, possibly nested in starred, list or tuple targets, change bindings. For
    // attributes and subscripts only the `:=` inside their object and index expressions take
    // effect, so `del a.b` unbinds nothing.
    if (const auto* name = target.as<Name>()) {
      const NameId id = model_.intern(name->id.id);
      for (State& path : paths) {
        if (remove) {
          model_.unbind(path, id);
        } else {
          model_.bind(path, id, name->id.range);
        }
      }
    } else if (const auto* attribute = target.as<Attribute>()) {
      apply_walrus(attribute->value, paths);
    } else if (const auto* subscript = target.as<Subscript>()) {
      apply_walrus(subscript->value, paths);
      apply_walrus(subscript->slice, paths);
    } else if (const auto* starred = target.as<Starred>()) {
      bind_target(*starred->value, paths, remove);
    } else if (const auto* list = target.as<List>()) {
      for (const Expr* element : list->elts) {
        bind_target(*element, paths, remove);
      }
    } else if (const auto* tuple = target.as<Tuple>()) {
      for (const Expr* element : tuple->elts) {
        bind_target(*element, paths, remove);
      }
    }
  }

  // Marks every path as stopped. `analyse_block` then carries them past the remaining statements
  // of every enclosing block until a loop or `try` resets them.
  static void set_termination(Paths& paths, Termination termination) {
    for (State& path : paths) {
      path.termination = termination;
    }
  }

  void apply(const Stmt& statement, Paths& paths) {
    switch (statement.kind) {
      case StmtKind::FunctionDef:
        return apply_function(*statement.as<FunctionDef>(), paths);
      case StmtKind::ClassDef:
        return apply_class(*statement.as<ClassDef>(), paths);
      case StmtKind::Delete:
        // `del a, b` unbinds each target in turn on every path.
        for (const Expr* target : statement.as<Delete>()->targets) {
          bind_target(*target, paths, true);
        }
        return;
      case StmtKind::TypeAlias:
        // Only the alias's own name is bound; the aliased value is not walked.
        return bind_target_names(*statement.as<TypeAlias>()->name, paths);
      case StmtKind::Assign: {
        const auto& assign = *statement.as<Assign>();
        // The value is evaluated before any target, and targets are bound left to right. For `a =
        // b = (c := 1)` the order is `c`, `a`, `b`.
        apply_walrus(assign.value, paths);
        for (const Expr* target : assign.targets) {
          bind_target(*target, paths, false);
        }
        return;
      }
      case StmtKind::AugAssign:
        return apply_augmented(*statement.as<AugAssign>(), paths);
      case StmtKind::AnnAssign:
        return apply_annotated(*statement.as<AnnAssign>(), paths);
      case StmtKind::Expr:
        return apply_walrus(statement.as<ExprStmt>()->value, paths);
      case StmtKind::Break:
        return set_termination(paths, Termination::Broke);
      case StmtKind::Continue:
        return set_termination(paths, Termination::Continued);
      case StmtKind::Raise:
        return apply_raise(*statement.as<Raise>(), paths);
      case StmtKind::Assert:
        return apply_assert(*statement.as<Assert>(), paths);
      case StmtKind::If:
        return apply_if(*statement.as<If>(), paths);
      case StmtKind::For:
        return apply_for(*statement.as<For>(), paths);
      case StmtKind::While:
        return apply_while(*statement.as<While>(), paths);
      case StmtKind::With:
        return apply_with(*statement.as<With>(), paths);
      case StmtKind::Match:
        return apply_match(*statement.as<Match>(), paths);
      case StmtKind::Try:
        return apply_try(*statement.as<Try>(), paths);
      case StmtKind::Import:
        return apply_import(*statement.as<Import>(), paths);
      case StmtKind::ImportFrom:
        return apply_import_from(*statement.as<ImportFrom>(), paths);
      // These four change no module binding and leave paths exactly as they were.
      case StmtKind::Return:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
        return;
    }
  }

  // Bounds and defaults are walked in parameter order, bound before default for each parameter.
  void apply_type_params(Seq<TypeParam*> type_params, Paths& paths) {
    for (const TypeParam* parameter : type_params) {
      apply_walrus(parameter->bound, paths);
      apply_walrus(parameter->default_value, paths);
    }
  }

  // What a `def` statement evaluates, in the order Python evaluates it: decorators, type
  // parameter bounds and defaults, parameter defaults, annotations, the return annotation.
  void apply_function(const FunctionDef& function, Paths& paths) {
    for (const Expr* decorator : function.decorator_list) {
      apply_walrus(decorator, paths);
    }
    apply_type_params(function.type_params, paths);
    const Arguments& args = *function.args;
    for (const Expr* value : args.defaults) {
      apply_walrus(value, paths);
    }
    for (const Expr* value : args.kw_defaults) {
      apply_walrus(value, paths);
    }
    const auto annotate = [&](const Arg* parameter) {
      if (parameter != nullptr) {
        apply_walrus(parameter->annotation, paths);
      }
    };
    for (const Arg* parameter : args.posonlyargs) {
      annotate(parameter);
    }
    for (const Arg* parameter : args.args) {
      annotate(parameter);
    }
    annotate(args.vararg);
    for (const Arg* parameter : args.kwonlyargs) {
      annotate(parameter);
    }
    annotate(args.kwarg);
    apply_walrus(function.returns, paths);
    // The name is bound last, so a `:=` in a decorator or default that reuses the function's name
    // is bound first and then overwritten.
    bind_name(function.name, paths);
  }

  // Mirrors `apply_function`: decorators, type parameters, bases, then keywords, with the body
  // never walked and the class name bound last.
  void apply_class(const ClassDef& definition, Paths& paths) {
    for (const Expr* decorator : definition.decorator_list) {
      apply_walrus(decorator, paths);
    }
    apply_type_params(definition.type_params, paths);
    for (const Expr* base : definition.bases) {
      apply_walrus(base, paths);
    }
    for (const Keyword* keyword : definition.keywords) {
      apply_walrus(keyword->value, paths);
    }
    bind_name(definition.name, paths);
  }

  // `x += 1` needs `x` and leaves its earlier binding in force.
  void apply_augmented(const AugAssign& statement, Paths& paths) {
    const Expr& target = *statement.target;
    if (const auto* name = target.as<Name>()) {
      // The name is required rather than rebound, so the site recorded for `x` stays the earlier
      // assignment's.
      const NameId id = model_.intern(name->id.id);
      for (State& path : paths) {
        model_.require(path, id);
      }
    } else if (const auto* subscript = target.as<Subscript>()) {
      apply_walrus(subscript->value, paths);
      apply_walrus(subscript->slice, paths);
    } else if (const auto* attribute = target.as<Attribute>()) {
      apply_walrus(attribute->value, paths);
    }
    apply_walrus(statement.value, paths);
  }

  // `x: int` declares without binding, except in a stub, where declaring is defining.
  void apply_annotated(const AnnAssign& statement, Paths& paths) {
    // The annotation itself is never walked for `:=`. For an attribute or subscript target,
    // `bind_target` only applies the walrus bindings of its parts. The second call then binds
    // names: `x: int` binds `x` in a stub and nothing otherwise, while `x: int = 0` binds it in
    // either.
    apply_walrus(statement.value, paths);
    const Expr& target = *statement.target;
    if (!target.is<Name>()) {
      bind_target(target, paths, false);
    }
    if (statement.value != nullptr || stub_) {
      bind_target_names(target, paths);
    }
  }

  void apply_raise(const Raise& statement, Paths& paths) {
    apply_walrus(statement.exc, paths);
    apply_walrus(statement.cause, paths);
    // A bare `raise`, or an expression with no dotted name, leaves the exception unknown. Such
    // paths can then only be received by a handler with no type.
    NameId exception = kAbsent;
    if (statement.exc != nullptr) {
      const Expr* raised = statement.exc;
      // `raise E(...)` is treated like `raise E`, so both record the name `E`.
      if (const auto* call = raised->as<Call>()) {
        raised = call->func;
      }
      if (auto dotted = dotted_name(*raised, false)) {
        exception = model_.intern_exception(*dotted);
      }
    }
    for (State& path : paths) {
      path.termination = Termination::Raised;
      path.raised_exception = exception;
    }
  }

  void apply_assert(const Assert& statement, Paths& paths) {
    apply_walrus(statement.test, paths);
    // The message is evaluated only where the test fails. The failing paths go to the front,
    // following the convention that stopped paths precede live ones.
    auto [holds, fails] = model_.split(std::move(paths), *statement.test);
    apply_walrus(statement.msg, fails);
    const NameId exception = model_.intern_exception("AssertionError");
    for (State& path : fails) {
      path.termination = Termination::Raised;
      path.raised_exception = exception;
    }
    paths = std::move(fails);
    append(paths, std::move(holds));
  }

  // An `elif` chain is a nested `If` per clause, as long as the source likes: it is walked
  // as a loop. The result is each clause's body on the paths that reach it and pass its
  // test, then the `else` body (or nothing) on the paths that fail every test.
  void apply_if(const If& statement, Paths& paths) {
    Paths results;
    Paths reaching = std::move(paths);
    const If* clause = &statement;
    while (clause != nullptr) {
      apply_walrus(clause->test, reaching);
      auto [taken, rest] = model_.split(std::move(reaching), *clause->test);
      // Once the results hold `kMaxPaths` paths, later clause bodies and the `else` body add
      // nothing. The paths that would have reached them are dropped.
      if (results.size() < kMaxPaths) {
        append(results, analysed(clause->body, std::move(taken)));
      }
      reaching = std::move(rest);
      const StmtSeq orelse = clause->orelse;
      clause = nullptr;
      // `is_elif` tells `elif b:` apart from an `else:` whose only statement is an `if`. The
      // latter is analysed as an ordinary block, and `apply` recurses into it. For `if a: … elif
      // b: … else: …` this loop runs twice: the second pass handles `b` and then the `else`.
      if (orelse.size() == 1 && orelse[0]->is<If>() && orelse[0]->as<If>()->is_elif) {
        clause = orelse[0]->as<If>();
      } else if (results.size() < kMaxPaths) {
        append(results, analysed(orelse, std::move(reaching)));
      }
    }
    paths = std::move(results);
  }

  // A loop's body runs once; a path that leaves it normally then runs the `else` body.
  void leave_loop(Paths& results, Paths&& passes, const auto& after_pass, StmtSeq orelse) {
    for (State& path : passes) {
      switch (path.termination) {
        // `break` resumes after the loop and skips its `else`.
        case Termination::Broke:
          path.termination = Termination::Completed;
          if (results.size() < kMaxPaths) {
            results.push_back(std::move(path));
          }
          break;
        case Termination::Raised:
          if (results.size() < kMaxPaths) {
            results.push_back(std::move(path));
          }
          break;
        case Termination::Completed:
        // A `continue` that reaches the end of the body counts as a completed pass.
        case Termination::Continued:
          path.termination = Termination::Completed;
          if (results.size() < kMaxPaths) {
            after_pass(results, std::move(path), orelse);
          }
          break;
      }
    }
  }

  void apply_for(const For& loop, Paths& paths) {
    // The iterable is evaluated on all paths before they split into those that enter and those
    // that find it empty.
    apply_walrus(loop.iter, paths);
    // The copy is used for one pass of the body. The originals stand for an empty iterable and go
    // straight to the `else` body. The results list the zero-pass paths first, then those from the
    // single pass.
    Paths entering = paths;
    bind_target(*loop.target, entering, false);
    analyse_block(loop.body, entering);
    Paths results = analysed(loop.orelse, std::move(paths));
    leave_loop(
        results, std::move(entering),
        [this](Paths& out, State&& path, StmtSeq orelse) {
          append(out, analysed_alone(orelse, std::move(path)));
        },
        loop.orelse);
    paths = std::move(results);
  }

  void apply_while(const While& loop, Paths& paths) {
    apply_walrus(loop.test, paths);
    // Paths where the test fails at once run only the `else` body. Those where it holds run the
    // body, then go through `leave_loop`.
    auto [entering, skipping] = model_.split(std::move(paths), *loop.test);
    Paths results = analysed(loop.orelse, std::move(skipping));
    analyse_block(loop.body, entering);
    // After one pass the test runs again; where it still holds, the loop never ends normally.
    leave_loop(
        results, std::move(entering),
        [this, &loop](Paths& out, State&& path, StmtSeq orelse) {
          // The test's `:=` bindings are applied again, because a second evaluation happens after
          // each pass. Only the `done` side of the re-test continues to the `else` body.
          apply_walrus(loop.test, path);
          Paths alone;
          alone.push_back(std::move(path));
          auto [again, done] = model_.split(std::move(alone), *loop.test);
          append(out, analysed(orelse, std::move(done)));
        },
        loop.orelse);
    paths = std::move(results);
  }

  void apply_with(const With& statement, Paths& paths) {
    // Items are handled left to right, each context expression before its `as` target. The body
    // then runs on the same paths.
    for (const WithItem* item : statement.items) {
      apply_walrus(item->context_expr, paths);
      if (item->optional_vars != nullptr) {
        bind_target(*item->optional_vars, paths, false);
      }
    }
    analyse_block(statement.body, paths);
  }

  // Appends capture names in pattern order. `case [a, b] as c` yields `a`, `b`, `c`, because a
  // `MatchAs` adds its sub-pattern's names before its own. `case _` has no name present and adds
  // nothing.
  void capture_names(const Pattern& pattern, std::vector<Binding>& out) {
    const auto add = [&](const Identifier& name) {
      if (name.present()) {
        out.push_back({model_.intern(name.id), name.range});
      }
    };
    switch (pattern.kind) {
      case PatternKind::MatchAs: {
        const auto& as = *pattern.as<MatchAs>();
        if (as.pattern != nullptr) {
          capture_names(*as.pattern, out);
        }
        add(as.name);
        return;
      }
      case PatternKind::MatchStar:
        return add(pattern.as<MatchStar>()->name);
      case PatternKind::MatchMapping: {
        const auto& mapping = *pattern.as<MatchMapping>();
        for (const Pattern* sub : mapping.patterns) {
          capture_names(*sub, out);
        }
        // `**rest` in a mapping pattern is added after the key patterns.
        add(mapping.rest);
        return;
      }
      case PatternKind::MatchSequence:
        for (const Pattern* sub : pattern.as<MatchSequence>()->patterns) {
          capture_names(*sub, out);
        }
        return;
      case PatternKind::MatchClass: {
        const auto& cls = *pattern.as<MatchClass>();
        for (const Pattern* sub : cls.patterns) {
          capture_names(*sub, out);
        }
        for (const Pattern* sub : cls.kwd_patterns) {
          capture_names(*sub, out);
        }
        return;
      }
      case PatternKind::MatchOr: {
        // Every alternative binds the same names; the first one's sites are reported.
        const auto& alternatives = pattern.as<MatchOr>()->patterns;
        if (!alternatives.empty()) {
          capture_names(*alternatives.front(), out);
        }
        return;
      }
      case PatternKind::MatchValue:
      case PatternKind::MatchSingleton:
        return;
    }
  }

  // Each case gets a copy of the paths still unmatched. After an irrefutable pattern, only the
  // paths whose guard fails reach later cases. For `case x if x:`, the paths where the guard fails
  // continue, and they carry the `x` capture.
  void apply_match(const Match& statement, Paths& paths) {
    apply_walrus(statement.subject, paths);
    Paths remaining = std::move(paths);
    Paths results;
    for (const MatchCase* match_case : statement.cases) {
      if (remaining.empty()) {
        break;
      }
      Paths entering = remaining;
      Paths next;
      if (!is_irrefutable(*match_case->pattern)) {
        next = std::move(remaining);
      }
      std::vector<Binding> captures;
      // Captures are bound before the guard is evaluated, as Python does, so the guard and body
      // both see them.
      capture_names(*match_case->pattern, captures);
      bind_all(entering, captures);
      if (match_case->guard != nullptr) {
        apply_walrus(match_case->guard, entering);
        auto [passing, failing] = model_.split(std::move(entering), *match_case->guard);
        append(next, std::move(failing));
        entering = std::move(passing);
      }
      append(results, analysed(match_case->body, std::move(entering)));
      remaining = std::move(next);
    }
    // Paths that match no case leave the statement unchanged, after all case results.
    append(results, std::move(remaining));
    paths = std::move(results);
  }

  // The exceptions a handler's type names, as far as some path raised them: the name itself,
  // or a tuple holding it at any depth. Nothing is known about exception classes.
  void caught_exceptions(const Expr& type, std::vector<NameId>& out) {
    const Expr* at = &type;
    // `except (E := X)` is judged by `X`.
    while (const auto* named = at->as<NamedExpr>()) {
      at = named->value;
    }
    // `except (ValueError, (KeyError, OSError))` is flattened to its three names.
    if (const auto* tuple = at->as<Tuple>()) {
      for (const Expr* element : tuple->elts) {
        caught_exceptions(*element, out);
      }
      return;
    }
    if (at->is<Name>() || at->is<Attribute>()) {
      if (auto dotted = dotted_name(*at, true)) {
        if (const NameId id = model_.find_exception(*dotted); id != kAbsent) {
          out.push_back(id);
        }
      }
    }
  }

  void apply_try(const Try& statement, Paths& paths) {
    analyse_block(statement.body, paths);
    Paths completed;
    Paths raised;
    // Only normally completing paths run the `else` body. `break` and `continue` bypass it,
    // subject to the `kMaxPaths` cap.
    for (State& path : paths) {
      switch (path.termination) {
        case Termination::Completed:
          append(completed, analysed_alone(statement.orelse, std::move(path)));
          break;
        case Termination::Broke:
        case Termination::Continued:
          if (completed.size() < kMaxPaths) {
            completed.push_back(std::move(path));
          }
          break;
        case Termination::Raised:
          raised.push_back(std::move(path));
          break;
      }
    }

    const auto& handlers = statement.handlers;
    std::vector<std::vector<Binding>> type_bindings;
    std::vector<std::vector<NameId>> catching;
    // The per-handler tables are built only when some path raised. The loop that indexes them runs
    // only over raised paths, so empty tables are never read.
    if (!raised.empty()) {
      for (const ExceptHandler* handler : handlers) {
        type_bindings.push_back(walrus_bindings(handler->type));
        catching.emplace_back();
        if (handler->type != nullptr) {
          caught_exceptions(*handler->type, catching.back());
        }
      }
    }
    std::vector<Paths> received(handlers.size());
    Paths uncaught;
    for (State& path : raised) {
      bool caught = false;
      // Handlers are tried in order, and each type expression is evaluated on the path before it
      // is tested. A path received by the second handler therefore carries the `:=` bindings of
      // both handler types. A handler with no type receives every path, including those with an
      // unknown exception.
      for (std::size_t i = 0; i < handlers.size() && !caught; ++i) {
        const ExceptHandler& handler = *handlers[i];
        for (const Binding& binding : type_bindings[i]) {
          model_.bind(path, binding.name, binding.range);
        }
        caught = handler.type == nullptr ||
                 (path.raised_exception != kAbsent &&
                  std::ranges::find(catching[i], path.raised_exception) != catching[i].end());
        if (caught) {
          received[i].push_back(std::move(path));
        }
      }
      if (!caught) {
        uncaught.push_back(std::move(path));
      }
    }
    for (std::size_t i = 0; i < handlers.size(); ++i) {
      const ExceptHandler& handler = *handlers[i];
      Paths& handled = received[i];
      if (handled.empty()) {
        continue;
      }
      // A received exception is handled, so the path runs on normally with no exception recorded.
      for (State& path : handled) {
        path.termination = Termination::Completed;
        path.raised_exception = kAbsent;
      }
      if (handler.name.present()) {
        bind_name(handler.name, handled);
      }
      analyse_block(handler.body, handled);
      if (handler.name.present()) {
        // Python deletes the `as` name when the handler ends, however it ends.
        const NameId id = model_.intern(handler.name.id);
        for (State& path : handled) {
          model_.unbind(path, id);
        }
      }
      // Handled paths follow the `else` results. Uncaught paths come last and are still marked as
      // raised.
      append(completed, std::move(handled));
    }
    append(completed, std::move(uncaught));

    if (statement.finalbody.empty()) {
      paths = std::move(completed);
      return;
    }
    paths.clear();
    // Each path runs the `finally` body alone, marked as completed. When that body completes, the
    // pending outcome is restored: a path that raised before raises still. A `raise` or `break`
    // inside `finally` replaces the pending outcome.
    for (State& path : completed) {
      const Termination pending = path.termination;
      path.termination = Termination::Completed;
      Paths after = analysed_alone(statement.finalbody, std::move(path));
      for (State& out : after) {
        if (out.termination == Termination::Completed) {
          out.termination = pending;
        }
      }
      append(paths, std::move(after));
    }
  }

  void apply_import(const Import& statement, Paths& paths) {
    for (const Alias* alias : statement.names) {
      const bool aliased = alias->asname.present();
      const std::string_view full = alias->name.id;
      // `import a.b.c` binds `a`, while `import a.b as c` binds `c`, with the site taken from the
      // name actually bound.
      const std::string_view bound = aliased ? alias->asname.id : full.substr(0, full.find('.'));
      const Range range = aliased ? alias->asname.range : alias->name.range;
      const NameId id = model_.intern(bound);
      for (State& path : paths) {
        // The test is on the full dotted module, not on the bound name. Matching modules are
        // recorded as aliases for the `TYPE_CHECKING` detection instead of being bound.
        if (is_typing_module(full)) {
          model_.record_alias(path, id, range, TypeCheckingBinding::ModuleAlias);
        } else {
          model_.bind(path, id, range);
        }
      }
    }
  }

  void apply_import_from(const ImportFrom& statement, Paths& paths) {
    const bool absolute = statement.level == 0;
    // Only an absolute `__future__` import is skipped; `from .__future__ import x` binds `x`.
    if (absolute && statement.module.id == "__future__") {
      return;
    }
    const bool from_typing = absolute && is_typing_module(statement.module.id);
    for (const Alias* alias : statement.names) {
      // A star import binds no name in this analysis.
      if (alias->name.text == "*") {
        continue;
      }
      const Identifier& bound = alias->asname.present() ? alias->asname : alias->name;
      const NameId id = model_.intern(bound.id);
      // Only `TYPE_CHECKING` taken from an absolute typing module is recorded as the flag. Any
      // other name from that module is bound normally.
      const bool flag = from_typing && alias->name.id == "TYPE_CHECKING";
      for (State& path : paths) {
        if (flag) {
          model_.record_alias(path, id, bound.range, TypeCheckingBinding::FlagAlias);
        } else {
          model_.bind(path, id, bound.range);
        }
      }
    }
  }

  PathModel& model_;
  bool stub_;
  std::uint64_t step_limit_;
  std::vector<Binding> scratch_;
  // Keyed by expression node address; see `walrus_bindings`.
  std::unordered_map<const Expr*, std::vector<Binding>> walrus_cache_;
};

// Statements that the analysis may reach: everything but function and class bodies.
auto count_statements(StmtList statements) -> std::uint64_t {
  // Each `elif` counts as a statement, but match cases and except handlers do not, only their
  // bodies. `if a: x=1 elif b: y=2 else: z=3` gives five: the `if`, three body statements, and the
  // `elif`.
  std::uint64_t count = 0;
  for (const Stmt* statement : statements) {
    ++count;
    switch (statement->kind) {
      case StmtKind::If: {
        // An `elif` chain nests one `If` per clause without indentation, as long as the file:
        // it is counted as a loop, each `elif` a statement of its own.
        const If* clause = statement->as<If>();
        while (true) {
          count += count_statements(clause->body);
          const StmtSeq orelse = clause->orelse;
          // An `else:` holding a lone non-`elif` `If` falls through to ordinary recursive
          // counting.
          const If* next = orelse.size() == 1 ? orelse[0]->as<If>() : nullptr;
          if (next == nullptr || !next->is_elif) {
            count += count_statements(orelse);
            break;
          }
          ++count;
          clause = next;
        }
        break;
      }
      case StmtKind::For: {
        const auto& node = *statement->as<For>();
        count += count_statements(node.body) + count_statements(node.orelse);
        break;
      }
      case StmtKind::While: {
        const auto& node = *statement->as<While>();
        count += count_statements(node.body) + count_statements(node.orelse);
        break;
      }
      case StmtKind::With:
        count += count_statements(statement->as<With>()->body);
        break;
      case StmtKind::Match:
        for (const MatchCase* match_case : statement->as<Match>()->cases) {
          count += count_statements(match_case->body);
        }
        break;
      case StmtKind::Try: {
        const auto& node = *statement->as<Try>();
        count += count_statements(node.body) + count_statements(node.orelse) +
                 count_statements(node.finalbody);
        for (const ExceptHandler* handler : node.handlers) {
          count += count_statements(handler->body);
        }
        break;
      }
      default:
        break;
    }
  }
  return count;
}

}  // namespace

auto analyse_module(PathModel& model, StmtList body, bool stub) -> std::optional<Paths> {
  // The budget grows linearly with the statements that can be reached. The extra one keeps it
  // above zero for an empty module.
  const std::uint64_t limit = kStepsPerStatement * (count_statements(body) + 1);
  StatementAnalysis analysis(model, stub, limit);
  // Analysis starts from one default-constructed path, which all later paths derive from.
  Paths paths(1);
  analysis.analyse_block(body, paths);
  // Checked again here because an exhausted budget only returns early from the blocks; it is never
  // reported upward. Partial paths are therefore never returned.
  if (analysis.gave_up()) {
    return std::nullopt;
  }
  return paths;
}

}  // namespace zorvik::rules::package_dunder_all
