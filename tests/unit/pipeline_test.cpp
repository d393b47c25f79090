/*
 * Tests how a file's rule diagnostics become findings and which of them noqa comments silence, and
 * how analyse_source runs a rule list over one source text. A Fixture tokenizes a text, indexes
 * its lines and builds a FileReporter that appends to the fixture's FindingList; survivors reports
 * one diagnostic per code at a piece of text and returns the codes that were appended. The
 * test-only rules are plain functions, so they log what they saw and take what they should report
 * through the global rule_log. analyse clears the log before each run, but each test sets
 * rule_log.planned itself.
 */
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/tokenizer.h"

namespace zorvik {
namespace {

using syntax::Token;
using syntax::TokenKind;

// A tokenizer error fails the test, but the tokens produced so far are still returned, so the test
// keeps running.
auto lex(std::string_view text) -> std::vector<Token> {
  auto result = syntax::tokenize(text);
  EXPECT_FALSE(result.error.has_value()) << text;
  return std::move(result.tokens);
}

// Byte offset of the first occurrence of needle; a needle that is not found fails the test.
auto offset_of(std::string_view text, std::string_view needle) -> std::uint32_t {
  const std::size_t found = text.find(needle);
  EXPECT_NE(found, std::string_view::npos) << needle;
  return static_cast<std::uint32_t>(found);
}

// A diagnostic spanning the first occurrence of needle, with the fixed message "message"; for "y =
// 0\nx = f()" and "f()" the range is {10, 13}.
auto diagnostic_at(std::string_view text, std::string_view needle) -> Diagnostic {
  const std::uint32_t start = offset_of(text, needle);
  return {{start, start + static_cast<std::uint32_t>(needle.size())}, "message"};
}

// One parsed fixture and its reporter.
struct Fixture {
  // Members are initialized in declaration order, so path, text, lines, tokens and findings all
  // exist before reporter is built from them; lines and tokens read the member text, not the
  // moved-from argument.
  explicit Fixture(std::string source)
      : text(std::move(source)),
        lines(text),
        tokens(lex(text)),
        reporter(path, text, lines, tokens, findings) {}

  // The codes among `codes` whose diagnostic at `needle` survives suppression.
  auto survivors(std::string_view needle, const std::vector<std::string>& codes)
      -> std::vector<std::string> {
    // Counting from the current size means only this call's findings are returned, so one fixture
    // can be asked about several needles in turn.
    const std::size_t before = findings.size();
    for (const std::string& code : codes) {
      // Each code is reported on its own, so each code's suppression is decided separately.
      const std::vector<Diagnostic> diagnostics = {diagnostic_at(text, needle)};
      reporter.report(code, diagnostics);
    }
    std::vector<std::string> kept;
    for (std::size_t i = before; i < findings.size(); ++i) {
      kept.emplace_back(findings[i].code);
    }
    return kept;
  }

