// positive-branch-conditions (ZV010): an `if` with a plain `else` whose condition is a
// negation reads better with the positive test and the branches swapped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "syntax/ast.h"
#include "syntax/walker.h"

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

class NegatedConditionVisitor : public StatementWalker<NegatedConditionVisitor> {
 public:
  explicit NegatedConditionVisitor(std::vector<Diagnostic>& diagnostics) : reporter_(diagnostics) {}

  auto visit_stmt(const Stmt& statement) -> bool {
    const auto* branch = statement.as<If>();
    // An `elif` belongs to the chain that starts at its `if`, which never qualifies.
    if (branch != nullptr && !branch->is_elif && has_plain_else(*branch) &&
        is_negated(*branch->test)) {
      std::uint32_t start = branch->range.start;
      reporter_.report({start, branch->test->range.end}, std::string(kMessage), start);
    }
    return true;
  }

 private:
  Reporter reporter_;
};

}  // namespace

void check_positive_branch_conditions(std::vector<Diagnostic>& out, std::string_view /*path*/,
                                      syntax::StmtList body) {
  NegatedConditionVisitor visitor(out);
  visitor.walk(body);
}

}  // namespace zorvik::rules
