#include "support/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

struct MatchCase {
  std::string pattern;
  std::vector<std::string> matching;
  std::vector<std::string> not_matching;
};

const std::vector<MatchCase> kMatchCases = {
    // Literals cover the whole text, case-sensitively.
    {"conftest.py", {"conftest.py"}, {"Conftest.py", "conftest.pyc", "a/conftest.py", ""}},
    {"", {""}, {"a", "/"}},
    // "?" is one character, "/" and multi-byte characters included.
    {"a?c", {"abc", "a/c", "a\u00e9c", "a\u4e2dc"}, {"ac", "abbc"}},
    // "*" crosses separators and may be empty.
    {"tests/*", {"tests/a.py", "tests/unit/test_a.py", "tests/"}, {"tests", "src/tests/a.py"}},
    {"*.py", {"a.py", ".py", "a/b/c.py"}, {"a.pyi", "a.py/b"}},
    {"a*b*c", {"abc", "aXbYc", "abbbc", "a/b/c"}, {"acb", "ab"}},
    {"*", {"", "anything/at/all"}, {}},
    // "**" as a leading component: any depth, the top included.
    {"**/x.py", {"x.py", "a/x.py", "a/b/x.py"}, {"ax.py", "x.pyc"}},
    // "**" as a trailing component: everything below.
    {"src/**", {"src/a", "src/a/b.py"}, {"src", "srcx/a"}},
    // "**" between separators: zero or more components.
    {"a/**/b", {"a/b", "a/x/b", "a/x/y/b"}, {"ab", "a/xb", "xa/b"}},
    {"a/**/**/b", {"a/b", "a/x/b", "a/x/y/b"}, {"a/xb"}},
    {"**", {"", "a", "a/b"}, {}},
    {"/**/x", {"/x", "/a/b/x"}, {"x", "a/x"}},
    // "**" that is not a whole component is "*"; so is a longer run of stars.
    {"a**b", {"ab", "a/x/b"}, {"a"}},
    {"**.py", {"a.py", "a/b.py"}, {"a.pyc"}},
    {"x/***", {"x/a/b"}, {"y/a"}},
    {"{**/a,b}", {"x/a", "b"}, {"a"}},
    // Classes, negated with "!" or "^", with ranges and a leading "]".
    {"[abc].py", {"a.py", "c.py"}, {"d.py", "ab.py", ".py"}},
    {"[!abc].py", {"d.py", "/.py"}, {"a.py"}},
    {"[^abc].py", {"d.py"}, {"b.py"}},
    {"test_[0-9][0-9].py", {"test_07.py"}, {"test_7.py", "test_a7.py"}},
    {"[a-cx-z]", {"a", "b", "c", "x", "z"}, {"d", "w", "A"}},
    {"[]a]", {"]", "a"}, {"b"}},
    {"[!]]", {"a"}, {"]"}},
    {"[a-]", {"a", "-"}, {"b"}},
    {"[/]", {"/"}, {"a"}},
    {"[\\]]", {"]"}, {"\\"}},
    {"[\u00e0-\u00ff]", {"\u00e9"}, {"e", "\u0100"}},
    // Alternatives, possibly empty, with wildcards inside.
    {"{a,b}.py", {"a.py", "b.py"}, {"ab.py", ".py", "c.py"}},
    {"{tests/*,conftest.py}", {"tests/x.py", "conftest.py"}, {"test/x.py"}},
    {"x{,.bak}", {"x", "x.bak"}, {"x."}},
    {"{}x", {"x"}, {"{}x"}},
    {"{a,b}{c,d}", {"ac", "bd"}, {"ab", "cd"}},
    // Commas outside a group are literal.
    {"a,b", {"a,b"}, {"a"}},
    // Backslash makes the next character literal.
    {"\\*.py", {"*.py"}, {"a.py"}},
    {"a\\?", {"a?"}, {"ab"}},
    {"\\[x\\]", {"[x]"}, {"x"}},
    {"\\{a,b\\}", {"{a,b}"}, {"a"}},
    {"\\a", {"a"}, {"\\a"}},
    // Bytes that are not UTF-8 stand for themselves.
    {"?", {"\xff", "\u00e9"}, {"\xff\xff"}},
    {"a\xff*", {"a\xff", "a\xffz"}, {"a\xfe"}},
};