  // Declared before text so that it is already set when the constructor builds reporter.
  std::filesystem::path path = "pkg/mod.py";
  std::string text;
  LineIndex lines;
  std::vector<Token> tokens;
  FindingList findings;
  // Must stay the last member, because the constructor builds it from every member above it.
  FileReporter reporter;
};

// The text mixes a bracketed default that spans rows, an inline comment, nested f-string fields, a
// line continuation, a t-string, a comment at a dedent and a triple-quoted string, each a place
// where ends could go backwards.
TEST(FileReporter, TokenEndsNeverDecrease) {
  // The suppression row is found by binary search over token ends, which relies on this.
  const std::string text =
      "class A:\n"
      "    def f(self, x=(1,\n"
      "                   2)):  # c\n"
      "        if x:\n"
      "            return f\"{x!r:>{width}} {'nested'}\" \\\n"
      "                t'{y}'\n"
      "\n"
      "        # comment at a dedent\n"
      "    y = '''a\n"
      "b'''\n"
      "z = 1";
  const auto tokens = lex(text);
  // More than 40 tokens shows the whole text was tokenized, not just a short prefix.
  ASSERT_GT(tokens.size(), 40U);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    EXPECT_LE(tokens[i - 1].end, tokens[i].end) << "token " << i;
  }
}

// Each case's comment follows "x = f()" on row 2 and lists the codes expected to survive. The
// cases show that "noqa" is matched in any case but codes are not, that a directive with no colon
// silences everything, that an empty list after the colon silences nothing, that a code must be
// followed by a space, a comma or the end of the comment, that "#noqa" stuck to earlier text is
// ignored, and that only the first directive on a row counts.
TEST(FileReporter, EachDirectiveSilencesExactlyTheCodesItNames) {
  const std::vector<std::string> codes = {"ZV001", "ZV002", "ZV004"};
  using Codes = std::vector<std::string>;
  const std::vector<std::pair<std::string, Codes>> cases = {
      {"", codes},
      {"# noqa: ZV001", {"ZV002", "ZV004"}},
      {"# NOQA:ZV001,ZV002", {"ZV004"}},
      {"# noqa", {}},
      {"# noqa ZV001", {}},
      {"# noqa:", codes},
      {"# noqa: zv001", codes},
      {"# noqa: no-guarded-tails", codes},
      {"# noqa: ZV001-reason", codes},
      {"# noqa: ZV001 -- reason", {"ZV002", "ZV004"}},
      {"# noqa: ZV001, ZV004 -- reason", {"ZV002"}},
      {"# see note # noqa: ZV001", {"ZV002", "ZV004"}},
      {"# see note#noqa", codes},
      {"# noqa: ZV001 # noqa: ZV002", {"ZV002", "ZV004"}},
      {"# noqa-ZV001", codes},
      {"# reason # noqa", {}},
  };
  for (const auto& [comment, expected] : cases) {
    // The directives on rows 1 and 3 must not reach the finding on row 2.
    Fixture fixture("y = 0\nx = f()  " + comment + "\nz = 2  # noqa\n");
    EXPECT_EQ(fixture.survivors("f()", codes), expected) << comment;
  }
}

// The suppression row of any token in a statement is the row where the statement ends. Here that
// is row 5, whose directive names only ZV002.
TEST(FileReporter, MultiLineStatementsAreSuppressedOnTheirLastLine) {
  Fixture call(
      "# noqa\n"
      "result = compute(\n"
      "    first,  # noqa\n"
      "    second,\n"
      ")  # noqa: ZV002\n"
      "after = 1  # noqa\n");
  // "first" is on row 3, yet its suppression row is 5, where the call closes.
  EXPECT_EQ(call.reporter.suppression_row(diagnostic_at(call.text, "first")), 5U);
  EXPECT_EQ(call.reporter.suppression_row(diagnostic_at(call.text, "result")), 5U);
  // Neither the first line's directive nor the comment-only line above counts.
  EXPECT_EQ(call.survivors("first", {"ZV001", "ZV002"}), std::vector<std::string>{"ZV001"});
  // The bare noqa on row 3 inside the call and the comment-only row 1 both have no effect.
  EXPECT_EQ(call.survivors("compute", {"ZV001", "ZV002"}), std::vector<std::string>{"ZV001"});

  // A compound statement's header ends at its colon on row 2, so the body on row 3 does not count.
  Fixture header(
      "if (ready and\n"
      "        steady):  # noqa: ZV010\n"
      "    go()\n");
  EXPECT_EQ(header.reporter.suppression_row(diagnostic_at(header.text, "ready")), 2U);
  // "if" on row 1 is silenced through row 2's directive only for ZV010.
  EXPECT_EQ(header.survivors("if", {"ZV010", "ZV009"}), std::vector<std::string>{"ZV009"});
}

// Row 1 is "values = [", row 4 holds "]  # noqa: ZV001", row 5 is the "row" list and row 6 is
// "plain".
TEST(FileReporter, LongStatementsAndRowsAreSuppressedLikeShortOnes) {
  // Hundreds of tokens between a finding and its statement's end, or before a row's
  // comment, whether the first finding of the file or a later one looks that far.
  std::string items;
  for (int i = 0; i < 200; ++i) {
    items += "item" + std::to_string(i) + ", ";
  }
  const std::string text = "values = [\n    head, " + items + "\n    tail,\n]  # noqa: ZV001\n" +
                           "row = [" + items + "last]  # noqa: ZV002\n" + "plain = 1\n";
  // Both orders are run so that the answer for "head" is the same whether or not an earlier lookup
  // was made far into the statement.
  for (const bool far_first : {true, false}) {
    Fixture fixture(text);
    if (far_first) {
      EXPECT_EQ(fixture.reporter.suppression_row(diagnostic_at(text, "head")), 4U);
    }
    EXPECT_EQ(fixture.reporter.suppression_row(diagnostic_at(text, "tail")), 4U);
    EXPECT_EQ(fixture.survivors("head", {"ZV001", "ZV002"}), std::vector<std::string>{"ZV002"});
    EXPECT_EQ(fixture.survivors("row", {"ZV001", "ZV002"}), std::vector<std::string>{"ZV001"});
    EXPECT_EQ(fixture.survivors("last", {"ZV001", "ZV002"}), std::vector<std::string>{"ZV001"});
    EXPECT_EQ(fixture.survivors("plain", {"ZV001"}), std::vector<std::string>{"ZV001"});
  }
}

// noqa_offset, when set, replaces the diagnostic's own range for choosing the suppression row.
// Here it points at row 5, so ZV001 is silenced there, while ZV002, which row 3 would have
// silenced, survives.
TEST(FileReporter, NoqaOffsetChoosesTheRow) {
  Fixture fixture(
      "def handler(\n"
      "    event,\n"
      "):  # noqa: ZV002\n"
      "    pass\n"
      "x = 1  # noqa: ZV001\n");
  Diagnostic diagnostic = diagnostic_at(fixture.text, "event");
  diagnostic.noqa_offset = offset_of(fixture.text, "x = 1");
  EXPECT_EQ(fixture.reporter.suppression_row(diagnostic), 5U);
  const FindingList& findings = fixture.findings;
  for (const std::string_view code : {"ZV001", "ZV002"}) {
    fixture.reporter.report(code, std::span(&diagnostic, 1));
  }
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].code, "ZV002");
  // noqa_row records the row chosen through the offset, while the location stays where "event" is,
  // row 2 column 5.
  EXPECT_EQ(findings[0].noqa_row, 5U);
  EXPECT_EQ(findings[0].location, (SourceLocation{2, 5}));

  // An offset past the end is the end: the final empty row.
  diagnostic.noqa_offset = 10000;
  EXPECT_EQ(fixture.reporter.suppression_row(diagnostic), 6U);
}

