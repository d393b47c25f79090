// Which comments the code below them already says: word extraction, skipped comment shapes,
// the window of code and its camel-case parts, one case per line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"
#include "syntax/parser.h"

namespace zorvik::rules {
namespace {

struct Case {
  std::string_view comment;  // the whole comment token, "#" included
  std::string_view code;     // what follows the comment's line
  bool reported;
};

// Five rows of header, so the comment stands on the first row the rule judges.
constexpr std::string_view kHeader = "import os\n\n\nx = 1\n\n";

// `code` with a long trailing comment on its first row of code, when it has one: blank in the
// code line, it adds nothing to the window but its length.
auto with_long_window(std::string_view code) -> std::string {
  std::string lengthened(code);
  const std::size_t row_end = lengthened.find('\n');
  if (row_end != 0 && row_end != std::string::npos && lengthened.front() != '#') {
    lengthened.insert(row_end, "  # " + std::string(2000, 'z'));
  }
  return lengthened;
}

auto reports(const Case& c, bool long_window = false) -> bool {
  const std::string source = std::string(kHeader) + std::string(c.comment) + "\n" +
                             (long_window ? with_long_window(c.code) : std::string(c.code));
  auto parsed = syntax::parse_module(source);
  EXPECT_TRUE(parsed.has_value()) << source;
  if (!parsed) {
    return false;
  }
  std::vector<Diagnostic> out;
  check_no_subsumed_comments(RuleInput("", source, *parsed), out);
  return !out.empty();
}

TEST(NoSubsumedComments, JudgesWordsAgainstTheCodeBelow) {
  const std::vector<Case> cases = {
      {"# Get the element", "element = page.get_dom_element_by_index(index)\n", true},
      {"# Get the element", "element = page.find(index)\n", false},
      {"# GET THE ELEMENT", "element = page.get_element()\n", true},
      // Synonyms stand in for the keyword that states them.
      {"# Loop items", "for item in items:\n    pass\n", true},
      {"# Loop over items", "for item in items:\n    pass\n", false},
      {"# Iterating items", "for item in items:\n    pass\n", true},
      {"# Iterate items", "while items:\n    items.pop()\n", false},
      {"# Check the flag", "if flag:\n    pass\n", true},
      {"# Checks flag", "while flag:\n    pass\n", false},
      {"# Returns value", "return value\n", true},
      {"# Return value", "return value\n", true},
      {"# Returned value", "return value\n", false},
      // "(" anywhere in the window says "call".
      {"# Call the handler", "handler(event)\n", true},
      {"# Call the handler", "handler = event\n", false},
      // Numbers and stopwords are not content words; fewer than two never report.
      {"# 42 items", "items = 42\n", false},
      {"# x", "x = 1\n", false},
      {"# the x", "x = 1\n", false},
      {"# items 42 ready", "items.ready = 1\n", true},
      // "_" and non-ASCII letters separate words in the comment.
      {"# get_element", "get(element)\n", true},
      {"# élément get", "get(l, ment)\n", true},
      // Code runs count whole and cut at case changes; comment words are never cut.
      {"# xmlparser sha256", "p = XMLParser(SHA256)\n", true},
      {"# xml parser sha", "p = XMLParser(SHA256)\n", true},
      {"# get element", "x = getElement()\n", true},
      {"# md5 hash", "x = md5Hash\n", true},
      {"# a1 b2", "x = A1 + B2\n", true},
      {"# getElement value", "value = get_element()\n", false},
      {"# parser xml", "p = XMLparser\n", false},
      // A word must be a whole run or a whole part wherever it stands, not a piece of one.
      {"# element item", "elements = items\n", false},
      {"# ha parser", "p = SHAParser\n", false},
      {"# get parser", "target = getParser()\n", true},
      {"# sha hash", "key = SHA256Hash\n", true},
      // The window: the first non-blank line below and the three rows after it.
      {"# load then store", "\n\n\nload()\n\n\nstore()\n", true},
      {"# load then store", "load()\n\n\n\nstore()\n", false},
      {"# load then store", "load()\n# store\n\n\n", false},
      // Strings compared on their row are blank; elsewhere they count.
      {"# expected value", "assert x == 'expected value'\n", false},
      {"# expected value", "y = 'expected value'\n", true},
      {"# expected value", "assert (\n    x\n    == 'expected value'\n)\n", false},
      {"# expected value", "assert (\n    x ==\n    'expected value'\n)\n", true},
      // A trailing directive is not part of the prose.
      {"# Get the element  # noqa: ZV001", "element = get_element()\n", true},
      {"# Get the element # see get_element", "element = get_element()\n", false},
      // Comments for tools, labels, dividers and signatures are never judged.
      {"# noqa element get", "element = get()\n", false},
      {"# NOQA element get", "element = get()\n", false},
      {"# type: ignore", "type = ignore()\n", false},
      {"# pragma: no cover", "pragma(no, cover)\n", false},
      {"# mypy element get", "element = get()\n", false},
      {"# pylint: disable=get-element", "disable = get - element\n", false},
      {"# fmt: off", "fmt = off()\n", false},
      {"# isort: skip element", "isort = skip(element)\n", false},
      {"# flake8 element get", "element = get()\n", false},
      {"# nosec element get", "element = get()\n", false},
      {"# coding: utf8 latin", "coding = utf8 + latin\n", false},
      {"# coding=utf8 latin", "coding = utf8 + latin\n", false},
      {"# ruff: noqa get element", "element = get()\n", false},
      {"# codings element", "codings = element\n", true},
      {"#!element get", "element = get()\n", false},
      {"#: element get", "element = get()\n", false},
      {"# -- element get", "element = get()\n", false},
      {"# =- element get", "element = get()\n", false},
      {"# - element get", "element = get()\n", true},
      {"# Note: fix later", "note = fix(later)\n", false},
      {"# max_size : limit", "max_size = limit\n", false},
      {"# fooé: get element", "fooé = get(element)\n", false},
      {"# 1st: get element", "element = get('1st')\n", true},
      {"# get (element, value)", "get(element, value)\n", false},
      {"# get (element) value (x, y)", "get(element, value, x, y)\n", false},
      {"# get (element) value", "get(element, value)\n", true},
      {"# get ( element, value", "get(element, value)\n", true},
      {"# get ) element, ( value", "get(element, value)\n", true},
      {"#", "x = 1\n", false},
      {"#   ", "x = 1\n", false},
      // Many words, each looked up in the same window.
      {"# w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20",
       "f(w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15, w16, w17, w18, w19, "
       "w20)\n",
       true},
      {"# w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20",
       "f(w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15, w16, w17, w18, w19)\n",
       false},
      // Nothing below the comment: nothing to restate.
      {"# get element", "", false},
      {"# get element", "\n\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reports(c), c.reported) << c.comment << "\n" << c.code;
    // A long window has its words listed rather than searched: the same judgement.
    EXPECT_EQ(reports(c, true), c.reported) << "long window: " << c.comment << "\n" << c.code;
  }
}

// The finding covers the comment token; the directive is looked up on the comment's row.
TEST(NoSubsumedComments, ReportsTheCommentToken) {
  const std::string_view source = "import os\n\n\nx = 1\n\n    # Call handler\nhandler()\n";
  auto parsed = syntax::parse_module(source);
  ASSERT_TRUE(parsed.has_value());
  std::vector<Diagnostic> out;
  check_no_subsumed_comments(RuleInput("", source, *parsed), out);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(source.substr(out[0].range.start, out[0].range.end - out[0].range.start),
            "# Call handler");
  EXPECT_EQ(out[0].noqa_offset, out[0].range.end);
  EXPECT_EQ(out[0].message,
            "One-line comment restates the statement it annotates; delete it or state what the "
            "code cannot");
}

}  // namespace
}  // namespace zorvik::rules
