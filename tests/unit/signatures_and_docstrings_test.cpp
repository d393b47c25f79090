/*
 * Tests the helpers behind the signature and docstring rules: is_non_public_name, fixed_inputs and
 * collect_definitions with its public and non-public filters. Each structural test parses a module
 * with syntax::parse_module, walks its body and prints what it finds as short strings. Expected
 * lists then pin down which definitions are found, in what order, and which parameters each one
 * reports.
 */
#include "rules/signatures_and_docstrings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "syntax/parser.h"

namespace zorvik::rules {
namespace {

TEST(IsNonPublicName, LeadingUnderscoreWithoutTrailingOne) {
  // A name is non-public only when it starts with "_" and does not end with one; a name made only
  // of underscores, and the empty name, count as public.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"_name", true}, {"__name", true}, {"_a", true},      {"_café", true},
      {"name", false}, {"name_", false}, {"_name_", false}, {"__init__", false},
      {"_", false},    {"__", false},    {"", false},       {"a_b", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_non_public_name(name), expected) << name;
  }
}

auto describe(const FixedInput& input) -> std::string {
  std::string text(input.name);
  text += input.positional_or_keyword ? "" : "!";
  text += input.required ? "" : "=";
  return text;
}

// The fixed inputs of every collected definition of `source`, one string per definition:
// names in order, "!" after an input that is positional-only or keyword-only, "=" after
// one with a default.
auto inputs_of(std::string_view source) -> std::vector<std::string> {
  auto parsed = syntax::parse_module(source);
  // This uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
  // return void; after a failed parse the empty result also fails the caller's comparison.
  EXPECT_TRUE(parsed.has_value()) << source;
  std::vector<std::string> result;
  if (!parsed) {
    return result;
  }
  for (const DefinitionEntry& entry : collect_definitions(parsed->body())) {
    std::string line;
    // in_class decides whether the first parameter can be dropped as the receiver.
    for (const FixedInput& input : fixed_inputs(*entry.definition, entry.in_class)) {
      line += line.empty() ? "" : " ";
      line += describe(input);
    }
    result.push_back(line);
  }
  return result;
}

// *args and **kw never appear, and positional-only and keyword-only inputs get "!". Outside a
// class, "self" is an ordinary input. Inside a class the first parameter is dropped, even with a
// default or before "/", unless one decorator, anywhere in the list, is the bare name
// staticmethod. The dotted and called forms do not count. With no positional parameter, nothing is
// dropped.
TEST(FixedInputs, ConventionsDefaultsAndReceivers) {
  struct Case {
    std::string_view source;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Defaults of the positional parameters are counted from the end, across the "/".
      {"def f(a, b=1, /, c=2, *args, d, e=3, **kw): pass", {"a! b!= c= d! e!="}},
      {"def f(a, /, b, c=None, *, d): pass", {"a! b c= d!"}},
      {"def f(self, x): pass", {"self x"}},
      {"def f(*, key): pass", {"key!"}},
      {"def f(*args, **kwargs): pass", {""}},
      {"class C:\n  def m(self, /, x, *, y): pass", {"x y!"}},
      {"class C:\n  def m(self=None, x=1): pass", {"x="}},
      {"class C:\n  @classmethod\n  def m(cls, x): pass", {"x"}},
      {"class C:\n  @staticmethod\n  def m(x): pass", {"x"}},
      {"class C:\n  @builtins.staticmethod\n  def m(x, y): pass", {"y"}},
      {"class C:\n  @staticmethod()\n  def m(x, y): pass", {"y"}},
      {"class C:\n  @other\n  @staticmethod\n  def m(x): pass", {"x"}},
      {"class C:\n  def m(*args, key): pass", {"key!"}},
      {"class C:\n  def m(*, key=1): pass", {"key!="}},
      {"class C:\n  def m(): pass", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inputs_of(c.source), c.expected) << c.source;
  }
}

TEST(FixedInputs, RangeIsTheNameAlone) {
  // The range must cover the name alone, without the annotation ": int" or the default " = 3".
  constexpr std::string_view source = "def f(data: int = 3, *, width: int): pass";
  auto parsed = syntax::parse_module(source);
  ASSERT_TRUE(parsed.has_value());
  const auto definitions = collect_definitions(parsed->body());
  ASSERT_EQ(definitions.size(), 1U);
  const auto inputs = fixed_inputs(*definitions[0].definition, definitions[0].in_class);
  ASSERT_EQ(inputs.size(), 2U);
  EXPECT_EQ(source.substr(inputs[0].range.start, inputs[0].range.end - inputs[0].range.start),
            "data");
  EXPECT_EQ(source.substr(inputs[1].range.start, inputs[1].range.end - inputs[1].range.start),
            "width");
}

// The names of the definitions of `source` that one of the three lists gives, a method's
// name with a leading ".".
auto collected(std::string_view source, bool public_only, bool non_public_only)
    -> std::vector<std::string> {
  auto parsed = syntax::parse_module(source);
  EXPECT_TRUE(parsed.has_value()) << source;
  std::vector<std::string> result;
  if (!parsed) {
    return result;
  }
  // public_only wins when both flags are set.
  const auto entries = public_only       ? public_definitions(parsed->body())
                       : non_public_only ? non_public_definitions(parsed->body())
                                         : collect_definitions(parsed->body());
  for (const DefinitionEntry& entry : entries) {
    result.emplace_back(entry.in_class ? "." : "");
    result.back().append(entry.definition->name.text);
  }
  return result;
}

// Class bodies are walked at any depth, including class D under an "if", and so are try, finally
// and match-case bodies. Function bodies are not walked, so the function and the class inside _d
// are skipped. Classes themselves and lambdas are never entries.
TEST(CollectDefinitions, MethodsAtAnyDepthNothingInsideFunctions) {
  constexpr std::string_view source =
      "def a(): pass\n"
      "class C:\n"
      "  def _b(self): pass\n"
      "  class D:\n"
      "    if x:\n"
      "      def c(self): pass\n"
      "  async def _d(self):\n"
      "    def nested(): pass\n"
      "    class Local:\n"
      "      def local(self): pass\n"
      "try:\n"
      "  def _e(): pass\n"
      "finally:\n"
      "  def f(): pass\n"
      "match y:\n"
      "  case 1:\n"
      "    def _g(): pass\n";
  EXPECT_EQ(collected(source, false, false),
            (std::vector<std::string>{"a", "._b", ".c", "._d", "_e", "f", "_g"}));
  // Of the seven definitions, three go to the public list and four to the non-public one, so each
  // one lands in exactly one list.
  EXPECT_EQ(collected(source, true, false), (std::vector<std::string>{"a", ".c", "f"}));
  EXPECT_EQ(collected(source, false, true), (std::vector<std::string>{"._b", "._d", "_e", "_g"}));
  EXPECT_TRUE(collected("", false, false).empty());
  EXPECT_TRUE(collected("x = lambda a: a\nclass C: pass\n", false, false).empty());
}

// Every kind of block, in source order; the clauses of an `elif` chain included.
TEST(CollectDefinitions, EveryBlockInSourceOrder) {
  constexpr std::string_view source =
      "if a:\n  def a1(): pass\nelif b:\n  def b1(): pass\nelif c:\n  def c1(): pass\n"
      "else:\n  def d1(): pass\n"
      "for x in y:\n  def e1(): pass\nelse:\n  def e2(): pass\n"
      "while w:\n  def f1(): pass\nelse:\n  def f2(): pass\n"
      "with m:\n  class K:\n    if k:\n      pass\n    else:\n      def g1(self): pass\n"
      "try:\n  def h1(): pass\nexcept E:\n  def h2(): pass\n"
      "match v:\n  case 1:\n    pass\n  case _:\n    def j1(): pass\n";
  // Order follows the source across elif chains, loop else clauses, with, except and match, and g1
  // is found in the else branch inside class K.
  EXPECT_EQ(collected(source, false, false),
            (std::vector<std::string>{"a1", "b1", "c1", "d1", "e1", "e2", "f1", "f2", ".g1", "h1",
                                      "h2", "j1"}));
  // The else and finally clauses of a try are walked too.
  EXPECT_EQ(collected("try:\n  pass\nexcept E:\n  pass\nelse:\n  def i1(): pass\n"
                      "finally:\n  def i2(): pass\n",
                      false, false),
            (std::vector<std::string>{"i1", "i2"}));
}

}  // namespace
}  // namespace zorvik::rules
