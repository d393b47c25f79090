// no-guarded-tails (ZV009): an `if` that ends a function or loop body and wraps a large
// block, which an early `return` or `continue` would let dedent.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "rules/statement_blocks.h"
#include "support/line_breaks.h"
#include "syntax/ast.h"

namespace zorvik::rules {
namespace {

using namespace syntax;

constexpr std::string_view kMessage =
    "Trailing `if` nests the rest of the body in its condition; invert it into an early "
    "`return` or `continue` guard";

// A guarded block this long is worth a guard even without further branching inside it.
constexpr std::uint32_t kLongBlockLines = 10;

// Whether `text` spans at least `wanted` lines; "\r\n", "\n" and a lone "\r" each end one, and
// a break that ends the text opens no further line. Counting stops at `wanted`: a long tail
// is judged by its first lines, not read to its end.
auto spans_lines(std::string_view text, std::uint32_t wanted) -> bool {
  const LineBreaks breaks(text);
  std::uint32_t lines = 1;
  std::uint32_t at = 0;
  while (lines < wanted) {
    const std::optional<LineBreak> line_break = breaks.next(at);
    if (!line_break || line_break->end >= text.size()) {
      break;
    }
    ++lines;
    at = line_break->end;
  }
  return lines >= wanted;
}

// Whether any of the statements is an `if`, or holds one in a nested suite at any depth.
// Conditional expressions are not `if` statements: the search stays on statements.
auto contains_if(StmtList statements) -> bool {
  for (const Stmt* statement : statements) {
    if (statement->is<If>()) {
      return true;
    }
    bool found = false;
    for_each_block(*statement, [&found](StmtList block) { found = found || contains_if(block); });
    if (found) {
      return true;
    }
  }
  return false;
}

class GuardedTailVisitor {
 public:
  GuardedTailVisitor(std::string_view source, std::vector<Diagnostic>& diagnostics)
      : source_(source), reporter_(diagnostics) {}

  void scan(StmtList block) {
    for (const Stmt* statement : block) {
      if (const auto* definition = statement->as<FunctionDef>()) {
        examine(definition->body);
      } else if (const auto* loop = statement->as<For>()) {
        examine(loop->body);
      } else if (const auto* loop = statement->as<While>()) {
        examine(loop->body);
      }
      for_each_block(*statement, [this](StmtList inner) { scan(inner); });
    }
  }

 private:
  void examine(StmtSeq body) {
    if (body.empty()) {
      return;
    }
    const auto* tail = body.back()->as<If>();
    if (tail == nullptr || !tail->orelse.empty() || tail->body.empty()) {
      return;
    }
    if (!is_long(tail->body) && !contains_if(tail->body)) {
      return;
    }
    std::uint32_t start = tail->range.start;
    reporter_.report({start, tail->test->range.end}, std::string(kMessage), start);
  }

  auto is_long(StmtSeq block) const -> bool {
    std::uint32_t start = block.front()->range.start;
    std::uint32_t end = block.back()->range.end;
    if (end > source_.size() || start > end) {
      return false;
    }
    return spans_lines(source_.substr(start, end - start), kLongBlockLines);
  }

  std::string_view source_;
  Reporter reporter_;
};

}  // namespace

void check_no_guarded_tails(const RuleInput& input, Diagnostics& out) {
  GuardedTailVisitor(input.text(), out).scan(input.body());
}

}  // namespace zorvik::rules
