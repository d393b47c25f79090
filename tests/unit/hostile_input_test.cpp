// Inputs built to hurt: configuration texts that crash naive readers, patterns and comment
// layouts that blow up naive algorithms, rows with thousands of findings, files deeper than
// PATH_MAX, files whose size the file system misreports, and text meant for the reviewer's
// terminal. Large inputs are generated here; time and memory scaling is measured by the
// benchmarks, these tests pin the answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "report/report.h"
#include "rules/rules.h"
#include "setup/config.h"
#include "setup/discovery.h"
#include "setup/per_file_ignore.h"
#include "source/source_text.h"
#include "support/glob.h"
#include "support/ignore_files.h"
#include "support/long_path.h"
#include "support/terminal_text.h"
#include "syntax/parser.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

auto repeat(std::string_view text, std::size_t times) -> std::string {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out.append(text);
  }
  return out;
}

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    std::string name = (fs::temp_directory_path() / "zorvik-hostile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = fs::canonical(name);
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    // remove_all cannot reach below PATH_MAX either: the deep test removes its own tree.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path saved_;
  fs::path root_;
};

using ConfigText = TempDir;

TEST_F(ConfigText, AbsurdNestingAndNonAsciiKeysAreParseErrors) {
  struct Case {
    std::string document;
    std::string error;  // after "Failed to parse c.toml: TOML parse error at "
  };
  const std::string deep = "keys, tables and arrays nested more than 128 levels deep";
  const std::string non_ascii =
      "non-ASCII character outside a string or comment (quote the key or value)";
  const std::vector<Case> cases = {
      // The reader recurses once per part: 40,000 parts overflowed the stack.
      {"[" + repeat("a.", 40000) + "a]\n", "line 1, column 259: " + deep},
      {"[[" + repeat("a.", 40000) + "a]]\n", "line 1, column 260: " + deep},
      {"x = 1\n" + repeat("a.", 40000) + "a = 1\n", "line 2, column 258: " + deep},
      {"t = {" + repeat("a.", 200) + "a = 1}\n", "line 1, column 263: " + deep},
      // Parts of the header and of the key add up, and so do brackets and braces.
      {"[" + repeat("a.", 99) + "a]\n" + repeat("b.", 29) + "b = 1\n",
       "line 2, column 61: " + deep},
      {"x = " + repeat("[", 200) + "\n", "line 1, column 132: " + deep},
      {"x = " + repeat("{y = ", 200) + "\n", "line 1, column 323: " + deep},
      // The reader's undefined behaviour on these characters is never reached.
      {"\xC3\xA9 = 1\n", "line 1, column 1: " + non_ascii},
      {"[tool.\xD2\x80]\n", "line 1, column 7: " + non_ascii},
      {"a = \xC3\xA9\n", "line 1, column 5: " + non_ascii},
      // Where the scan stops (no "=" after a key, junk after a value or a header) the reader
      // goes on to the same character.
      {"[tool.zorvik]\noutput-format \xC3\xA9\"concise\"\n", "line 2, column 15: " + non_ascii},
      {"a = \"x\" \xC3\xA9\n", "line 1, column 9: " + non_ascii},
      {"[a] \xC3\xA9\n", "line 1, column 5: " + non_ascii},
      {"a = [1 \xC3\xA9]\n", "line 1, column 8: " + non_ascii},
      // Inside basic strings the reader classifies the character after a backslash, and after
      // a line-ending backslash the first one that is not blank.
      {"s = \"\"\"a\\\xC3\xA9\"\"\"\n",
       "line 1, column 10: invalid escape sequence (a backslash before a non-ASCII character)"},
      {"s = \"a\\\xC3\xA9\"\n",
       "line 1, column 8: invalid escape sequence (a backslash before a non-ASCII character)"},
      // The reader reads a date on past where the pass stops.
      {std::string("d = 1979-05-2\0 197\xCD\x82", 20) + "05-27\n",
       "line 1, column 16: invalid TOML"},
      {"s = \"\"\"a \\\n\n  \xC3\xA9\"\"\"\n",
       "line 3, column 3: this character cannot follow a line-ending backslash here (write it on "
       "the backslash's line or escape it as \\u)"},
  };
  for (const Case& c : cases) {
    write("c.toml", c.document);
    auto loaded = load_config_file("c.toml");
    ASSERT_FALSE(loaded.has_value()) << c.document.substr(0, 80);
    EXPECT_EQ(loaded.error().message, "Failed to parse c.toml: TOML parse error at " + c.error);
  }
}

