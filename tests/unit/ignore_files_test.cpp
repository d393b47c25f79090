/*
 * Checks the ignore-file support from the pattern matcher upward. It starts with table-driven
 * wildmatch cases, then parses and matches whole ignore files with IgnoreList, then looks up
 * core.excludesFile in git config text. The last group resolves paths and reads files that depend
 * on the environment. The EnvironmentTest fixture saves and clears HOME, XDG_CONFIG_HOME and
 * GIT_CONFIG_GLOBAL before each test and restores them afterwards. It also gives each test its own
 * temporary directory, so tests can set variables and write config files without touching each
 * other or the real user configuration.
 */
#include "support/ignore_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/file_read.h"
#include "support/git_config.h"
#include "support/wildmatch.h"

namespace zorvik {
namespace {

// One matcher row. With pathname true, "*" and "?" never match "/", as the "*" against "foo/bar"
// pair shows: false with pathname and true without.
struct WildCase {
  const char* pattern;
  const char* text;
  bool pathname;
  bool expected;
};

TEST(Wildmatch, FollowsGitRules) {
  const WildCase cases[] = {
      {"foo", "foo", true, true},
      {"foo", "fo", true, false},
      {"*", "foo/bar", true, false},
      {"*", "foo/bar", false, true},
      {"f?o", "foo", true, true},
      {"f?o", "f/o", true, false},
      {"*.py", "a/b.py", true, false},
      {"a/*/c", "a/b/c", true, true},
      {"a/*/c", "a/b/x/c", true, false},
      {"a/*", "a/", true, true},
      // "**" spans directories only as a whole component.
      {"a/**/b", "a/b", true, true},
      {"a/**/b", "a/x/b", true, true},
      {"a/**/b", "a/x/y/b", true, true},
      {"a/**/b", "a/xb", true, false},
      {"**/b", "b", true, true},
      {"**/b", "x/y/b", true, true},
      {"**/b", "x/yb", true, false},
      {"a/**", "a/x/y", true, true},
      {"a/**", "a", true, false},
      {"a**b", "a/b", true, false},
      {"a**b", "axyb", true, true},
      {"**", "a/b/c", true, true},
      {"***/b", "x/b", true, true},
      // Brackets: sets, ranges, negation, a leading "]", classes, escapes, never "/".
      {"[a-c]x", "bx", true, true},
      {"[a-c]x", "dx", true, false},
      {"[!a-c]x", "bx", true, false},
      {"[^a-c]x", "dx", true, true},
      {"[]]", "]", true, true},
      {"[!]]", "]", true, false},
      {"[a-]", "-", true, true},
      {"[-a]", "-", true, true},
      {"[[:alpha:]]", "q", true, true},
      {"[[:alpha:]]", "7", true, false},
      {"[[:digit:]_]", "_", true, true},
      {"[[:upper:]]", "a", true, false},
      {"[[:space:]]", " ", true, true},
      {"[\\]]", "]", true, true},
      {"[a\\-c]", "b", true, false},
      {"[/]", "/", true, false},
      {"[[:x]", "x", true, true},
      {"[[:x]", "[", true, true},
      // Escapes.
      {"\\*", "*", true, true},
      {"\\*", "x", true, false},
      {"\\[a]", "[a]", true, true},
      // Malformed patterns never match.
      {"[abc", "[abc", true, false},
      {"[abc", "a", true, false},
      {"[[:bogus:]]", "b", true, false},
      {"foo\\", "foo", true, false},
      {"foo\\", "foo\\", true, false},
      // Case-sensitive, bytes beyond ASCII compared as they are.
      {"*.py", "A.PY", true, false},
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9.py", true, true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(wildmatch(c.pattern, c.text, c.pathname), c.expected)
        << "pattern " << c.pattern << " text " << c.text << " pathname " << c.pathname;
  }
}

// Both patterns fail only at their last character, so a matcher that backtracked through every way
// of splitting the text among the stars would have to try an exponential number of splits here.
TEST(Wildmatch, ManyStarsStayFast) {
  const std::string text(200, 'a');
  EXPECT_FALSE(wildmatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text, true));
  EXPECT_FALSE(wildmatch("**/**/**/**/**/**/**/**/b", std::string(60, '/') + "c", true));
}

// These verdicts agree with the malformed rows above. An unclosed set, "[]", an unknown class name
// and a trailing backslash are invalid. In "[]" the "]" right after "[" is a member, so the set
// never closes. "[[:x]" is valid because it reads as a plain set.
TEST(Wildmatch, ValidityOfPatterns) {
  EXPECT_TRUE(is_valid_wildmatch("a[bc]d"));
  EXPECT_TRUE(is_valid_wildmatch("[]]"));
  EXPECT_TRUE(is_valid_wildmatch("[[:x]"));
  EXPECT_TRUE(is_valid_wildmatch("a\\["));
  EXPECT_FALSE(is_valid_wildmatch("a[bc"));
  EXPECT_FALSE(is_valid_wildmatch("[]"));
  EXPECT_FALSE(is_valid_wildmatch("[[:nope:]]"));
  EXPECT_FALSE(is_valid_wildmatch("a\\"));
}

// file is the whole text of one ignore file, and path is relative to that file's directory.
// is_directory matters for patterns that end in "/".
struct ListCase {
  const char* file;
  const char* path;
  bool is_directory;
  IgnoreVerdict expected;
};

// Each row parses a fresh file, and a later matching line overrides an earlier one. That is why
// "!keep.py" re-includes only when it comes after "*.py". The verdict none means no line matched
// at all.
TEST(IgnoreList, JudgesEntries) {
  using enum IgnoreVerdict;
  const ListCase cases[] = {
      {"# a comment\n\n*.py\n", "sub/a.py", false, ignored},
      {"*.py\n!keep.py\n", "x/keep.py", false, included},
      {"!keep.py\n*.py\n", "x/keep.py", false, ignored},
      {"\\#x.py\n", "#x.py", false, ignored},
      {"\\!x.py\n", "!x.py", false, ignored},
      {"#x.py\n", "#x.py", false, none},
      // Trailing spaces go unless escaped; tabs stay; a CR before the line feed goes.
      {"a.py   \n", "a.py", false, ignored},
      {"a\\ \n", "a ", false, ignored},
      {"a\\ \n", "a", false, none},
      {"a.py\t\n", "a.py", false, none},
      {"a.py\r\nb.py\r\n", "b.py", false, ignored},
      {"\xEF\xBB\xBF"
       "a.py",
       "a.py", false, ignored},
      {"  a.py\n", "a.py", false, none},
      // A trailing slash: directories only.
      {"build/\n", "build", true, ignored},
      {"build/\n", "build", false, none},
      {"build/\n", "x/build", true, ignored},
      // A leading or inner slash anchors the pattern to the file's directory.
      {"/a.py\n", "a.py", false, ignored},
      {"/a.py\n", "sub/a.py", false, none},
      {"a.py\n", "sub/a.py", false, ignored},
      {"sub/a.py\n", "sub/a.py", false, ignored},
      {"sub/a.py\n", "x/sub/a.py", false, none},
      {"**/sub/a.py\n", "x/y/sub/a.py", false, ignored},
      {"doc/*.py\n", "doc/x/a.py", false, none},
      {"sub/\n", "x/sub", true, ignored},
      {"/sub/\n", "sub", true, ignored},
      // Case matters.
      {"A.py\n", "a.py", false, none},
      // Lines that hold no pattern.
      {"!\n/\n\n", "a.py", false, none},
      {"[oops\n*.py\n", "a.py", false, ignored},
  };
  for (const ListCase& c : cases) {
    const IgnoreList list = IgnoreList::parse(c.file);
    const std::string_view path = c.path;
    // match takes the last path component separately: "x/keep.py" gives "keep.py", and a path with
    // no "/" is its own name.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    EXPECT_EQ(list.match(path, name, c.is_directory), c.expected)
        << "file " << c.file << " path " << c.path;
  }
}

TEST(IgnoreList, RecordsMalformedLines) {
  const IgnoreList list = IgnoreList::parse("ok.py\n[bad\nfine/\nworse\\\n");
  ASSERT_EQ(list.invalid_lines().size(), 2u);
  EXPECT_EQ(list.invalid_lines()[0].line, 2u);
  EXPECT_EQ(list.invalid_lines()[0].text, "[bad");
  EXPECT_EQ(list.invalid_lines()[1].line, 4u);
  EXPECT_FALSE(list.empty());
}

// Section and key names compare without regard to case, and a subsection such as [core "sub"] does
// not count. Inline ";" and "#" comments and surrounding quotes are removed, and a doubled
// backslash decodes to one. When [core] appears twice, the later value wins.
TEST(GitConfig, FindsCoreExcludesFile) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"[Core]\nEXCLUDESFILE=/a/b ; comment\n", "/a/b"},
      {"[core] excludesfile = \"/with space/x\" # c\n", "/with space/x"},
      {"[core]\nexcludesfile = /first\n[user]\nname = x\n[core]\nexcludesfile = /second\n",
       "/second"},
      {"[core \"sub\"]\nexcludesfile = /nope\n", std::nullopt},
      {"[user]\nexcludesfile = /nope\n", std::nullopt},
      {"[core]\n# excludesfile = /nope\n", std::nullopt},
      {"[core]\r\n\texcludesfile = /crlf\r\n", "/crlf"},
      {"[core]\nexcludesfile = a\\\\b\n", "a\\b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_core_excludes_file(c.text), c.expected) << c.text;
  }
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // Each value, or its absence, is saved before unsetting, so TearDown can restore variables that
  // were set and leave unset the ones that were not. Every test then starts with none of the three
  // defined.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    // The process id and test name keep concurrent runs and different tests from sharing a
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("zorvik-env-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // Runs after the environment is restored and deletes everything the test wrote, including
    // FIFOs and symlinks.
    std::filesystem::remove_all(dir_);
  }
  // Parent directories are created first because std::ofstream does not create them. relative is
  // always taken under dir_.
  void write(const std::filesystem::path& relative, const std::string& text) {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative) << text;
  }
  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(EnvironmentTest, GlobalExcludesDefaultsAndSettings) {
  // With none of the variables set there is no home to resolve against, and the result is an empty
  // path.
  EXPECT_EQ(global_excludes_path(), std::filesystem::path());
  ::setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(global_excludes_path(), dir_ / ".config/git/ignore");
  ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  EXPECT_EQ(global_excludes_path(), dir_ / "xdg/git/ignore");
  write("xdg/git/config", "[core]\nexcludesFile = ~/from-xdg\n");
  // "~" in the configured value expands to HOME, not to the XDG directory: "~/from-xdg" becomes
  // dir_/from-xdg.
  EXPECT_EQ(global_excludes_path(), dir_ / "from-xdg");
  // ~/.gitconfig is read after the XDG file, so it wins.
  write(".gitconfig", "[core]\nexcludesFile = /from-home\n");
  EXPECT_EQ(global_excludes_path(), std::filesystem::path("/from-home"));
  write("other-config", "[core]\nexcludesFile = /from-env\n");
  ::setenv("GIT_CONFIG_GLOBAL", (dir_ / "other-config").c_str(), 1);
  // GIT_CONFIG_GLOBAL names a config file that wins over both the XDG file and ~/.gitconfig.
  EXPECT_EQ(global_excludes_path(), std::filesystem::path("/from-env"));
}