// Line breaks are "\r\n" and the é is two bytes. The "2" at byte 16 is on row 2 at column 9,
// because columns count characters: y=1, space=2, '='=3, space=4, é=5, space=6, '+'=7, space=8,
// '2'=9.
TEST(FileReporter, FindingsCarryPositionsAndTheirSourceLine) {
  Fixture fixture("x = 1\r\ny = \xC3\xA9 + 2\r\n");
  const std::vector<Diagnostic> diagnostics = {diagnostic_at(fixture.text, "2"),
                                               {{8, 100}, "to the end"}};
  fixture.reporter.report("ZV004", diagnostics);
  const FindingList& findings = fixture.findings;
  ASSERT_EQ(findings.size(), 2U);
  const Finding digit = findings[0];
  EXPECT_EQ(digit.path, "pkg/mod.py");
  EXPECT_EQ(digit.code, "ZV004");
  EXPECT_EQ(digit.message, "message");
  EXPECT_EQ(digit.location, (SourceLocation{2, 9}));
  EXPECT_EQ(digit.end_location, (SourceLocation{2, 10}));
  // The source line leaves out the "\r\n".
  EXPECT_EQ(digit.source_line, "y = \xC3\xA9 + 2");
  EXPECT_EQ(digit.noqa_row, 2U);
  // A range running to the end of a text that ends with a line break ends one row below.
  EXPECT_EQ(findings[1].end_location, (SourceLocation{3, 1}));
}

// The text is 14 bytes, so {14, 14} is past the final line break. It falls on row 2, which has an
// empty source line, so row 1's bare noqa does not cover it.
TEST(FileReporter, RangeAtTheEndOfTheTextIsSuppressedOnItsOwnRow) {
  Fixture fixture("x = 1  # noqa\n");
  const std::vector<Diagnostic> at_end = {{{14, 14}, "end"}};
  fixture.reporter.report("ZV003", at_end);
  const FindingList& findings = fixture.findings;
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].noqa_row, 2U);
  EXPECT_EQ(findings[0].location, (SourceLocation{2, 1}));
  EXPECT_EQ(findings[0].source_line, "");
  // Without a final line break the statement's logical end is the end of the text.
  Fixture unterminated("x = 1  # noqa");
  const std::vector<Diagnostic> on_x = {diagnostic_at(unterminated.text, "x")};
  unterminated.reporter.report("ZV003", on_x);
  EXPECT_TRUE(unterminated.findings.empty());
}