TEST_F(ConfigText, TheScanLetValidDocumentsThrough) {
  const std::vector<std::string> documents = {
      "[" + repeat("a.", 127) + "a]\n[tool.zorvik]\n",
      "\"\xC3\xA9\" = '\xC3\xA9' # \xC3\xA9\n[tool.zorvik]\n",
      "s = \"\"\"a \"\" b\n\\\"\"\" [x.y] \"\"\"\"\"\nt = '''it's\n'''''\n[tool.zorvik]\n",
      "d = 1979-05-27 07:32:00Z\nn = [ 1, -2.5e3, inf, 0x1F, true ]\n[tool.zorvik]\n",
      "[tool.zorvik]\r\nlint = { select = [\"ALL\"] } # c\r\n",
      "a . \"b.c\" . 'd' = [\n  { x = 1 }, # one\n  { y.z = [[], [\"]\"]] },\n]\n[tool.zorvik]\n",
      "[ tool . zorvik . lint ]\nper-file-ignores = { \"{a,b}/*\" = [\"ZV001\"] }\n",
      "s = \"\"\"a \\\n  x \xC3\xA9 \\u00e9 \\\n \xF0\x9F\x98\x80\"\"\"\n[tool.zorvik]\n",
  };
  for (const std::string& document : documents) {
    write("c.toml", document);
    auto loaded = load_config_file("c.toml");
    EXPECT_TRUE(loaded.has_value()) << document << loaded.error().message;
  }
}

TEST(HostilePatterns, RepeatedDoubleStarsStayFast) {
  // Each "**/" once cost a nested attempt per directory: 2^20 and more of them.
  const std::string path = repeat("a/", 30) + "b";
  EXPECT_FALSE(wildmatch(repeat("**/", 30) + "zz", path, true));
  EXPECT_FALSE(wildmatch(repeat("**/a/", 16) + "zz", path, true));
  EXPECT_TRUE(wildmatch(repeat("**/a/", 16) + "b", path, true));
  EXPECT_TRUE(wildmatch(repeat("**/", 30) + "b", path, true));
  IgnoreList list = IgnoreList::parse(repeat("**/", 40) + "a/b\n");
  EXPECT_EQ(list.match(repeat("a/", 30) + "b", "b", false), IgnoreVerdict::ignored);
  EXPECT_EQ(list.match(repeat("a/", 30) + "c", "c", false), IgnoreVerdict::none);
  // Matching recurses once per star: a line with hundreds of them is left out as malformed.
  const IgnoreList starry = IgnoreList::parse("*.pyc\n" + repeat("*a", 300) + "\n");
  ASSERT_EQ(starry.invalid_lines().size(), 1U);
  EXPECT_EQ(starry.invalid_lines().front().line, 2U);
  EXPECT_EQ(starry.match("x.pyc", "x.pyc", false), IgnoreVerdict::ignored);

  // A per-file-ignore glob of thousands of positions compiles and matches in linear space.
  const auto glob = Glob::compile(repeat("**/", 8000) + "t_*.py");
  ASSERT_TRUE(glob.has_value());
  EXPECT_TRUE(glob->matches("t_a.py"));
  EXPECT_TRUE(glob->matches("src/pkg/t_a.py"));
  EXPECT_FALSE(glob->matches("src/pkg/a.py"));
  EXPECT_FALSE(glob->matches(""));
  const auto alternatives = Glob::compile(repeat("{a,}", 5000) + "x");
  ASSERT_TRUE(alternatives.has_value());
  EXPECT_TRUE(alternatives->matches(repeat("a", 5000) + "x"));
  EXPECT_FALSE(alternatives->matches(repeat("a", 5001) + "x"));
}

