/*
 * Helpers shared by the rule modules. `Reporter` appends diagnostics to a caller's list, asserting
 * each range runs forward. `format_message` fills `{}` holes in a message pattern. The remaining
 * functions read simple names, attribute chains and subscripted annotations out of expressions,
 * comparing against identifiers in their folded form.
 */
#include "rules/kit.h"

#include <cstring>
#include <utility>

#include "support/assert.h"

namespace zorvik::rules {

using namespace syntax;

void Reporter::report(TextRange range, std::string message) {
  ZORVIK_ASSERT(range.start <= range.end);
  out_.emplace_back(range, std::move(message));
}

void Reporter::report(TextRange range, std::string message, std::uint32_t noqa_offset) {
  ZORVIK_ASSERT(range.start <= range.end);
  out_.emplace_back(range, std::move(message), noqa_offset);
}

auto format_message(std::string_view pattern, std::initializer_list<std::string_view> arguments)
    -> std::string {
  // Room for the pattern and every argument bounds the text whatever the number of holes, so
  // the text is allocated once and written in one pass, without searching the pattern twice.
  std::size_t room = pattern.size();
  for (const std::string_view argument : arguments) {
    room += argument.size();
  }
  std::string text;
  // The callback's return value becomes the string's final length, so the unused tail of `room` is
  // dropped. Example: pattern `x {} y` with `ab` reserves 8 bytes and keeps `x ab y`, 6 bytes.
  text.resize_and_overwrite(room, [&](char* out, std::size_t) {
    char* at = out;
    const char* from = pattern.data();
    const char* const end = from + pattern.size();
    const auto* next = arguments.begin();
    for (const char* scan = from; scan < end;) {
      const auto* brace = static_cast<const char*>(std::memchr(scan, '{', end - scan));
      // A `{` that is the pattern's last byte cannot open a hole; the loop stops and the tail copy
      // below writes it as text.
      if (brace == nullptr || brace + 1 == end) {
        break;
      }
      // A `{` not followed by `}` is literal text, left in the pending span from `from`.
      if (brace[1] != '}') {
        scan = brace + 1;
        continue;
      }
      // A template with more holes than arguments is a programming error, not an input one.
      ZORVIK_ASSERT(next != arguments.end());
      // If the assertion does not stop the run, filling stops here and the tail copy writes this
      // `{}` and the rest of the pattern unchanged.
      if (next == arguments.end()) {
        break;
      }
      std::memcpy(at, from, static_cast<std::size_t>(brace - from));
      at += brace - from;
      if (!next->empty()) {
        std::memcpy(at, next->data(), next->size());
        at += next->size();
      }
      ++next;
      from = brace + 2;
      scan = from;
    }
    ZORVIK_ASSERT(next == arguments.end());
    if (from != end) {
      std::memcpy(at, from, static_cast<std::size_t>(end - from));
      at += end - from;
    }
    return static_cast<std::size_t>(at - out);
  });
  return text;
}

// A null expression gives false rather than a dereference.
auto is_name(const Expr* expression, std::string_view folded) -> bool {
  const auto* name = expression != nullptr ? expression->as<Name>() : nullptr;
  return name != nullptr && name->id.id == folded;
}

auto is_attribute_of(const Expr& expression, std::string_view object, std::string_view attribute)
    -> bool {
  const auto* node = expression.as<Attribute>();
  return node != nullptr && node->attr.id == attribute && is_name(node->value, object);
}

auto last_name(const Expr& expression) -> std::string_view {
  if (const auto* name = expression.as<Name>()) {
    return name->id.id;
  }
  if (const auto* attribute = expression.as<Attribute>()) {
    return attribute->attr.id;
  }
  return {};
}

// `ClassVar[Final[int]]` peels to `ClassVar`; `a[0][1]` peels to `a`.
auto peel_subscripts(const Expr& annotation) -> const Expr& {
  const Expr* expression = &annotation;
  while (const auto* subscript = expression->as<Subscript>()) {
    expression = subscript->value;
  }
  return *expression;
}

// Parts are gathered outermost attribute first and joined in reverse. `a.b.c` gives parts `c`, `b`
// and then `a.b.c`. A root that is not a name, as in `f().x`, gives no result.
auto dotted_name(const Expr& expression, bool through_walrus) -> std::optional<std::string> {
  std::vector<std::string_view> parts;
  const Expr* at = &expression;
  while (true) {
    if (const auto* named = at->as<NamedExpr>(); named != nullptr && through_walrus) {
      at = named->value;
    } else if (const auto* attribute = at->as<Attribute>()) {
      parts.push_back(attribute->attr.id);
      at = attribute->value;
    } else {
      break;
    }
  }
  const auto* root = at->as<Name>();
  if (root == nullptr) {
    return std::nullopt;
  }
  std::string dotted(root->id.id);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    dotted += '.';
    dotted += *it;
  }
  return dotted;
}

auto is_typing_module(std::string_view folded) -> bool {
  return folded == "typing" || folded == "typing_extensions";
}

}  // namespace zorvik::rules