void expect_matches(const MatchCase& c, const std::string& pattern) {
  auto glob = Glob::compile(pattern);
  ASSERT_TRUE(glob.has_value()) << pattern << ": " << glob.error().message;
  EXPECT_EQ(glob->pattern(), pattern);
  for (const std::string& text : c.matching) {
    EXPECT_TRUE(glob->matches(text)) << "`" << pattern << "` should match `" << text << "`";
  }
  for (const std::string& text : c.not_matching) {
    EXPECT_FALSE(glob->matches(text)) << "`" << pattern << "` should not match `" << text << "`";
  }
}

TEST(GlobTest, MatchesTheDocumentedSyntax) {
  for (const MatchCase& c : kMatchCases) {
    expect_matches(c, c.pattern);
  }
}

TEST(GlobTest, LargePatternsMatchTheSame) {
  // Patterns of more than 64 positions take the general path; an optional tail of 70 Qs,
  // which no text of the table ends with, pushes every case onto it.
  for (const MatchCase& c : kMatchCases) {
    if (c.pattern.find('{') == std::string::npos) {
      expect_matches(c, c.pattern + "{," + std::string(70, 'Q') + "}");
    }
  }
}

TEST(GlobTest, DefaultGlobMatchesOnlyEmptyText) {
  const Glob glob;
  EXPECT_TRUE(glob.matches(""));
  EXPECT_FALSE(glob.matches("a"));
}

struct ErrorCase {
  std::string pattern;
  GlobFault fault;
  std::string message;
};

TEST(GlobTest, RejectsMalformedPatternsQuotingThem) {
  const std::vector<ErrorCase> cases = {
      {"tests/[ab", GlobFault::unclosed_class,
       "error parsing glob `tests/[ab`: unclosed character class; missing `]`"},
      {"[]", GlobFault::unclosed_class,
       "error parsing glob `[]`: unclosed character class; missing `]`"},
      {"[!]", GlobFault::unclosed_class,
       "error parsing glob `[!]`: unclosed character class; missing `]`"},
      {"[", GlobFault::unclosed_class,
       "error parsing glob `[`: unclosed character class; missing `]`"},
      {"[z-a]", GlobFault::invalid_range,
       "error parsing glob `[z-a]`: invalid range `z-a` in a character class"},
      {"a}", GlobFault::unopened_alternates,
       "error parsing glob `a}`: unopened alternate group; `}` without a preceding `{`"},
      {"{a,b", GlobFault::unclosed_alternates,
       "error parsing glob `{a,b`: unclosed alternate group; missing `}`"},
      {"{a,{b,c}}", GlobFault::nested_alternates,
       "error parsing glob `{a,{b,c}}`: nested alternate groups are not allowed"},
      {"a\\", GlobFault::dangling_escape,
       "error parsing glob `a\\`: dangling backslash at the end"},
      {"[a\\", GlobFault::dangling_escape,
       "error parsing glob `[a\\`: dangling backslash at the end"},
  };
  for (const ErrorCase& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_FALSE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob.error().fault, c.fault) << c.pattern;
    EXPECT_EQ(glob.error().message, c.message);
  }
}

TEST(GlobTest, ManyStarsStayLinear) {
  // A backtracking matcher takes exponential time on this; the automaton does one pass.
  std::string pattern;
  for (int i = 0; i < 30; ++i) {
    pattern += "a*";
  }
  pattern += "b";
  auto glob = Glob::compile(pattern);
  ASSERT_TRUE(glob.has_value());
  EXPECT_FALSE(glob->matches(std::string(200, 'a')));
  EXPECT_TRUE(glob->matches(std::string(200, 'a') + "b"));
}

TEST(GlobTest, LongPatternsBeyondTheInlineSets) {
  std::string pattern;
  std::string text;
  for (int i = 0; i < 300; ++i) {  // five words of positions, more than fit on the stack
    pattern += (i % 3 == 0) ? "?" : "x";
    text += 'x';
  }
  auto glob = Glob::compile(pattern + "*");
  ASSERT_TRUE(glob.has_value());
  EXPECT_TRUE(glob->matches(text));
  EXPECT_TRUE(glob->matches(text + "/tail"));
  EXPECT_FALSE(glob->matches(text.substr(1)));
}

}  // namespace
}  // namespace zorvik
