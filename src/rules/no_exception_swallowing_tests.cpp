// no-exception-swallowing-tests (ZV008): in a test file, an `except` clause inside a test
// whose body only passes, returns or skips hides the failure it caught.
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "rules/statement_blocks.h"
#include "source/source_text.h"
#include "syntax/ast.h"

namespace zorvik::rules {
namespace {

using namespace syntax;

constexpr std::string_view kMessage =
    "Test swallows the exception, so it cannot fail; let it propagate, or use pytest.raises or "
    "a skip condition for the expected case";

// `test_*.py` or `*_test.py`, judged on the file name alone, byte for byte.
auto is_test_file(std::string_view path) -> bool {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (find_invalid_utf8(name).has_value()) {
    return false;
  }
  if (name.size() >= 8 && name.ends_with("_test.py")) {
    return true;
  }
  return name.size() >= 5 && name.starts_with("test_") && name.ends_with(".py");
}

// `"reason"` or `"a" "b"`; not an f-string and not bytes.
auto is_string_statement(const Stmt& statement) -> bool {
  const auto* expression = statement.as<ExprStmt>();
  if (expression == nullptr) {
    return false;
  }
  const auto* constant = expression->value->as<Constant>();
  return constant != nullptr && constant->type == Constant::Str;
}

auto is_trivial(const Stmt& statement) -> bool {
  if (statement.is<Pass>()) {
    return true;
  }
  if (const auto* ret = statement.as<Return>()) {
    return ret->value == nullptr;
  }
  if (const auto* expression = statement.as<ExprStmt>()) {
    const auto* constant = expression->value->as<Constant>();
    return constant != nullptr && constant->type == Constant::Ellipsis;
  }
  return false;
}

// `pytest.skip(...)`, `self.skipTest(...)` or `cls.skipTest(...)`, spelt so once Python has
// folded the names.
auto is_skipping_call(const Stmt& statement) -> bool {
  const auto* expression = statement.as<ExprStmt>();
  if (expression == nullptr) {
    return false;
  }
  const auto* call = expression->value->as<Call>();
  if (call == nullptr) {
    return false;
  }
  const Expr& callee = *call->func;
  return is_attribute_of(callee, "pytest", "skip") || is_attribute_of(callee, "self", "skipTest") ||
         is_attribute_of(callee, "cls", "skipTest");
}

// An `except` clause that cannot fail the test. With an `else` on the `try`, a clause that
// merely passes is the hand-written form of "this must raise" and is left alone; a skip
// there still hides the outcome.
auto swallows(const ExceptHandler& handler, bool has_else) -> bool {
  StmtSeq body = handler.body;
  std::size_t first = !body.empty() && is_string_statement(*body[0]) ? 1 : 0;
  bool all_trivial = true;
  bool all_trivial_or_skipping = true;
  for (std::size_t i = first; i < body.size(); ++i) {
    bool trivial = is_trivial(*body[i]);
    all_trivial = all_trivial && trivial;
    all_trivial_or_skipping = all_trivial_or_skipping && (trivial || is_skipping_call(*body[i]));
  }
  if (has_else && all_trivial) {
    return false;
  }
  return all_trivial_or_skipping;
}

class SwallowingHandlerVisitor {
 public:
  explicit SwallowingHandlerVisitor(std::vector<Diagnostic>& diagnostics)
      : reporter_(diagnostics) {}

  void scan(StmtList block, bool in_function, bool in_test) {
    for (const Stmt* statement : block) {
      if (const auto* definition = statement->as<FunctionDef>()) {
        const bool is_test = !in_function && definition->name.id.starts_with("test");
        scan(definition->body, true, in_test || is_test);
        continue;
      }
      if (const auto* try_statement = statement->as<Try>(); try_statement != nullptr && in_test) {
        judge(*try_statement);
      }
      for_each_block(*statement, [&](StmtList inner) { scan(inner, in_function, in_test); });
    }
  }

 private:
  void judge(const Try& statement) {
    bool has_else = !statement.orelse.empty();
    for (const ExceptHandler* handler : statement.handlers) {
      if (!swallows(*handler, has_else)) {
        continue;
      }
      std::uint32_t start = handler->range.start;
      std::uint32_t end = handler->type != nullptr ? handler->type->range.end
                                                   : start + static_cast<std::uint32_t>(6);
      reporter_.report({start, end}, std::string(kMessage), start);
    }
  }

  Reporter reporter_;
};

}  // namespace

void check_no_exception_swallowing_tests(const RuleInput& input, Diagnostics& out) {
  if (!is_test_file(input.path())) {
    return;
  }
  SwallowingHandlerVisitor(out).scan(input.body(), false, false);
}

}  // namespace zorvik::rules