TEST(HostileRows, FindingsOnOneRowShareItsText) {
  // A one-line definition with many inputs: one ZV005 finding per input.
  std::string source = "def f(";
  for (int i = 0; i < 2000; ++i) {
    source.append("a").append(std::to_string(i)).append(", ");
  }
  source += "): pass\n";
  const Rule* rule = find_rule_by_code("ZV005");
  ASSERT_NE(rule, nullptr);
  const std::vector<const Rule*> rules = {rule};
  const FindingList findings = analyse_source("a.py", source, rules);
  ASSERT_EQ(findings.size(), 2000U);
  const std::string_view first = findings.front().source_line;
  EXPECT_EQ(first, std::string_view(source).substr(0, source.size() - 1));
  for (const Finding& finding : findings) {
    EXPECT_EQ(finding.source_line.data(), first.data());
    // Nor is the path copied for each of them.
    EXPECT_EQ(finding.path.data(), findings.front().path.data());
  }
  EXPECT_EQ(findings.back().location.column, source.find("a1999") + 1);
}

TEST(HostileRows, MarkersOfFindingsSharingARowMatchTheirOwnRendering) {
  // The marker of each finding continues from the previous one on the same row; rendered
  // together or alone, every finding must look the same.
  const std::string_view line = "\t\xE6\x97\xA5 x = f(\xC3\xA9, y)  # z";
  std::vector<Finding> findings;
  for (const auto& [start, end] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {1, 2}, {3, 3}, {3, 8}, {5, 6}, {9, 30}, {2, 4}, {40, 41}}) {
    Finding f;
    f.path = "a.py";
    f.code = "ZV009";
    f.message = "m";
    f.source_line = line;
    f.location = {1, start};
    f.end_location = {1, end};
    findings.push_back(f);
  }
  std::string alone;
  for (const Finding& finding : findings) {
    const std::string one = render_findings(std::span(&finding, 1), OutputFormat::full);
    alone += one.substr(0, one.rfind("Found"));
  }
  const std::string together = render_findings(findings, OutputFormat::full);
  EXPECT_EQ(together.substr(0, together.rfind("Found")), alone);
}

// A finding on a row far longer than code is written shows a window of the row: its carets
// stand under the flagged text, "..." marks each side where the row goes on, and the output
// of many findings on the row grows with their number, not with their number times the row.
TEST(HostileRows, LongRowsShowAWindowAroundTheFinding) {
  const std::string filler(30000, 'a');
  const std::string line = "x = \"" + filler + "\" + \t\xC3\xA9target + " + filler;
  const auto flagged_at = static_cast<std::uint32_t>(line.find("target"));
  // Flagged ranges: inside the row, at its very start, and running on to later rows.
  struct Case {
    std::uint32_t start;  // 0-based character index
    std::uint32_t end_column;
    std::uint32_t end_row;
    bool left_elided;
  };
  // The row is ASCII but for one two-byte character just before "target".
  const std::uint32_t target = flagged_at - 1;
  for (const Case& c :
       std::vector<Case>{{target, target + 7, 1, true}, {0, 3, 1, false}, {target, 1, 2, true}}) {
    Finding f;
    f.path = "a.py";
    f.code = "ZV009";
    f.message = "m";
    f.source_line = line;
    f.location = {1, c.start + 1};
    f.end_location = {c.end_row, c.end_column};
    const std::string out = render_findings(std::span(&f, 1), OutputFormat::full);
    ASSERT_LT(out.size(), 3000U) << c.start;
    const std::size_t source_at = out.find("1 | ");
    ASSERT_NE(source_at, std::string::npos);
    const std::string source_row = out.substr(source_at, out.find('\n', source_at) - source_at);
    const std::size_t marker_at = out.find("  | ", source_at);
    const std::string marker_row = out.substr(marker_at, out.find('\n', marker_at) - marker_at);
    EXPECT_EQ(source_row.substr(4, 3) == "...", c.left_elided) << source_row;
    EXPECT_TRUE(source_row.ends_with("...")) << source_row;
    // Widths before the carets: the source row's characters up to the flagged text, with
    // the tab printed as four spaces and the two-byte character as one column.
    const std::size_t caret = marker_row.find('^');
    if (c.start == 0) {
      EXPECT_EQ(caret, 4U);
    } else {
      const std::size_t target_in_row = source_row.find("target");
      ASSERT_NE(target_in_row, std::string::npos);
      EXPECT_EQ(caret, target_in_row - 1) << source_row << "\n" << marker_row;
    }
  }

  std::string source = "def _f(";
  for (int i = 0; i < 5000; ++i) {
    source.append("a").append(std::to_string(i)).append(", ");
  }
  source += "): pass\n";
  const std::vector<const Rule*> rules = {find_rule_by_code("ZV001")};
  const FindingList findings = analyse_source("a.py", source, rules);
  ASSERT_EQ(findings.size(), 5000U);
  EXPECT_LT(render_findings(findings, OutputFormat::full).size(), 5000U * 600U);
}

