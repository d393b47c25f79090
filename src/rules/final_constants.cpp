// final-constants (ZV004): an upper-case simple name is annotated `Final`, and a `Final`
// binding is named in upper case, so a constant is marked one way only.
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

constexpr std::string_view kEnumBases[] = {"Enum",    "Flag",    "IntEnum",
                                           "StrEnum", "IntFlag", "ReprEnum"};

auto is_ascii_upper(char c) -> bool { return c >= 'A' && c <= 'Z'; }

// Leading underscores are allowed (`_LOGGER_LEVELS`); after them a capital letter, then only
// capitals, digits and underscores. A non-ASCII byte anywhere disqualifies the name; it is
// given the folded identifier, so `ＡＢ` (which Python binds as `AB`) qualifies.
auto is_upper_snake_case(std::string_view name) -> bool {
  std::size_t i = 0;
  while (i < name.size() && name[i] == '_') {
    ++i;
  }
  if (i == name.size() || !is_ascii_upper(name[i])) {
    return false;
  }
  for (++i; i < name.size(); ++i) {
    char c = name[i];
    if (!is_ascii_upper(c) && !(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return true;
}

// `ClassVar[Final[int]]` reads as `ClassVar`: only the outermost subscripted name counts.
auto annotation_name(const Expr& annotation) -> std::string_view {
  return last_name(peel_subscripts(annotation));
}

constexpr std::string_view kUnmarkedConstantMessage = "Constant {} must be annotated Final";
constexpr std::string_view kLowerFinalMessage =
    "Final binding {} must be named in UPPER_SNAKE_CASE";

auto is_enumeration(const ClassDef& definition) -> bool {
  for (const Expr* base : definition.bases) {
    std::string_view name = last_name(*base);
    for (std::string_view enum_base : kEnumBases) {
      if (name == enum_base) {
        return true;
      }
    }
  }
  return false;
}

class FinalConstantVisitor {
 public:
  explicit FinalConstantVisitor(std::vector<Diagnostic>& diagnostics) : reporter_(diagnostics) {}

  void scan(StmtList block, bool in_enum_body) {
    for (const Stmt* statement : block) {
      switch (statement->kind) {
        case StmtKind::FunctionDef:
          scan(static_cast<const FunctionDef&>(*statement).body, false);
          break;
        case StmtKind::ClassDef: {
          const auto& definition = static_cast<const ClassDef&>(*statement);
          scan(definition.body, is_enumeration(definition));
          break;
        }
        case StmtKind::Assign: {
          const auto& assign = static_cast<const Assign&>(*statement);
          if (!in_enum_body && assign.targets.size() == 1) {
            if (const auto* target = assign.targets[0]->as<Name>()) {
              judge(*target, nullptr);
            }
          }
          break;
        }
        case StmtKind::AnnAssign: {
          const auto& assign = static_cast<const AnnAssign&>(*statement);
          if (!in_enum_body) {
            if (const auto* target = assign.target->as<Name>()) {
              judge(*target, assign.annotation);
            }
          }
          break;
        }
        default:
          for_each_block(*statement, [&](StmtList inner) { scan(inner, in_enum_body); });
          break;
      }
    }
  }

 private:
  void judge(const Name& target, const Expr* annotation) {
    std::string_view annotated = annotation != nullptr ? annotation_name(*annotation) : "";
    if (annotated == "TypeAlias") {
      return;
    }
    bool upper = is_upper_snake_case(target.id.id);
    bool final = annotated == "Final";
    if (upper == final) {
      return;
    }
    const std::string_view message = upper ? kUnmarkedConstantMessage : kLowerFinalMessage;
    reporter_.report(text_range(target.range), format_message(message, {target.id.text}),
                     target.range.start);
  }

  Reporter reporter_;
};

}  // namespace

void check_final_constants(const RuleInput& input, Diagnostics& out) {
  FinalConstantVisitor(out).scan(input.body(), false);
}

}  // namespace zorvik::rules
