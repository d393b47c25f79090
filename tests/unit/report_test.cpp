/*
 * Tests how findings are rendered in the full, concise, github and json formats, how display paths
 * are made absolute, how codes map to rule names, and how rule documentation is rendered.
 * ReportTest runs each test in a new temporary directory made current, because the github and json
 * formats resolve relative paths against the current directory. The helpers build findings:
 * example_finding is a rule finding, syntax_finding has no noqa row, and on_line marks a range on
 * row 1. excerpt picks out the source and marker lines of a full rendering.
 */
#include "report/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/rule_table.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// The message shared by every finding built from example_finding.
constexpr const char* kMessage = "Input `data` must be positional-only or keyword-only";

auto example_finding() -> Finding {
  Finding f;
  f.noqa_row = 3;
  f.path = "src/pkg/util.py";
  f.code = "ZV001";
  f.message = kMessage;
  f.source_line = "def _resize(data, width):";
  f.location = {3, 13};
  f.end_location = {3, 17};
  return f;
}

// No noqa_row is set, and the range ends on the row below, as a syntax error's range can.
auto syntax_finding() -> Finding {
  Finding f;
  f.path = "/abs/broken.py";
  f.code = "invalid-syntax";
  f.message = "Expected ':', found newline";
  f.source_line = "def f()";
  f.location = {1, 8};
  f.end_location = {2, 1};
  return f;
}

// A finding on `line` flagging the characters [start, end) of row 1 (1-based columns).
auto on_line(std::string_view line, std::uint32_t start, std::uint32_t end) -> Finding {
  Finding f;
  f.noqa_row = 1;
  f.path = "/abs/a.py";
  f.code = "ZV009";
  f.message = "m";
  f.source_line = line;
  f.location = {1, start};
  f.end_location = {1, end};
  return f;
}

// The third and fourth line of a `full` rendering: the source line and the marker line.
auto excerpt(const Finding& finding) -> std::string {
  const std::string out = render_findings(std::span(&finding, 1), OutputFormat::full);
  std::size_t begin = out.find('\n', out.find('\n') + 1) + 1;
  std::size_t end = out.find('\n', out.find('\n', begin) + 1) + 1;
  return out.substr(begin, end - begin);
}

// Runs each test in a fresh temporary directory that is the current directory, and goes
// back afterwards.
class ReportTest : public testing::Test {
 protected:
  // The previous directory is saved so that TearDown can switch back to it before deleting the
  // temporary one.
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "zorvik-report-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    // Relative paths such as "src/pkg/util.py" now resolve inside the temporary directory.
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    // remove_all takes an error_code here, so a failure to delete does not throw during teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // `text` with each "{ROOT}" replaced by the temporary directory's canonical path.
  auto with_root(std::string text) const -> std::string {
    // Each search starts from the beginning again; 6 is the length of "{ROOT}".
    for (std::size_t at = text.find("{ROOT}"); at != std::string::npos; at = text.find("{ROOT}")) {
      text.replace(at, 6, root_.string());
    }
    return text;
  }
  // Creates the file, and any missing parent directories, below the temporary root, since absolute
  // paths are resolved only for files that exist.
  void touch(const fs::path& path) {
    fs::create_directories(root_ / path.parent_path());
    std::ofstream(root_ / path) << "x = 1\n";
  }

  fs::path previous_;
  fs::path root_;
};

