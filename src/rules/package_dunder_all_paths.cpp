// The path model of the import path analysis: the primitive changes of a path, the
// evaluation and the key of a tested condition, splitting a list, and the final bindings.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "rules/package_dunder_all.h"
#include "syntax/ast.h"

namespace zorvik::rules::package_dunder_all {
namespace {

using namespace syntax;

// Each path's verdict on a test. Undecided sends the path on to the condition key, or into both
// lists when the test has no key.
enum class Truth : std::uint8_t { False, True, Undecided };

// What decides a test without a key, worked out once per test rather than once per path.
struct Decider {
  enum class Kind : std::uint8_t {
    Constant,         // `True`, `False`, `TYPE_CHECKING`
    FlagName,         // a name that is false where it stands for `TYPE_CHECKING`
    ModuleAttribute,  // `m.TYPE_CHECKING`, false where `m` stands for `typing`
    Undecided,
  };
  // Stays Undecided for any test that is not a True/False constant, a bare name or an attribute
  // named `TYPE_CHECKING` on a bare name.
  Kind kind = Kind::Undecided;
  bool inverted = false;  // under an odd number of `not`s
  bool value = false;     // for Constant
  // Found with a lookup that does not intern, so a name never bound in the module stays kAbsent
  // and can never match an alias.
  NameId name = kAbsent;  // for FlagName and ModuleAttribute; kAbsent when never bound
};

// The test with its `not`s taken off, iteratively: a chain of thousands is valid Python.
auto strip_nots(const Expr& test, bool& inverted) -> const Expr& {
  // Each `not` flips `inverted`: `not not x` yields `x` with `inverted` false, and `not x` yields
  // `x` with it true.
  const Expr* expr = &test;
  inverted = false;
  while (const auto* unary = expr->as<UnaryOp>()) {
    if (unary->op != UnaryOperator::Not) {
      break;
    }
    inverted = !inverted;
    expr = unary->operand;
  }
  return *expr;
}

// Only None, True and False count as literals, so `x is 0` or `x is "a"` gets no key.
auto literal(const Expr& expr) -> const Constant* {
  const auto* constant = expr.as<Constant>();
  if (constant == nullptr ||
      (constant->type != Constant::None && constant->type != Constant::True &&
       constant->type != Constant::False)) {
    return nullptr;
  }
  return constant;
}

// The caller has already filtered with `literal`, so the default case can only be None.
auto form_of(const Constant& literal) -> ConditionForm {
  switch (literal.type) {
    case Constant::True:
      return ConditionForm::IsTrue;
    case Constant::False:
      return ConditionForm::IsFalse;
    default:
      return ConditionForm::IsNone;
  }
}

constexpr std::string_view kTypeChecking = "TYPE_CHECKING";

}  // namespace

// Ids are dense positions in `names_`. The id is taken from the size before the push, so the first
// name gets 0, and a repeated name returns its existing id unchanged.
auto PathModel::intern(std::string_view folded) -> NameId {
  auto [it, inserted] = ids_.try_emplace(folded, static_cast<NameId>(names_.size()));
  if (inserted) {
    names_.push_back(folded);
  }
  return it->second;
}

// Exception ids count up from 0 in a space of their own: the first new dotted name gets 0, the
// next 1, and a repeat returns its old id.
auto PathModel::intern_exception(const std::string& dotted) -> NameId {
  auto [it, inserted] =
      exception_ids_.try_emplace(dotted, static_cast<NameId>(exception_ids_.size()));
  return it->second;
}

auto PathModel::find_exception(const std::string& dotted) const -> NameId {
  auto it = exception_ids_.find(dotted);
  return it == exception_ids_.end() ? kAbsent : it->second;
}

// Rebinding a name voids what the path knew about it: assumptions keyed on it and its `typing`
// aliases. The early return skips both scans on the common bare path.
void PathModel::forget(State& path, NameId name) {
  if (path.assumption_count == 0 && path.typing_aliases.empty()) {
    return;
  }
  auto* first = path.assumptions.data();
  auto* last = first + path.assumption_count;
  last = std::remove_if(first, last, [name](const Assumption& a) { return a.key.name == name; });
  path.assumption_count = static_cast<std::uint8_t>(last - first);
  std::erase_if(path.typing_aliases, [name](const auto& alias) { return alias.first == name; });
}

// A new block is opened, reserved whole at 16384 entries, whenever the index's low 14 bits are
// zero; index 16384 opens the second. The entry links to the old head, so clones keep sharing the
// earlier entries.
void PathModel::record(State& path, OperationKind kind, NameId name, Range range) {
  const std::uint32_t index = operation_count_++;
  if ((index & ((1U << kBlockBits) - 1)) == 0) {
    operation_blocks_.emplace_back().reserve(std::size_t{1} << kBlockBits);
  }
  operation_blocks_.back().push_back({path.history, name, range, kind});
  path.history = index;
}

// Forgets first, so a later test of this name is judged afresh rather than by a stale assumption.
void PathModel::bind(State& path, NameId name, Range range) {
  forget(path, name);
  record(path, OperationKind::Bind, name, range);
}

void PathModel::unbind(State& path, NameId name) {
  forget(path, name);
  record(path, OperationKind::Unbind, name, {});
}

// Reading a name changes nothing known about it, so nothing is forgotten.
void PathModel::require(State& path, NameId name) {
  record(path, OperationKind::Require, name, {});
}

// The alias is added after `bind`, because the `forget` inside `bind` would erase it.
void PathModel::record_alias(State& path, NameId name, Range range, TypeCheckingBinding kind) {
  bind(path, name, range);
  path.typing_aliases.emplace_back(name, kind);
}

auto PathModel::split(Paths&& paths, const Expr& test) -> std::pair<Paths, Paths> {
  Decider decider;
  const Expr& bare = strip_nots(test, decider.inverted);
  const auto lookup = [this](std::string_view folded) {
    auto it = ids_.find(folded);
    return it == ids_.end() ? kAbsent : it->second;
  };
  // A bare `TYPE_CHECKING` becomes a Constant with `value` left false, so `if TYPE_CHECKING:`
  // sends every path to the false list.
  if (const auto* constant = bare.as<Constant>();
      constant != nullptr &&
      (constant->type == Constant::True || constant->type == Constant::False)) {
    decider.kind = Decider::Kind::Constant;
    decider.value = constant->type == Constant::True;
  } else if (const auto* name = bare.as<Name>()) {
    if (name->id.id == kTypeChecking) {
      decider.kind = Decider::Kind::Constant;
    } else {
      // Any other bare name is decided only on paths where it is a FlagAlias; elsewhere it falls
      // through to its key.
      decider.kind = Decider::Kind::FlagName;
      decider.name = lookup(name->id.id);
    }
  } else if (const auto* attribute = bare.as<Attribute>()) {
    const auto* object = attribute->value->as<Name>();
    // Only a bare name on the left qualifies; `a.b.TYPE_CHECKING` stays Undecided.
    if (attribute->attr.id == kTypeChecking && object != nullptr) {
      decider.kind = Decider::Kind::ModuleAttribute;
      decider.name = lookup(object->id.id);
    }
  }

  // The key: a bare name other than `TYPE_CHECKING`, or `name is <literal>` either way round.
  std::optional<std::pair<ConditionKey, bool>> key;
  // `intern` rather than `lookup`, so the key has an id even for a name never bound. Under `not x`
  // the polarity is false: the true branch records x as falsy.
  if (const auto* name = bare.as<Name>(); name != nullptr && name->id.id != kTypeChecking) {
    key = {{intern(name->id.id), ConditionForm::Truthy}, !decider.inverted};
  } else if (const auto* compare = bare.as<Compare>();
             compare != nullptr && compare->ops.size() == 1 && compare->comparators.size() == 1 &&
             (compare->ops[0] == CmpOperator::Is || compare->ops[0] == CmpOperator::IsNot)) {
    const Expr& left = *compare->left;
    const Expr& right = *compare->comparators[0];
    const Name* tested = nullptr;
    const Constant* against = nullptr;
    // The literal may stand on either side, so `None is x` gets the same key as `x is None`.
    if (left.is<Name>() && literal(right) != nullptr) {
      tested = left.as<Name>();
      against = literal(right);
    } else if (right.is<Name>() && literal(left) != nullptr) {
      tested = right.as<Name>();
      against = literal(left);
    }
    if (tested != nullptr) {
      // `is not` and each `not` both flip the polarity. For `not x is not None`, (false) != true
      // gives true.
      const bool polarity = (compare->ops[0] == CmpOperator::Is) != decider.inverted;
      key = {{intern(tested->id.id), form_of(*against)}, polarity};
    }
  }

  // A matched alias leaves `held` false: a `TYPE_CHECKING` flag is false when the module is
  // imported. `inverted` then flips the verdict.
  const auto evaluate = [&decider](const State& path) {
    bool held = false;
    switch (decider.kind) {
      case Decider::Kind::Constant:
        held = decider.value;
        break;
      case Decider::Kind::FlagName:
      case Decider::Kind::ModuleAttribute: {
        const auto wanted = decider.kind == Decider::Kind::FlagName
                                ? TypeCheckingBinding::FlagAlias
                                : TypeCheckingBinding::ModuleAlias;
        const bool aliased =
            decider.name != kAbsent &&
            std::ranges::any_of(path.typing_aliases, [&decider, wanted](const auto& alias) {
              return alias.first == decider.name && alias.second == wanted;
            });
        if (!aliased) {
          return Truth::Undecided;
        }
        break;
      }
      case Decider::Kind::Undecided:
        return Truth::Undecided;
    }
    return held != decider.inverted ? Truth::True : Truth::False;
  };

  std::pair<Paths, Paths> out;
  auto& [when_true, when_false] = out;
  when_true.reserve(paths.size());
  when_false.reserve(paths.size());
  for (State& path : paths) {
    const Truth truth = evaluate(path);
    if (truth != Truth::Undecided) {
      (truth == Truth::True ? when_true : when_false).push_back(std::move(path));
      continue;
    }
    // Without a key the undecided path is cloned into both lists, recording nothing.
    if (!key) {
      when_true.push_back(path);
      when_false.push_back(std::move(path));
      continue;
    }
    const auto [condition, polarity] = *key;
    const auto* first = path.assumptions.data();
    const auto* last = first + path.assumption_count;
    // A decision already on the path sends it the same way again, so contradictory branches are
    // never followed.
    const auto* known =
        std::find_if(first, last, [condition](const Assumption& a) { return a.key == condition; });
    if (known != last) {
      (known->outcome == polarity ? when_true : when_false).push_back(std::move(path));
      continue;
    }
    if (path.assumption_count == kMaxAssumptions) {
      continue;  // a path that cannot record another decision is given up
    }
    // The clone is taken before `path` is changed, so it gets the held outcome and the original
    // gets the opposite one before it is moved.
    State& taken = when_true.emplace_back(path);
    taken.assumptions[taken.assumption_count++] = {condition, polarity};
    path.assumptions[path.assumption_count++] = {condition, !polarity};
    when_false.push_back(std::move(path));
  }
  // Each side keeps its earliest kMaxPaths, in input order.
  truncate(when_true);
  truncate(when_false);
  return out;
}

auto PathModel::final_bindings(const State& path, std::vector<Binding>& out) -> bool {
  out.clear();
  replay_order_.clear();
  // The chain runs newest first, so it is collected and then replayed in reverse.
  for (std::uint32_t at = path.history; at != kAbsent; at = operation(at).previous) {
    replay_order_.push_back(at);
  }
  // Both tables are sized to every interned id. Ranges are not cleared, because a range is read
  // only after this replay has set its bound flag.
  replay_bound_.assign(names_.size(), 0);
  replay_ranges_.resize(names_.size());
  std::vector<NameId> touched;
  bool failed = false;
  for (auto it = replay_order_.rbegin(); it != replay_order_.rend() && !failed; ++it) {
    const Operation& entry = operation(*it);
    const NameId name = entry.name;
    ZORVIK_ASSERT(name < names_.size());
    switch (entry.kind) {
      case OperationKind::Bind:
        if (!replay_bound_[name]) {
          replay_bound_[name] = 1;
          replay_ranges_[name] = entry.range;
          touched.push_back(name);
        }
        break;
      case OperationKind::Unbind:
        // An Unbind or Require of an unbound name marks the path failed, and the loop stops there.
        failed = replay_bound_[name] == 0;
        replay_bound_[name] = 0;
        break;
      case OperationKind::Require:
        failed = replay_bound_[name] == 0;
        break;
    }
  }
  if (failed) {
    return false;
  }
  // Output is in the order of first binding.
  for (NameId name : touched) {
    if (replay_bound_[name]) {
      replay_bound_[name] = 0;  // a name bound again after an Unbind is listed twice
      out.push_back({name, replay_ranges_[name]});
    }
  }
  return true;
}

}  // namespace zorvik::rules::package_dunder_all