// The text starts with a 3-byte byte order mark. Offset 9 is the ':' on row 1, yet it is reported
// at column 7 because the mark takes no column. The noqa on row 2 plays no part, since syntax
// errors get no suppression row.
TEST(SyntaxErrorFinding, HasNoSuppressionRow) {
  const std::string text =
      "\xEF\xBB\xBF"
      "def f(:\n    pass  # noqa\n";
  const LineIndex lines(text);
  FindingList findings;
  add_syntax_error_finding("bad.py", lines, {"invalid syntax", 9, 10}, findings);
  ASSERT_EQ(findings.size(), 1U);
  const Finding finding = findings[0];
  EXPECT_EQ(finding.path, "bad.py");
  EXPECT_EQ(finding.code, "invalid-syntax");
  EXPECT_EQ(finding.message, "invalid syntax");
  EXPECT_FALSE(finding.noqa_row.has_value());
  EXPECT_EQ(finding.location, (SourceLocation{1, 7}));
  EXPECT_EQ(finding.end_location, (SourceLocation{1, 8}));
  EXPECT_EQ(finding.source_line, "def f(:");
}

// Test-only rules. Check entries are plain functions, so what they see and what they are to
// report goes through these globals.
struct RuleLog {
  // Each rule call appends one entry, so its order is the order in which rules ran.
  std::vector<std::string> calls;  // "rule: what it read" per call
  // Becomes true if any rule was handed an output list that already held diagnostics.
  bool saw_non_empty_list = false;
  std::vector<Diagnostic> planned;  // what the planned rule reports
};
// Shared by every test in this file; analyse resets calls and saw_non_empty_list but leaves
// planned as the last test set it.
RuleLog rule_log;

// Reports every name token, with the name as message.
void report_names(const RuleInput& input, Diagnostics& out) {
  // Records whether diagnostics from an earlier rule were still in the list handed to this one.
  rule_log.saw_non_empty_list |= !out.empty();
  rule_log.calls.push_back("names");
  for (const Token& token : input.tokens()) {
    if (token.kind == TokenKind::Name) {
      // The message is the name's own text, cut from the input by the token's byte range.
      out.emplace_back(TextRange{token.start, token.end},
                       std::string(input.text().substr(token.start, token.end - token.start)));
    }
  }
}

// Reports what the test planned.
void report_planned(const RuleInput& input, Diagnostics& out) {
  rule_log.saw_non_empty_list |= !out.empty();
  // Logging the text length shows that the rule received the whole file text.
  rule_log.calls.push_back("planned:" + std::to_string(input.text().size()));
  out.insert(out.end(), rule_log.planned.begin(), rule_log.planned.end());
}

// Reports the path it was given at the start of the file.
void report_path(const RuleInput& input, Diagnostics& out) {
  rule_log.saw_non_empty_list |= !out.empty();
  rule_log.calls.push_back("path:" + std::string(input.path()));
  // The range {0, 1} puts this finding at row 1, column 1.
  out.push_back({{0, 1}, std::string(input.path())});
}

// The test rules take codes from the real code set, so noqa directives naming ZV001, ZV007 or
// ZV009 apply to them.
constexpr Rule path_rule{
    .check = report_path, .code = "ZV001", .name = "path-rule", .summary = "", .explanation = ""};
constexpr Rule names_rule{
    .check = report_names, .code = "ZV007", .name = "names", .summary = "", .explanation = ""};
constexpr Rule planned_rule{
    .check = report_planned, .code = "ZV009", .name = "planned", .summary = "", .explanation = ""};

// Runs `rules` over `text` as the pipeline does once a file is read.
auto analyse(std::string_view text, const std::vector<const Rule*>& rules) -> FindingList {
  rule_log.calls.clear();
  rule_log.saw_non_empty_list = false;
  // Every run uses the path "src/app.py", which report_path logs.
  return analyse_source("src/app.py", text, rules);
}