// The full and concise formats keep the relative path as written, while github and json show the
// canonical absolute path. The caret run covers columns 13 to 16, because the end column 17 is
// exclusive.
TEST_F(ReportTest, ExampleInEveryFormat) {
  touch("src/pkg/util.py");
  const std::vector<Finding> findings = {example_finding()};

  EXPECT_EQ(render_findings(findings, OutputFormat::full),
            "src/pkg/util.py:3:13: ZV001 Input `data` must be positional-only or keyword-only\n"
            "  |\n"
            "3 | def _resize(data, width):\n"
            "  |             ^^^^ ZV001\n"
            "\n"
            "Found 1 finding.\n");
  EXPECT_EQ(render_findings(findings, OutputFormat::concise),
            "src/pkg/util.py:3:13: ZV001 Input `data` must be positional-only or keyword-only\n"
            "Found 1 finding.\n");
  EXPECT_EQ(render_findings(findings, OutputFormat::github),
            with_root("::error title=Zorvik (ZV001),file={ROOT}/src/pkg/util.py,line=3,col=13,"
                      "endLine=3,endColumn=17::{ROOT}/src/pkg/util.py:3:13: ZV001 Input `data` "
                      "must be positional-only or keyword-only\n"));
  EXPECT_EQ(render_findings(findings, OutputFormat::json),
            with_root("[\n"
                      "  {\n"
                      "    \"cell\": null,\n"
                      "    \"code\": \"ZV001\",\n"
                      "    \"end_location\": {\n"
                      "      \"row\": 3,\n"
                      "      \"column\": 17\n"
                      "    },\n"
                      "    \"filename\": \"{ROOT}/src/pkg/util.py\",\n"
                      "    \"fix\": null,\n"
                      "    \"location\": {\n"
                      "      \"row\": 3,\n"
                      "      \"column\": 13\n"
                      "    },\n"
                      "    \"message\": \"Input `data` must be positional-only or keyword-only\",\n"
                      "    \"name\": \"explicit-non-public-input-conventions\",\n"
                      "    \"noqa_row\": 3,\n"
                      "    \"severity\": \"error\",\n"
                      "    \"url\": null\n"
                      "  }\n"
                      "]\n"));
}

// With no findings, full and concise print "All checks passed!", json prints an empty array and
// github prints nothing at all. The summary line says "finding" for one and "findings" otherwise.
TEST_F(ReportTest, ZeroOneAndTwoFindings) {
  const FindingList none;
  EXPECT_EQ(render_findings(none, OutputFormat::full), "All checks passed!\n");
  EXPECT_EQ(render_findings(none, OutputFormat::concise), "All checks passed!\n");
  EXPECT_EQ(render_findings(none, OutputFormat::json), "[]\n");
  EXPECT_EQ(render_findings(none, OutputFormat::github), "");

  Finding second = example_finding();
  second.location = {4, 1};
  second.end_location = {4, 5};
  second.code = "ZV005";
  second.source_line = "pass";
  const std::vector<Finding> two = {example_finding(), second};

  const std::string concise = render_findings(two, OutputFormat::concise);
  EXPECT_EQ(concise,
            "src/pkg/util.py:3:13: ZV001 Input `data` must be positional-only or keyword-only\n"
            "src/pkg/util.py:4:1: ZV005 Input `data` must be positional-only or keyword-only\n"
            "Found 2 findings.\n");
  const std::string full = render_findings(two, OutputFormat::full);
  EXPECT_TRUE(full.ends_with("4 | pass\n  | ^^^^ ZV005\n\nFound 2 findings.\n")) << full;
  EXPECT_TRUE(render_findings(std::span(two).first(1), OutputFormat::full)
                  .ends_with("\nFound 1 finding.\n"));

  const std::string github = render_findings(two, OutputFormat::github);
  // github writes exactly one line per finding and adds no summary line.
  EXPECT_EQ(std::count(github.begin(), github.end(), '\n'), 2);
  EXPECT_NE(github.find("\n::error title=Zorvik (ZV005),"), std::string::npos);

  // The json document parses back to the two objects in order, keys in the fixed order.
  const auto document = nlohmann::ordered_json::parse(render_findings(two, OutputFormat::json));
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document[1]["code"], "ZV005");
  std::vector<std::string> keys;
  for (const auto& item : document[0].items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"cell", "code", "end_location", "filename", "fix", "location",
                                      "message", "name", "noqa_row", "severity", "url"}));
}

TEST(ReportFull, WideRowNumberWidensTheGutter) {
  Finding f = on_line("x = 1", 1, 2);
  // A three-digit row number widens the gutter to four characters on every line of the excerpt.
  f.location.row = f.end_location.row = 120;
  EXPECT_EQ(render_findings(std::span(&f, 1), OutputFormat::full),
            "/abs/a.py:120:1: ZV009 m\n"
            "    |\n"
            "120 | x = 1\n"
            "    | ^ ZV009\n"
            "\n"
            "Found 1 finding.\n");
}

