#include "support/glob.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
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

// A plain backtracking matcher, written straight from the syntax, to compare the automaton
// with. It handles the patterns the generator below produces: ASCII, without "**" inside a
// group. A leading or inner "**/" component is first marked as '\x01' (no component or any
// components), so that expanding a group in place cannot make a new one.
auto reference_match(std::string_view p, std::string_view t) -> bool {
  if (p.empty()) {
    return t.empty();
  }
  switch (p[0]) {
    case '\\':
      return !t.empty() && t[0] == p[1] && reference_match(p.substr(2), t.substr(1));
    case '?':
      return !t.empty() && reference_match(p.substr(1), t.substr(1));
    case '\x01':
      for (std::size_t k = 0; k <= t.size(); ++k) {
        if ((k == 0 || t[k - 1] == '/') && reference_match(p.substr(1), t.substr(k))) {
          return true;
        }
      }
      return false;
    case '*':
      for (std::size_t k = 0; k <= t.size(); ++k) {
        if (reference_match(p.substr(1), t.substr(k))) {
          return true;
        }
      }
      return false;
    case '[': {
      const bool negated = p[1] == '!';
      const std::size_t start = negated ? 2 : 1;
      const std::size_t close = p.find(']', start + 1);
      if (t.empty()) {
        return false;
      }
      bool member = false;
      for (std::size_t k = start; k < close; ++k) {
        if (k + 2 < close && p[k + 1] == '-') {
          member = member || (p[k] <= t[0] && t[0] <= p[k + 2]);
          k += 2;
        } else {
          member = member || p[k] == t[0];
        }
      }
      return member != negated && reference_match(p.substr(close + 1), t.substr(1));
    }
    case '{': {
      const std::size_t close = p.find('}');
      const std::string rest(p.substr(close + 1));
      std::size_t begin = 1;
      while (begin <= close) {
        const std::size_t comma = p.find(',', begin);
        const std::size_t end = (comma == std::string_view::npos || comma > close) ? close : comma;
        if (reference_match(std::string(p.substr(begin, end - begin)) + rest, t)) {
          return true;
        }
        begin = end + 1;
      }
      return false;
    }
    default:
      return !t.empty() && t[0] == p[0] && reference_match(p.substr(1), t.substr(1));
  }
}

auto reference(std::string_view pattern, std::string_view text) -> bool {
  std::string marked;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      marked += pattern.substr(i, 2);
      ++i;
    } else if (pattern[i] == '*') {
      std::size_t end = i;
      while (end < pattern.size() && pattern[end] == '*') {
        ++end;
      }
      const bool component = end - i == 2 && (i == 0 || pattern[i - 1] == '/');
      if (component && end < pattern.size() && pattern[end] == '/') {
        marked += '\x01';
        ++end;
      } else {
        marked += '*';  // "x/**" needs no mark: everything below x is x/ and then anything
      }
      i = end - 1;
    } else {
      marked += pattern[i];
    }
  }
  return reference_match(marked, text);
}

TEST(GlobTest, AgreesWithABacktrackingMatcher) {
  const std::vector<std::string> pieces = {"a",    "b",     "/",   "?",      "*",     "[ab]",
                                           "[!a]", "[a-b]", "\\*", "{a,b/}", "{,a*}", "{/,?b}"};
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<int> coin(0, 5);
  const std::string alphabet = "ab/*";
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  int disagreements = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string pattern;
    const int parts = length(random);
    for (int k = 0; k < parts; ++k) {
      // "**" only at the start, the end or between "/" (never beside a group).
      if (coin(random) == 0 && (pattern.empty() || pattern.back() == '/')) {
        pattern += k + 1 == parts ? "**" : "**/";
      } else {
        pattern += pieces[piece(random)];
      }
    }
    auto glob = Glob::compile(pattern);
    ASSERT_TRUE(glob.has_value()) << pattern;
    for (int sample = 0; sample < 20; ++sample) {
      std::string text;
      const int size = length(random) + length(random);
      for (int k = 0; k < size; ++k) {
        text += alphabet[letter(random)];
      }
      const bool expected = reference(pattern, text);
      if (glob->matches(text) != expected && ++disagreements <= 10) {
        ADD_FAILURE() << "`" << pattern << "` on `" << text << "`: expected " << expected;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace zorvik
