// What rule modules share: building diagnostics, filling message templates, and the few
// questions about syntax that more than one rule asks. Names are compared in the form Python
// binds them (NFKC-folded, `Identifier::id`), never as written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "syntax/ast.h"

namespace zorvik::rules {

/// A node's range as a diagnostic's range.
constexpr auto text_range(syntax::Range range) -> TextRange { return {range.start, range.end}; }

/// Appends diagnostics to a check entry's output list, checking the range on the way.
class Reporter {
 public:
  explicit Reporter(std::vector<Diagnostic>& out) : out_(out) {}

  /// A violation over `range`, suppressed on the row of the logical line that contains it.
  void report(TextRange range, std::string message);
  /// A violation over `range`, suppressed on the row of `noqa_offset`.
  void report(TextRange range, std::string message, std::uint32_t noqa_offset);

 private:
  std::vector<Diagnostic>& out_;
};

/// `pattern` with each `{}` replaced by the next of `arguments`, in order. Replacements are
/// not scanned again, so a name that happens to hold braces stays as it is.
auto format_message(std::string_view pattern, std::initializer_list<std::string_view> arguments)
    -> std::string;

/// Whether `expression` is the bare name `folded` (null is no name).
auto is_name(const syntax::Expr* expression, std::string_view folded) -> bool;
inline auto is_name(const syntax::Expr& expression, std::string_view folded) -> bool {
  return is_name(&expression, folded);
}

/// Whether `expression` is `object.attribute` on the bare name `object` (both folded).
auto is_attribute_of(const syntax::Expr& expression, std::string_view object,
                     std::string_view attribute) -> bool;

/// The name an expression ends in: `X` for `X` and for `a.b.X`; empty for anything else.
auto last_name(const syntax::Expr& expression) -> std::string_view;

/// What a subscripted annotation is built on: `Final` for `Final[int]`, and for
/// `ClassVar[Final[int]]` the outer `ClassVar`; the expression itself when not subscripted.
auto peel_subscripts(const syntax::Expr& annotation) -> const syntax::Expr&;

/// The dotted name of `a.b.c`, built without recursion (attribute chains have no depth
/// limit); none when the chain does not start at a name. With `through_walrus`,
/// `(x := a).b` reads as `a.b`.
auto dotted_name(const syntax::Expr& expression, bool through_walrus) -> std::optional<std::string>;

// Which names are not public. Python has no one answer, and each rule asks its own
// question, so each keeps its own reading; they stand here side by side so that a difference
// between them is seen to be chosen. All take the NFKC-folded name.
//
//   name       is_public   is_non_public_name   is_module_private_name   is_private_attribute
//              (ZV003)     (ZV001/2/5/6)        (ZV011)                  (ZV012)
//   _          no          no                   no                       yes
//   _x         no          yes                  yes                      yes
//   __x        no          yes                  no                       yes
//   _x_        no          no                   no                       yes
//   __x__      no          no                   no                       yes
//   __x__y     no          yes                  no                       yes

/// ZV003: a binding a package's `__all__` has to account for, one without a leading
/// underscore; a star import leaves out every name that has one, dunders included.
constexpr auto is_public(std::string_view name) -> bool {
  return name.empty() || name.front() != '_';
}

/// ZV001, ZV002, ZV005, ZV006: a callable for the module's own use, `_name` or `__name`. A
/// trailing underscore marks a protocol hook (`__init__`) or a name kept clear of a keyword
/// (`_type_`), both called from outside, and `_` alone is a placeholder.
constexpr auto is_non_public_name(std::string_view name) -> bool {
  return !name.empty() && name.front() == '_' && name.back() != '_';
}

/// ZV011: a module binding that may move into the one definition that reads it, `_name`.
/// `__name`, which Python mangles where a class reads it, is left out.
constexpr auto is_module_private_name(std::string_view name) -> bool {
  return is_non_public_name(name) && !name.starts_with("__");
}

/// ZV012: instance data kept out of the public interface, any name with a leading
/// underscore: internal storage needs no declaration.
constexpr auto is_private_attribute(std::string_view name) -> bool { return name.starts_with('_'); }

/// `typing` or `typing_extensions`, the modules whose names type checkers treat alike.
auto is_typing_module(std::string_view folded) -> bool;

}  // namespace zorvik::rules