// Many findings on one row under one long directive: each is judged by the same reading of
// the comment, and codes it does not list stay reported.
TEST(HostileRows, ManyFindingsUnderOneDirective) {
  std::string source = "def f(";
  std::string comment = "  # noqa: ";
  for (int i = 0; i < 3000; ++i) {
    source.append("a").append(std::to_string(i)).append(", ");
    comment.append("XY").append(std::to_string(i)).append(", ");
  }
  const std::vector<const Rule*> rules = {find_rule_by_code("ZV005")};
  EXPECT_EQ(analyse_source("a.py", source + "): pass" + comment + "\n", rules).size(), 3000U);
  EXPECT_EQ(analyse_source("a.py", source + "): pass" + comment + "ZV005\n", rules).size(), 0U);
  EXPECT_EQ(analyse_source("a.py", source + "): pass  # noqa\n", rules).size(), 0U);
}

TEST(TerminalText, ControlCharactersAreShownAsEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \t tab", "plain \t tab"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\nb\rc\x7f", "a\\x0ab\\x0dc\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"csi \xC2\x9B"
       "2J",
       "csi \\u009b2J"},
      {"\xC3\xA9 \xE6\x97\xA5 \xFF", "\xC3\xA9 \xE6\x97\xA5 \xFF"},
  };
  for (const auto& [text, shown] : cases) {
    std::string out;
    append_terminal_safe(out, text);
    EXPECT_EQ(out, shown);
  }
}

TEST(TerminalText, FullAndConciseEscapeForATerminalOnly) {
  Finding f;
  f.path = "evil\n.py";
  f.code = "ZV009";
  f.message = "m\x1b[2J";
  f.source_line = "x = '\x1b]0;t\x07' + y";
  f.location = {1, 16};
  f.end_location = {1, 17};
  const std::span<const Finding> one(&f, 1);
  EXPECT_EQ(render_findings(one, OutputFormat::full, true),
            "evil\\x0a.py:1:16: ZV009 m\\x1b[2J\n"
            "  |\n"
            "1 | x = '\\x1b]0;t\\x07' + y\n"
            "  | " +
                std::string(21, ' ') +
                "^ ZV009\n"
                "\n"
                "Found 1 finding.\n");
  EXPECT_EQ(render_findings(one, OutputFormat::concise, true),
            "evil\\x0a.py:1:16: ZV009 m\\x1b[2J\nFound 1 finding.\n");
  EXPECT_EQ(render_findings(one, OutputFormat::concise),
            "evil\n.py:1:16: ZV009 m\x1b[2J\nFound 1 finding.\n");
}

TEST(SourceFiles, ZeroSizedFilesWithContentAreReadToTheirEnd) {
  struct stat info {};
  ASSERT_EQ(::stat("/proc/version", &info), 0);
  ASSERT_EQ(info.st_size, 0);
  const auto text = read_source_file("/proc/version");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_TRUE(text->text().starts_with("Linux version")) << text->text();
}

TEST(SubsumedComments, CommentsAboveTheSameCodeAreEachJudged) {
  // Comments separated by blank rows stand above the same code line; the second window has
  // other words, and a comment below the first code line must not see the first window.
  const std::string source =
      repeat("pass\n", 5) + repeat("# get element\n\n", 300) +
      "# get name\n\n\nelement = get()\npass\npass\npass\n# get element\nname = x\n";
  auto parsed = syntax::parse_module(source);
  ASSERT_TRUE(parsed.has_value());
  std::vector<Diagnostic> out;
  rules::check_no_subsumed_comments(out, source, *parsed);
  EXPECT_EQ(out.size(), 300U);
}

