/*
 * Tests for the rule helper kit: message formatting, the Reporter that appends Diagnostic records
 * to a caller's vector, the four predicates over underscore names, and queries on parsed
 * expressions. Each table-driven test walks its rows and streams the row's name or source into the
 * failure message, so a new shape only needs one more row. The death test is compiled only when
 * NDEBUG is unset, because it expects the reversed-range check to stop the process.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/kit.h"
#include "syntax/parser.h"

namespace zorvik::rules {
namespace {

TEST(RuleKit, FormatMessageFillsHolesInOrderWithoutRescanning) {
  EXPECT_EQ(format_message("Input `{}` must be required", {"x"}), "Input `x` must be required");
  EXPECT_EQ(format_message("`{}` is used only by `{}`; move it", {"_a", "C.f"}),
            "`_a` is used only by `C.f`; move it");
  // An argument holding a hole stays as it is; the next argument goes to the next hole.
  EXPECT_EQ(format_message("{}-{}", {"{}", "b"}), "{}-b");
  // With an empty argument list, the template comes back unchanged.
  EXPECT_EQ(format_message("no holes", {}), "no holes");
}

TEST(RuleKit, ReporterFillsFieldsByName) {
  std::vector<Diagnostic> out;
  Reporter reporter(out);
  // Without a third argument, noqa_offset stays empty; the second call passes 40 and out[1]
  // carries it.
  reporter.report({3, 7}, "plain");
  reporter.report({10, 12}, "placed", 40);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[0].message, "plain");
  EXPECT_EQ(out[0].noqa_offset, std::nullopt);
  EXPECT_EQ(out[0].range.start, 3U);
  EXPECT_EQ(out[0].range.end, 7U);
  EXPECT_EQ(out[1].noqa_offset, 40U);
  EXPECT_EQ(out[1].range.start, 10U);
  EXPECT_EQ(out[1].range.end, 12U);
}

#ifndef NDEBUG
TEST(RuleKitDeathTest, ReversedRangeIsABrokenContract) {
  std::vector<Diagnostic> out;
  EXPECT_DEATH(Reporter(out).report({5, 4}, "end before start"), "broken contract");
}
#endif

// The four readings of a non-public name, on the shapes where they part.
TEST(RuleKit, NonPublicNamesSideBySide) {
  struct Case {
    std::string_view name;
    bool is_public;
    bool is_non_public_name;
    bool is_module_private_name;
    bool is_private_attribute;
  };
  // Each underscored name is a private attribute, and only "x" is public. "_x" is both non-public
  // and module-private, while "__x" is only non-public. The dunder shapes "_x_" and "__x__" are
  // neither, but "__x__y" counts as non-public again because it does not end in the dunder.
  const Case cases[] = {
      {"_", false, false, false, true},     {"_x", false, true, true, true},
      {"__x", false, true, false, true},    {"_x_", false, false, false, true},
      {"__x__", false, false, false, true}, {"__x__y", false, true, false, true},
      {"x", true, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_public(c.name), c.is_public) << c.name;
    EXPECT_EQ(is_non_public_name(c.name), c.is_non_public_name) << c.name;
    EXPECT_EQ(is_module_private_name(c.name), c.is_module_private_name) << c.name;
    EXPECT_EQ(is_private_attribute(c.name), c.is_private_attribute) << c.name;
  }
}

// Queries answer for the name Python binds: `ﬁnal` is `final` once folded.
TEST(RuleKit, SyntaxQueries) {
  struct Case {
    const char* source;
    const char* last;
    const char* peeled_last;
    std::optional<std::string> dotted;
    std::optional<std::string> dotted_through_walrus;
  };
  // Subscripted sources have no last name until peel_subscripts strips them, and only the outer
  // subscript is stripped, so "ClassVar[Final[int]]" gives ClassVar. A walrus yields a dotted name
  // only when asked to see through it ("a.b"). A call never yields one.
  const Case cases[] = {
      {"Final", "Final", "Final", "Final", "Final"},
      {"typing.Final[int]", "", "Final", std::nullopt, std::nullopt},
      {"ClassVar[Final[int]]", "", "ClassVar", std::nullopt, std::nullopt},
      {"a.b.ﬁnal", "final", "final", "a.b.final", "a.b.final"},
      {"(x := a).b", "b", "b", std::nullopt, "a.b"},
      {"f().b", "b", "b", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = syntax::parse_expression(c.source);
    ASSERT_TRUE(parsed.has_value()) << c.source;
    const syntax::Expr& expression = parsed->expr();
    EXPECT_EQ(last_name(expression), c.last) << c.source;
    EXPECT_EQ(last_name(peel_subscripts(expression)), c.peeled_last) << c.source;
    EXPECT_EQ(dotted_name(expression, false), c.dotted) << c.source;
    EXPECT_EQ(dotted_name(expression, true), c.dotted_through_walrus) << c.source;
  }
  auto folded = syntax::parse_expression("ﬁx");
  ASSERT_TRUE(folded.has_value());
  EXPECT_TRUE(is_name(folded->expr(), "fix"));
  EXPECT_FALSE(is_name(folded->expr(), "ﬁx"));
  // A null expression is not a name rather than a crash.
  EXPECT_FALSE(is_name(nullptr, "fix"));
  // Only the exact two-part attribute matches: a deeper prefix, another attribute or a bare name
  // all fail.
  for (const auto& [source, expected] :
       {std::pair{"builtins.property", true}, std::pair{"builtins.prop", false},
        std::pair{"a.builtins.property", false}, std::pair{"property", false}}) {
    auto parsed = syntax::parse_expression(source);
    ASSERT_TRUE(parsed.has_value()) << source;
    EXPECT_EQ(is_attribute_of(parsed->expr(), "builtins", "property"), expected) << source;
  }
  EXPECT_TRUE(is_typing_module("typing_extensions"));
  // A submodule of typing is not itself a typing module.
  EXPECT_FALSE(is_typing_module("typing.io"));
}

}  // namespace
}  // namespace zorvik::rules