// One "row:column code message" line per finding, in the order the findings were added.
auto summary(const FindingList& findings) -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (const Finding& f : findings) {
    lines.push_back(std::to_string(f.location.row) + ":" + std::to_string(f.location.column) + " " +
                    std::string(f.code) + " " + std::string(f.message));
  }
  return lines;
}

// path_rule is listed twice and runs twice, and the log shows the rules running in list order.
// Both of its findings at row 1, column 1 are silenced by "# noqa: ZV001". The comment on row 1
// yields no name findings.
TEST(AnalyseSource, RulesRunInListOrderWithTheFilesInput) {
  const std::string text = "a = b  # noqa: ZV001\nc = d\n";
  rule_log.planned = {};
  const auto findings = analyse(text, {&path_rule, &names_rule, &planned_rule, &path_rule});
  EXPECT_EQ(rule_log.calls, (std::vector<std::string>{"path:src/app.py", "names",
                                                      "planned:" + std::to_string(text.size()),
                                                      "path:src/app.py"}));
  // Each rule receives an empty output list, whatever the rules before it reported.
  EXPECT_FALSE(rule_log.saw_non_empty_list);
  // The path rule's finding on row 1 is silenced by its code; the names rule's are not.
  EXPECT_EQ(summary(findings),
            (std::vector<std::string>{"1:1 ZV007 a", "1:5 ZV007 b", "2:1 ZV007 c", "2:5 ZV007 d"}));
}

// The "(" on row 2 is never closed. With no rules or with two, no rule runs and the only finding
// is the syntax error at row 2, column 5. No directive silences it, not even the one naming
// invalid-syntax.
TEST(AnalyseSource, SyntaxErrorIsTheOnlyFindingAndNeverSilenced) {
  const std::string text = "# noqa\nx = (1,  # noqa\n    2  # noqa: invalid-syntax\n";
  for (const std::vector<const Rule*>& rules :
       {std::vector<const Rule*>{}, std::vector<const Rule*>{&names_rule, &path_rule}}) {
    const auto findings = analyse(text, rules);
    EXPECT_TRUE(rule_log.calls.empty());
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].code, "invalid-syntax");
    EXPECT_EQ(findings[0].message, "'(' was never closed");
    EXPECT_EQ(findings[0].location, (SourceLocation{2, 5}));
    EXPECT_EQ(findings[0].source_line, "x = (1,  # noqa");
    EXPECT_FALSE(findings[0].noqa_row.has_value());
  }
}

// Rows: 1 "first", 2 "second", 3 a comment-only "# noqa", 4 to 6 the call ending "five)  # noqa:
// ZV007", 7 "six". The names rule's findings survive only on row 2, which silences just ZV009, and
// are silenced on rows 4 to 6 through row 6 and on row 7 through row 7's list.
TEST(AnalyseSource, DirectivesSilenceOnlyTheirRowAndCodes) {
  const std::string text =
      "first = one  # noqa\n"
      "second = two  # noqa: ZV009\n"
      "# noqa\n"
      "third = call(\n"
      "    four,  # noqa\n"
      "    five)  # noqa: ZV007\n"
      "six = 6  # noqa:ZV001,ZV007 -- explained\n";
  const std::uint32_t four = offset_of(text, "four");
  rule_log.planned = {
      {{four, four + 4}, "planned"},
      {{four, four + 4}, "planned", four},  // noqa_offset moves it to row 5
      {{offset_of(text, "second"), offset_of(text, "second") + 6}, "planned"},
  };
  // The names rule runs first, so its findings come before the planned ones.
  const auto findings = analyse(text, {&names_rule, &planned_rule});
  EXPECT_EQ(summary(findings),
            (std::vector<std::string>{"2:1 ZV007 second", "2:10 ZV007 two", "5:5 ZV009 planned"}));
  ASSERT_EQ(findings.size(), 3U);
  // The surviving planned finding lies on row 5, but with no noqa_offset it is suppressed by row
  // 6, where the call closes. Row 6 names only ZV007, so this ZV009 finding is kept.
  EXPECT_EQ(findings[2].noqa_row, 6U);
}

}  // namespace
}  // namespace zorvik