TEST(ReportFull, MarkerStandsUnderTheFlaggedCharacters) {
  struct Case {
    Finding finding;
    const char* expected;
  };
  // Two tab cases on "\tif\tx:", where columns count characters. Column 5 is x, shown after 4 + 2
  // + 4 = 10 display columns. Columns 3 to 5 cover 'f' and the second tab, so 1 + 4 = 5 carets
  // start after 5 display columns.
  const Case cases[] = {
      // Tabs print as four spaces and count four columns.
      {on_line("\tif\tx:", 5, 6), "1 |     if    x:\n  |           ^ ZV009\n"},
      {on_line("\tif\tx:", 3, 5), "1 |     if    x:\n  |      ^^^^^ ZV009\n"},
      // Each East Asian wide character takes two columns of indent and of carets.
      {on_line("s = \"\xe6\x97\xa5\xe6\x9c\xac\" + x", 5, 8),
       "1 | s = \"\xe6\x97\xa5\xe6\x9c\xac\" + x\n  |     ^^^^^ ZV009\n"},
      {on_line("\xe6\x97\xa5 = y", 5, 6), "1 | \xe6\x97\xa5 = y\n  |      ^ ZV009\n"},
      // A combining accent adds no column.
      {on_line("e\xcc\x81 = y", 4, 5), "1 | e\xcc\x81 = y\n  |   ^ ZV009\n"},
      // Zero-length range: one caret at its position.
      {on_line("abc", 2, 2), "1 | abc\n  |  ^ ZV009\n"},
      // A range at the very end of the line: one caret just after the last character.
      {on_line("abc", 4, 4), "1 | abc\n  |    ^ ZV009\n"},
      // Columns beyond the line are clamped to its end.
      {on_line("abc", 9, 12), "1 | abc\n  |    ^ ZV009\n"},
      // An end before the start collapses to the start.
      {on_line("abcdef", 4, 2), "1 | abcdef\n  |    ^ ZV009\n"},
      // Column 0 counts as the first column.
      {on_line("abc", 0, 0), "1 | abc\n  | ^ ZV009\n"},
      // An empty line still gets its caret.
      {on_line("", 1, 1), "1 | \n  | ^ ZV009\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(excerpt(c.finding), c.expected) << c.finding.source_line;
  }
}

// The finding starts at column 4 ("not") and ends on row 3. Carets run to the end of row 1: 10
// characters, plus 4 for the tab, plus 1 for 'b', giving 15. The github line then leaves out col
// and endColumn.
TEST(ReportFull, MultiRowRangeUnderlinesToTheEndOfTheStartRow) {
  Finding f = on_line("if not (a and\tb", 4, 3);
  f.end_location.row = 3;
  EXPECT_EQ(excerpt(f), "1 | if not (a and    b\n  |    ^^^^^^^^^^^^^^^ ZV009\n");
  EXPECT_EQ(render_findings(std::span(&f, 1), OutputFormat::github),
            "::error title=Zorvik (ZV009),file=/abs/a.py,line=1,endLine=3::"
            "/abs/a.py:1:4: ZV009 m\n");
}

// The range runs to row 2, so the full format puts one caret just after the 7-character line, and
// github again gives rows only. In json both code and name are "invalid-syntax" and noqa_row is
// null.
TEST(ReportFormats, SyntaxErrorFindingInEveryFormat) {
  const Finding f = syntax_finding();
  const std::span<const Finding> one(&f, 1);
  EXPECT_EQ(render_findings(one, OutputFormat::full),
            "/abs/broken.py:1:8: invalid-syntax Expected ':', found newline\n"
            "  |\n"
            "1 | def f()\n"
            "  |        ^ invalid-syntax\n"
            "\n"
            "Found 1 finding.\n");
  EXPECT_EQ(render_findings(one, OutputFormat::concise),
            "/abs/broken.py:1:8: invalid-syntax Expected ':', found newline\n"
            "Found 1 finding.\n");
  EXPECT_EQ(render_findings(one, OutputFormat::github),
            "::error title=Zorvik (invalid-syntax),file=/abs/broken.py,line=1,endLine=2::"
            "/abs/broken.py:1:8: invalid-syntax Expected ':', found newline\n");
  const std::string json = render_findings(one, OutputFormat::json);
  EXPECT_NE(json.find("    \"code\": \"invalid-syntax\",\n"), std::string::npos);
  EXPECT_NE(json.find("    \"name\": \"invalid-syntax\",\n"), std::string::npos);
  EXPECT_NE(json.find("    \"noqa_row\": null,\n"), std::string::npos);
}

TEST(ReportFormats, JsonEscapesWhatOtherFormatsWriteRaw) {
  Finding f = on_line("s = \"a\\b\"", 1, 2);
  f.message = "quote \" backslash \\ tab \t bell \x07 done";
  const std::span<const Finding> one(&f, 1);
  EXPECT_NE(render_findings(one, OutputFormat::json)
                .find(R"("message": "quote \" backslash \\ tab \t bell \u0007 done",)"),
            std::string::npos);
  EXPECT_EQ(render_findings(one, OutputFormat::concise),
            "/abs/a.py:1:1: ZV009 quote \" backslash \\ tab \t bell \x07 done\n"
            "Found 1 finding.\n");
  EXPECT_NE(render_findings(one, OutputFormat::full).find("1 | s = \"a\\b\"\n"), std::string::npos);
}

// In the file property, '%', CR, LF, ',' and ':' are percent-encoded. In the message after "::",
// only '%', CR and LF are, so "100%" becomes "100%25" in both while "::" survives in the message.
TEST(ReportGithub, EscapesWorkflowCommandValues) {
  Finding f = on_line("x", 1, 2);
  f.path = "/abs/odd,name:100%\n::warning::x.py";
  f.message = "line one\r\n::error::injected 50%, a: b";
  EXPECT_EQ(render_findings(std::span(&f, 1), OutputFormat::github),
            "::error title=Zorvik (ZV009),file=/abs/odd%2Cname%3A100%25%0A%3A%3Awarning%3A%3Ax.py,"
            "line=1,col=1,endLine=1,endColumn=2::"
            "/abs/odd,name:100%25%0A::warning::x.py:1:1: ZV009 "
            "line one%0D%0A::error::injected 50%25, a: b\n");
}

// The fallbacks are tried in the numbered order below, and each case reaches a later step only
// when the earlier ones do not apply.
TEST_F(ReportTest, AbsolutePathFallbacks) {
  touch("real/mod.py");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  fs::create_symlink(root_ / "real/mod.py", root_ / "alias.py");

  // 1. The canonical path: links, "." and ".." resolved.
  EXPECT_EQ(absolute_display_path("link/./mod.py"), (root_ / "real/mod.py").string());
  EXPECT_EQ(absolute_display_path("alias.py"), (root_ / "real/mod.py").string());
  EXPECT_EQ(absolute_display_path("real/../real/mod.py"), (root_ / "real/mod.py").string());
  // 2. A path that cannot be canonicalised is kept when absolute...
  EXPECT_EQ(absolute_display_path("/no/such/dir/../x.py"), "/no/such/dir/../x.py");
  // 3. ...and joined to the current directory when relative.
  EXPECT_EQ(absolute_display_path("gone/x.py"), (root_ / "gone/x.py").string());
  // Bytes that are not UTF-8 are shown as U+FFFD.
  EXPECT_EQ(absolute_display_path("/no/\xff.py"), "/no/\xef\xbf\xbd.py");

  // 4. With the current directory deleted, the relative path stays as it is.
  fs::create_directory(root_ / "doomed");
  // Removing the current directory while inside it leaves no working directory to join a relative
  // path to.
  fs::current_path(root_ / "doomed");
  fs::remove(root_ / "doomed");
  EXPECT_EQ(absolute_display_path("x.py"), "x.py");
  // Moves back to an existing directory before the test ends.
  fs::current_path(root_);
}

// A symbolic link is shown as written by the full and concise formats and as its canonical target
// by json and github.
TEST_F(ReportTest, SymlinkTargetShownOnlyByMachineFormats) {
  touch("real/mod.py");
  fs::create_symlink(root_ / "real/mod.py", root_ / "alias.py");
  Finding f = on_line("x = 1", 1, 2);
  f.path = "alias.py";
  const std::span<const Finding> one(&f, 1);
  const std::string target = (root_ / "real/mod.py").string();
  EXPECT_TRUE(render_findings(one, OutputFormat::full).starts_with("alias.py:1:1: "));
  EXPECT_TRUE(render_findings(one, OutputFormat::concise).starts_with("alias.py:1:1: "));
  EXPECT_NE(render_findings(one, OutputFormat::json).find("\"filename\": \"" + target + "\",\n"),
            std::string::npos);
  EXPECT_TRUE(render_findings(one, OutputFormat::github)
                  .starts_with("::error title=Zorvik (ZV009),file=" + target + ",line=1,"));
}

// The invalid byte 0xFF is shown as U+FFFD, the three bytes EF BF BD in UTF-8.
TEST(ReportFormats, NonUtf8PathIsDisplayedWithReplacements) {
  Finding f = on_line("x", 1, 2);
  f.path = "dir/\xff.py";
  EXPECT_TRUE(render_findings(std::span(&f, 1), OutputFormat::concise)
                  .starts_with("dir/\xef\xbf\xbd.py:1:1: "));
}

// Every string other than an exact rule code, including lowercase, partial, out-of-range and empty
// ones, maps to "invalid-syntax".
TEST(RuleNameForCode, NamesTheTwelveCodesOnly) {
  EXPECT_EQ(rule_name_for_code("ZV001"), "explicit-non-public-input-conventions");
  EXPECT_EQ(rule_name_for_code("ZV012"), "explicit-instance-data");
  for (const char* other : {"invalid-syntax", "zv001", "ZV0", "ZV013", ""}) {
    EXPECT_EQ(rule_name_for_code(other), "invalid-syntax") << other;
  }
}

// Wraps render_rule_docs; std::nullopt asks for every rule, and a string asks for one rule by code
// or name.
auto docs(std::optional<std::string> rule, RuleOutputFormat format) -> Result<std::string> {
  return render_rule_docs(RuleArguments{std::move(rule), false, format});
}

// The text output for one rule is exactly its explanation.
TEST(RuleDocs, CodeAndNameGiveTheSameDocument) {
  for (const auto format : {RuleOutputFormat::text, RuleOutputFormat::json}) {
    auto by_code = docs("ZV001", format);
    auto by_name = docs("explicit-non-public-input-conventions", format);
    ASSERT_TRUE(by_code && by_name);
    EXPECT_EQ(*by_code, *by_name);
  }
  EXPECT_EQ(*docs("ZV004", RuleOutputFormat::text), find_rule_by_code("ZV004")->explanation);
}

// Lookup is exact: a lowercase code, a bare prefix, a name missing one letter and the empty string
// are all unknown.
TEST(RuleDocs, UnknownRuleListsTheCodes) {
  for (const char* unknown : {"zv001", "ZV0", "explicit-non-public-input-convention", ""}) {
    auto result = docs(unknown, RuleOutputFormat::text);
    ASSERT_FALSE(result.has_value()) << unknown;
    EXPECT_EQ(result.error().message,
              std::string("Unknown rule: ") + unknown +
                  ". Known rules: ZV001, ZV002, ZV003, ZV004, ZV005, ZV006, ZV007, ZV008, ZV009,"
                  " ZV010, ZV011, ZV012 (use a code or its kebab-case name).");
  }
}

// Each explanation ends with a line break, and one extra "\n" goes between documents, leaving
// exactly one empty line between them.
TEST(RuleDocs, AllTextSeparatesDocumentsByOneEmptyLine) {
  std::string expected;
  for (const Rule& rule : rule_table()) {
    ASSERT_TRUE(rule.explanation.ends_with("\n")) << rule.code;
    expected += expected.empty() ? "" : "\n";
    expected += rule.explanation;
  }
  EXPECT_EQ(*docs(std::nullopt, RuleOutputFormat::text), expected);
}

// With no rule named, the output is an array in rule-table order. Each object has the keys code,
// name, summary and explanation in that order. With one rule named, it is a single object indented
// by two spaces, and only the explanation is passed through JSON escaping in the expected text.
TEST(RuleDocs, JsonIsAnArrayForAllAndAnObjectForOne) {
  const std::string all = *docs(std::nullopt, RuleOutputFormat::json);
  ASSERT_TRUE(all.starts_with("[\n  {\n    \"code\": \"ZV001\",\n")) << all;
  ASSERT_TRUE(all.ends_with("\n  }\n]\n"));
  const auto array = nlohmann::ordered_json::parse(all);
  ASSERT_TRUE(array.is_array());
  ASSERT_EQ(array.size(), rule_table().size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const Rule& rule = rule_table()[i];
    EXPECT_EQ(array[i].dump(), nlohmann::ordered_json({{"code", rule.code},
                                                       {"name", rule.name},
                                                       {"summary", rule.summary},
                                                       {"explanation", rule.explanation}})
                                   .dump());
  }

  const std::string one = *docs("ZV012", RuleOutputFormat::json);
  const Rule& rule = *find_rule_by_code("ZV012");
  std::string escaped = nlohmann::json(rule.explanation).dump();
  EXPECT_EQ(one,
            "{\n  \"code\": \"ZV012\",\n  \"name\": \"explicit-instance-data\",\n"
            "  \"summary\": \"" +
                std::string(rule.summary) +
                "\",\n"
                "  \"explanation\": " +
                escaped + "\n}\n");
}

}  // namespace
}  // namespace zorvik
