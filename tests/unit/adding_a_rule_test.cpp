// The example module of docs/syntax-tree.md's "Adding a rule" (compiled from the guide by
// tests/CMakeLists.txt), run as a rule: the walk-through must build and do what it says.
#include <gtest/gtest.h>

#include <string>

#include "rules/check_entry.h"
#include "syntax/parser.h"

namespace zorvik::rules {

void check_no_example(const RuleInput& input, Diagnostics& out);

namespace {

TEST(AddingARule, TheGuidesModuleReportsAtAnyDepth) {
  const std::string source =
      "def example():\n"
      "    pass\n"
      "if ready:\n"
      "    pass\n"
      "elif late:\n"
      "    class Holder:\n"
      "        def example(self): pass\n"
      "def sample(): pass\n";
  const auto parsed = syntax::parse_module(source);
  ASSERT_TRUE(parsed.has_value());
  Diagnostics out;
  check_no_example(RuleInput("a.py", source, *parsed), out);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out[0].message, "Function `example` is named `example`");
  EXPECT_EQ(source.substr(out[1].range.start, out[1].range.end - out[1].range.start), "example");
  EXPECT_EQ(out[1].range.start, source.find("example(self)"));
}

}  // namespace
}  // namespace zorvik::rules
