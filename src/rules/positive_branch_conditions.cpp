// positive-branch-conditions (ZV010): an `if` with a plain `else` whose condition is a
// negation reads better with the positive test and the branches swapped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "rules/statement_blocks.h"
#include "syntax/ast.h"

namespace zorvik::rules {
namespace {

using namespace syntax;

constexpr std::string_view kMessage =
    "Negated `if` condition with an `else`; test the positive form and swap the branches";

// Exactly one trailing clause, without a condition of its own. `else:` holding a lone `if`
// is still a plain `else`; only an `elif` makes a chain.
auto has_plain_else(const If& statement) -> bool {
  if (statement.orelse.empty()) {
    return false;
  }
  const auto* next = statement.orelse.front()->as<If>();
  return next == nullptr || !next->is_elif;
}

// The outermost node decides: `not (a == b)` is a negation, `x and not y` is not.
auto is_negated(const Expr& condition) -> bool {
  if (const auto* unary = condition.as<UnaryOp>()) {
    return unary->op == UnaryOperator::Not;
  }
  if (const auto* compare = condition.as<Compare>()) {
    if (compare->ops.size() != 1) {
      return false;
    }
    CmpOperator op = compare->ops[0];
    return op == CmpOperator::NotEq || op == CmpOperator::IsNot || op == CmpOperator::NotIn;
  }
  return false;
}

// An `elif` belongs to the chain that starts at its `if`, which never qualifies: the blocks
// of a chain are scanned without passing through its `elif`s.
class NegatedConditionVisitor {
 public:
  explicit NegatedConditionVisitor(std::vector<Diagnostic>& diagnostics) : reporter_(diagnostics) {}

  void scan(StmtList block) {
    for (const Stmt* statement : block) {
      const auto* branch = statement->as<If>();
      if (branch != nullptr && !branch->is_elif && has_plain_else(*branch) &&
          is_negated(*branch->test)) {
        std::uint32_t start = branch->range.start;
        reporter_.report({start, branch->test->range.end}, std::string(kMessage), start);
      }
      for_each_block(*statement, [this](StmtList inner) { scan(inner); });
    }
  }

 private:
  Reporter reporter_;
};

}  // namespace

void check_positive_branch_conditions(const RuleInput& input, Diagnostics& out) {
  NegatedConditionVisitor(out).scan(input.body());
}

}  // namespace zorvik::rules