TEST_F(TempDir, FilesDeeperThanPathMaxAreReadResolvedAndConfigured) {
  // 30 levels of 200-byte names: the file's path is three times PATH_MAX.
  const std::string name(200, 'd');
  int dir = ::open(".", O_RDONLY | O_DIRECTORY);
  std::string relative = ".";
  for (int level = 0; level < 30; ++level) {
    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0700), 0);
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = next;
    relative.append("/").append(name);
  }
  const auto create = [&](const char* file, std::string_view text) {
    const int fd = ::openat(dir, file, O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  };
  create("m.py", "def f(a):\n    return a\n");
  create("pyproject.toml",
         "[tool.zorvik.lint]\nselect = [\"ZV005\"]\n"
         "per-file-ignores = { \"m.py\" = [\"ZV001\"] }\n");
  ::close(dir);

  const auto files = expand_paths({"."});
  ASSERT_TRUE(files.has_value()) << files.error().message;
  ASSERT_EQ(files->size(), 1U);
  const fs::path file = files->front();
  EXPECT_EQ(file, fs::path(relative + "/m.py"));
  // A walk may also start there.
  const auto from_deep_root = expand_paths({file.parent_path()});
  ASSERT_TRUE(from_deep_root.has_value()) << from_deep_root.error().message;
  EXPECT_EQ(*from_deep_root, std::vector<fs::path>{file});
  const auto text = read_source_file(file);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(text->text(), "def f(a):\n    return a\n");

  const auto config = discover_config(file.parent_path());
  ASSERT_TRUE(config.has_value()) << config.error().message;
  ASSERT_TRUE(config->has_value());
  EXPECT_EQ((*config)->raw.lint.select, std::vector<std::string>{"ZV005"});
  EXPECT_EQ(is_exempt(file, **config, "ZV001"), true);
  EXPECT_EQ(is_exempt(file, **config, "ZV005"), false);
  const auto canonical = canonical_long(file);
  ASSERT_TRUE(canonical.has_value()) << canonical.error().message();
  EXPECT_EQ(*canonical, root_.string() + relative.substr(1) + "/m.py");
  // Through a link and ".." the same file resolves to the same path.
  ASSERT_EQ(::symlink(name.c_str(), "link"), 0);
  const std::string below_link = relative.substr(2 + name.size());
  EXPECT_EQ(canonical_long("link" + below_link + "/../" + name + "/m.py"), canonical);
  EXPECT_FALSE(canonical_long("link" + below_link + "/missing.py").has_value());

  // Leave a tree remove_all can take apart: move the deep part up level by level.
  for (int level = 0; level < 29; ++level) {
    fs::rename(name, "tmp");
    fs::rename("tmp/" + name, name);
    fs::remove("tmp");
  }
}

// Ignore files are bounded as configuration files are: a file of gigabytes that compresses
// to a few megabytes in a repository is refused before it is read.
TEST_F(TempDir, IgnoreFilesAreReadUpTo16MiB) {
  constexpr off_t kLimit = off_t{16} << 20;
  const auto sized = [](const char* path, off_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: no disk is spent
    ::close(fd);
  };
  sized(".ignore", kLimit);
  const OptionalFileText whole = read_optional_file(".ignore", false);
  EXPECT_EQ(whole.error, 0);
  EXPECT_EQ(whole.text.size(), static_cast<std::size_t>(kLimit));

  sized(".ignore", kLimit + 1);
  const OptionalFileText refused = read_optional_file(".ignore", false);
  EXPECT_TRUE(refused.present);
  EXPECT_EQ(refused.error, EFBIG);
  EXPECT_TRUE(refused.text.empty());
  // Above the walked tree an unreadable ignore file fails the run, naming it.
  fs::create_directory("sub");
  const auto files = expand_paths({"sub"});
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().message,
            "Failed to read ignore file " + (root_ / ".ignore").string() + ": File too large");
}

}  // namespace
}  // namespace zorvik
