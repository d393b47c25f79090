// The import path analysis behind package-dunder-all (ZV003): a module's top-level statements
// run symbolically as a bounded list of paths, the ways its code can complete when the module
// is imported. Nothing is imported or executed.
//
// A path (`State`) holds the keyed conditions it has decided, the exception it raised, the
// names bound to `typing` or its `TYPE_CHECKING` flag, and its history of bindings. Histories
// are persistent linked lists in one pool owned by the analysis (`PathModel`): a clone shares
// its history and copies only its assumptions and aliases, and the whole pool goes away in one
// step when the module has been judged. Names are interned by their NFKC-folded form, so the
// per-path work compares integers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/assert.h"
#include "syntax/ast.h"
#include "syntax/fwd.h"

namespace zorvik::rules::package_dunder_all {

/// At most this many paths in any list, and at most this many assumptions on one path.
inline constexpr std::size_t kMaxPaths = 32;
inline constexpr std::size_t kMaxAssumptions = 32;

/// An interned folded name, or an interned dotted exception name.
using NameId = std::uint32_t;
inline constexpr std::uint32_t kAbsent = UINT32_MAX;

enum class Termination : std::uint8_t { Completed = 0, Broke = 1, Continued = 2, Raised = 3 };

/// How a keyed condition tests its name: `x`, `x is None`, `x is True`, `x is False`.
enum class ConditionForm : std::uint8_t { IsNone = 0, IsTrue = 1, IsFalse = 2, Truthy = 255 };

struct ConditionKey {
  NameId name = kAbsent;
  ConditionForm form = ConditionForm::Truthy;
  friend constexpr auto operator==(ConditionKey, ConditionKey) -> bool = default;
};

struct Assumption {
  ConditionKey key;
  bool outcome = false;
};

/// What a name bound at module level stands for, as far as `TYPE_CHECKING` tests go.
enum class TypeCheckingBinding : std::uint8_t {
  ModuleAlias,  // the module `typing` or `typing_extensions`
  FlagAlias,    // `TYPE_CHECKING` imported from one of them
};

enum class OperationKind : std::uint8_t { Bind, Unbind, Require };

/// One entry of a history; `previous` indexes the pool (kAbsent for the first entry).
struct Operation {
  std::uint32_t previous = kAbsent;
  NameId name = kAbsent;
  syntax::Range range;  // of the bound identifier; empty for Unbind and Require
  OperationKind kind = OperationKind::Bind;
};

/// One path. Copying it is cloning: the history is shared.
struct State {
  std::array<Assumption, kMaxAssumptions> assumptions{};
  std::uint8_t assumption_count = 0;
  Termination termination = Termination::Completed;
  NameId raised_exception = kAbsent;  // interned dotted name; kAbsent when not recognised
  std::uint32_t history = kAbsent;    // newest entry, or kAbsent
  std::vector<std::pair<NameId, TypeCheckingBinding>> typing_aliases;
};

using Paths = std::vector<State>;

/// A binding site found in an expression, a target or a pattern.
struct Binding {
  NameId name;
  syntax::Range range;
};

/// Owns everything one module's analysis creates: interned names, interned exception names
/// and the history pool.
class PathModel {
 public:
  auto intern(std::string_view folded) -> NameId;
  auto name(NameId id) const -> std::string_view { return names_[id]; }
  auto name_count() const -> std::size_t { return names_.size(); }

  /// The id of a dotted exception name, created on first use.
  auto intern_exception(const std::string& dotted) -> NameId;
  /// The id of a dotted exception name, or kAbsent when no path can have raised it.
  auto find_exception(const std::string& dotted) const -> NameId;

  void bind(State& path, NameId name, syntax::Range range);
  void unbind(State& path, NameId name);
  void require(State& path, NameId name);
  void record_alias(State& path, NameId name, syntax::Range range, TypeCheckingBinding kind);

  /// Splits `paths` by a test: the paths on which it holds, and those on which it does not.
  auto split(Paths&& paths, const syntax::Expr& test) -> std::pair<Paths, Paths>;

  /// Replays a path's history oldest first. False when the path stops with a name error
  /// (an Unbind or Require of a name it does not hold); otherwise `out` receives the final
  /// bindings: each name with the range of the binding that is still in force.
  auto final_bindings(const State& path, std::vector<Binding>& out) -> bool;

  auto operations() const -> std::size_t { return operation_count_; }
  /// Statement applications so far, one per path a statement was applied to.
  auto steps() const -> std::uint64_t { return steps_; }
  void add_steps(std::uint64_t count) { steps_ += count; }

 private:
  void forget(State& path, NameId name);
  void record(State& path, OperationKind kind, NameId name, syntax::Range range);

  std::unordered_map<std::string_view, NameId> ids_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string, NameId> exception_ids_;
  // The history pool, in fixed blocks so that growing it never moves an entry.
  static constexpr std::uint32_t kBlockBits = 14;
  auto operation(std::uint32_t index) const -> const Operation& {
    // The blocks are bare arrays: nothing else would catch an index past the last record.
    ZORVIK_ASSERT(index < operation_count_);
    return operation_blocks_[index >> kBlockBits][index & ((1U << kBlockBits) - 1)];
  }
  // Each block is reserved whole and filled by appending, so that an entry is written once
  // and a small module touches only the start of its one block.
  std::vector<std::vector<Operation>> operation_blocks_;
  std::uint32_t operation_count_ = 0;
  std::uint64_t steps_ = 0;
  // Scratch space of final_bindings, indexed by name.
  std::vector<std::uint32_t> replay_order_;
  std::vector<syntax::Range> replay_ranges_;
  std::vector<std::uint8_t> replay_bound_;
};

/// Statement applications allowed per statement of the module. Ordinary code needs at most a
/// few times kMaxPaths: a body is analysed once per path only after a loop, in `try`'s `else`
/// and in `finally`, and those bodies then run on one path each.
inline constexpr std::uint64_t kStepsPerStatement = 32 * kMaxPaths;

/// Runs a module's top-level statements from one initial path. `stub` is set for a `.pyi`
/// file, where an annotation without a value binds its name.
///
/// Empty when the module needs more than kStepsPerStatement steps per statement. That takes
/// bodies analysed once per path nested in one another, each losing the paths it grew (to
/// `while True:` or to full assumption lists), and the work then grows by up to 32 times
/// per level of nesting; such a module is not judged, so that every module is judged in time
/// linear in its length.
auto analyse_module(PathModel& model, syntax::StmtList body, bool stub) -> std::optional<Paths>;

/// Keeps the first kMaxPaths paths.
inline void truncate(Paths& paths) {
  if (paths.size() > kMaxPaths) {
    paths.resize(kMaxPaths);
  }
}

/// Appends `more` to `paths`, keeping the first kMaxPaths.
inline void append(Paths& paths, Paths&& more) {
  paths.reserve(std::min(kMaxPaths, paths.size() + more.size()));
  for (State& path : more) {
    if (paths.size() == kMaxPaths) {
      return;
    }
    paths.push_back(std::move(path));
  }
}

}  // namespace zorvik::rules::package_dunder_all