// The worktree's .git is a file whose "gitdir:" line points into main/.git/worktrees/w. That
// directory's commondir "../.." is resolved relative to it and reaches main/.git, so the exclude
// file lives in main/.git/info. weakly_canonical removes the ".." parts before the comparison.
TEST_F(EnvironmentTest, LinkedWorktreeExcludeLivesInTheCommonDirectory) {
  write("main/.git/worktrees/w/commondir", "../..\n");
  write("w/.git", "gitdir: " + (dir_ / "main/.git/worktrees/w").string() + "\n");
  const auto exclude = repository_exclude_path(dir_ / "w/.git", false);
  EXPECT_EQ(std::filesystem::weakly_canonical(exclude), dir_ / "main/.git/info/exclude");
  EXPECT_EQ(repository_exclude_path(dir_ / "main/.git", true), dir_ / "main/.git/info/exclude");
}

// A FIFO would block an ordinary open until a writer appears, yet here it is reported absent, as
// is a missing file. With false as the second argument the symlink is reported absent; with true
// the target's text is read.
TEST_F(EnvironmentTest, OptionalFilesNeverBlockOnPipes) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_optional_file(fifo, true).present);
  EXPECT_FALSE(read_optional_file(dir_ / "missing", true).present);
  write("real", "x");
  std::filesystem::create_symlink(dir_ / "real", dir_ / "link");
  EXPECT_FALSE(read_optional_file(dir_ / "link", false).present);
  EXPECT_EQ(read_optional_file(dir_ / "link", true).text, "x");
}

}  // namespace
}  // namespace zorvik
