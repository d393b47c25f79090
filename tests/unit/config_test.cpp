/*
 * Tests loading a named configuration file and discovering one by walking up from a directory.
 * Each test runs in a fresh temporary directory that is made the working directory, so the
 * relative paths in the cases resolve against root_. Parse and schema errors are checked word for
 * word, including the line and column, and so are read failures for missing, non-UTF-8,
 * non-regular and oversized files. The discovery tests check lexical walking, files that lack the
 * table, and files planted by other users in a shared sticky directory.
 */
#include "setup/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer. canonical
  // resolves symlinks in the temporary path, so that root_ compares equal to the directories the
  // loader reports.
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zorvik-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = fs::canonical(name);
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  // The working directory is restored before removal, so the process is never left inside a
  // deleted directory.
  void TearDown() override {
    fs::current_path(saved_cwd_);
    fs::remove_all(root_);
  }

  // Creates any missing parent directories and writes in binary mode, so the test bytes, such as a
  // lone 0xE9, reach the file unchanged.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }

  fs::path root_;
  fs::path saved_cwd_;
};

struct DocumentCase {
  std::string document;
  std::string error;  // after "Failed to parse c.toml: "; empty when the document loads
};

// Every case rewrites the same c.toml. An empty error means the document must load, so unrelated
// tables such as [project] and [tool.other] must not be checked against the schema.
TEST_F(ConfigTest, DocumentsAreCheckedAgainstTheSchema) {
  const std::vector<DocumentCase> cases = {
      {"[tool.zorvik]\n", ""},
      {"[tool.zorvik.lint]\nselect = [\"ALL\"]\nignore = [\"ZV00\"]\n", ""},
      {"[tool.zorvik]\nlint = { select = [\"ZV\"], per-file-ignores = { \"t/*\" = [] } }\n", ""},
      {"[tool.zorvik]\nlint.select = [\"Z\"]\nlint.ignore = []\n", ""},
      {"[project]\nname = 3\n[tool.other]\nanything = [1, \"x\"]\n[tool.zorvik]\n", ""},
      {"tool.zorvik.output-format = \"github\"\n", ""},
      // TOML syntax errors carry the reader's description and position.
      {"[tool.zorvik\n",
       "TOML parse error at line 1, column 13: Error while parsing table header: expected ']', "
       "saw '\\n'"},
      {"[tool.zorvik.lint]\nselect = [\"ALL\"\n",
       "TOML parse error at line 2, column 17: Error while parsing array: encountered "
       "end-of-file"},
      {"[tool.zorvik]\n[tool.zorvik]\n",
       "TOML parse error at line 2, column 1: Error while parsing table header: cannot redefine "
       "existing table 'tool.zorvik'"},
      // Unknown keys name themselves and the accepted ones.
      {"[tool.zorvik]\nselect = [\"ALL\"]\n",
       "TOML parse error at line 2, column 1: unknown field `select` in [tool.zorvik], expected "
       "one of `lint`, `output-format`, `extend-exclude`, `baseline`"},
      {"[tool.zorvik.lint]\nper_file_ignores = {}\n",
       "TOML parse error at line 2, column 1: unknown field `per_file_ignores` in "
       "[tool.zorvik.lint], expected one of `select`, `ignore`, `per-file-ignores`"},
      {"[tool.zorvik]\noutput-format = \"Full\"\n",
       "TOML parse error at line 2, column 17: unknown variant `Full` for `output-format`, "
       "expected one of `full`, `concise`, `json`, `github`, `sarif`, `gitlab`, `junit`"},
      // Wrong types anywhere on the way.
      {"tool = 1\n",
       "TOML parse error at line 1, column 8: invalid type for `tool`: expected a table, found "
       "an integer"},
      {"[tool]\nzorvik = \"x\"\n",
       "TOML parse error at line 2, column 10: invalid type for `zorvik` in [tool]: expected a "
       "table, found a string"},
      {"[tool.zorvik]\nlint = [1]\n",
       "TOML parse error at line 2, column 8: invalid type for `lint` in [tool.zorvik]: "
       "expected a table, found an array"},
      {"[tool.zorvik]\noutput-format = 1.5\n",
       "TOML parse error at line 2, column 17: invalid type for `output-format` in "
       "[tool.zorvik]: expected a string, found a float"},
      {"[tool.zorvik.lint]\nselect = \"ALL\"\n",
       "TOML parse error at line 2, column 10: invalid type for `select` in [tool.zorvik.lint]: "
       "expected an array of strings, found a string"},
      {"[tool.zorvik.lint]\nignore = [\"ZV001\", true]\n",
       "TOML parse error at line 2, column 20: invalid type for an element of `ignore` in "
       "[tool.zorvik.lint]: expected a string, found a boolean"},
      {"[tool.zorvik.lint]\nper-file-ignores = [\"x\"]\n",
       "TOML parse error at line 2, column 20: invalid type for `per-file-ignores` in "
       "[tool.zorvik.lint]: expected a table, found an array"},
      {"[tool.zorvik.lint.per-file-ignores]\n\"tests/*\" = \"ZV008\"\n",
       "TOML parse error at line 2, column 13: invalid type for `tests/*` in "
       "[tool.zorvik.lint.per-file-ignores]: expected an array of strings, found a string"},
  };
  for (const DocumentCase& c : cases) {
    write("c.toml", c.document);
    auto loaded = load_config_file("c.toml");
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.has_value()) << c.document << loaded.error().message;
    } else {
      ASSERT_FALSE(loaded.has_value()) << c.document;
      // The loader puts "Failed to parse " and the file name as given in front of the reader's or
      // the schema's message.
      EXPECT_EQ(loaded.error().message, "Failed to parse c.toml: " + c.error) << c.document;
    }
  }
}

TEST_F(ConfigTest, ExplicitFileKeepsItsValuesAndUsesTheWorkingDirectory) {
  write("conf/zorvik.toml",
        "[tool.zorvik]\noutput-format = \"json\"\n[tool.zorvik.lint]\nselect = [\"ZV00\", "
        "\"ALL\"]\nignore = [\"ZV012\"]\nper-file-ignores = { \"b/*\" = [\"ZV001\"], \"!a\" = "
        "[\"ALL\"] }\n");
  auto loaded = load_config_file("conf/zorvik.toml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  // The directory reported for an explicitly named file is the working directory, not conf/, where
  // the file lives.
  EXPECT_EQ(loaded->directory, root_);
  EXPECT_EQ(loaded->raw.output_format, OutputFormat::json);
  EXPECT_EQ(loaded->raw.lint.select, (std::vector<std::string>{"ZV00", "ALL"}));
  EXPECT_EQ(loaded->raw.lint.ignore, (std::vector<std::string>{"ZV012"}));
  ASSERT_EQ(loaded->per_file_ignores.size(), 2U);
  // The reader keeps table entries sorted by key.
  EXPECT_EQ(loaded->per_file_ignores[0].pattern.pattern(), "a");
  EXPECT_TRUE(loaded->per_file_ignores[0].negated);
  EXPECT_EQ(loaded->per_file_ignores[1].pattern.pattern(), "b/*");
  EXPECT_EQ(loaded->per_file_ignores[1].selectors, (std::vector<std::string>{"ZV001"}));
}

TEST_F(ConfigTest, ReadAndResolveFailures) {
  struct Case {
    std::string path;
    std::string content;  // not written when empty
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing.toml", "", "Failed to read missing.toml: No such file or directory"},
      {"latin1.toml", "# caf\xe9\n",
       "Failed to read latin1.toml: stream did not contain valid UTF-8"},
      {"other.toml", "[tool.other]\n", "other.toml does not contain [tool.zorvik]"},
      {"select.toml", "[tool.zorvik.lint]\nselect = [\"ALL\"]\nignore = [\"zv001\"]\n",
       "Unknown rule selector: zv001"},
      {"pfi.toml", "[tool.zorvik.lint.per-file-ignores]\n\"x/[a\" = [\"ALL\"]\n",
       "Invalid per-file ignore `x/[a`: error parsing glob `x/[a`: unclosed character class; "
       "missing `]`"},
  };
  // An empty content means the file is never written, which is how missing.toml comes to be
  // absent.
  for (const Case& c : cases) {
    if (!c.content.empty()) {
      write(c.path, c.content);
    }
    auto loaded = load_config_file(c.path);
    ASSERT_FALSE(loaded.has_value()) << c.path;
    EXPECT_EQ(loaded.error().message, c.message);
  }
  // A directory with a .toml name must fail as a read error rather than be opened as a file.
  fs::create_directory(root_ / "dir.toml");
  auto loaded = load_config_file("dir.toml");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "Failed to read dir.toml: Is a directory");
}

// A FIFO would block the open for ever and /dev/zero would fill memory until the process
// aborts; a sparse file stands for a huge one without using the disk.
TEST_F(ConfigTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  ASSERT_EQ(::mkfifo((root_ / "fifo.toml").c_str(), 0600), 0);
  { std::ofstream big(root_ / "big.toml"); }
  // 16 MiB plus one byte is 16777217 bytes, one more than the stated limit. resize_file leaves the
  // file sparse.
  fs::resize_file(root_ / "big.toml", (std::uintmax_t{16} << 20) + 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fifo.toml", "Failed to read fifo.toml: Not a regular file"},
      {"/dev/zero", "Failed to read /dev/zero: Not a regular file"},
      {"big.toml", "Failed to read big.toml: File too large (the limit is 16777216 bytes)"},
  };
  for (const auto& [path, message] : cases) {
    auto loaded = load_config_file(path);
    ASSERT_FALSE(loaded.has_value()) << path;
    EXPECT_EQ(loaded.error().message, message);
  }
}

// Anyone may put a file into a shared temporary directory; only files of root or of the
// running user there are taken as configuration of the projects below.
TEST_F(ConfigTest, DiscoveryPassesOverAnotherUsersFileInASharedDirectory) {
  // chown to another owner needs root, so the test only runs as root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file another owner needs root";
  }
  write("pyproject.toml", "[tool.zorvik.lint]\nselect = [\"ZV001\"]\n");
  write("shared/pyproject.toml", "[tool.zorvik.lint]\nselect = [\"ALL\"]\n");
  fs::create_directories(root_ / "shared/project");
  const fs::path planted = root_ / "shared/pyproject.toml";
  // Returns the directory of the configuration found, or an empty path when the search fails or
  // finds none; the expectation then reports the failure.
  const auto found_in = [&]() -> fs::path {
    auto found = discover_config(root_ / "shared/project");
    EXPECT_TRUE(found.has_value() && found->has_value());
    return found && *found ? (*found)->directory : fs::path();
  };
  struct Case {
    mode_t directory_mode;
    uid_t owner;
    fs::path expected;
  };
  // 65534 stands for a user other than root and the test process. Only a sticky, world-writable
  // directory with a non-root owner's file makes discovery skip the shared file and fall back to
  // root_.
  const Case cases[] = {
      {01777, 65534, root_},             // another user's file in a sticky shared directory
      {01777, 0, root_ / "shared"},      // root's
      {00777, 65534, root_ / "shared"},  // no sticky bit: not a shared temporary directory
      {01755, 65534, root_ / "shared"},  // not writable by all
  };
  for (const Case& c : cases) {
    // The same directory and planted file are reused, so each case sets both the mode and the
    // owner afresh before searching.
    ASSERT_EQ(::chmod((root_ / "shared").c_str(), c.directory_mode), 0);
    ASSERT_EQ(::chown(planted.c_str(), c.owner, c.owner), 0);
    EXPECT_EQ(found_in(), c.expected) << std::oct << c.directory_mode << " " << c.owner;
  }
}

TEST_F(ConfigTest, DiscoveryWalksUpLexically) {
  write("pyproject.toml", "[tool.zorvik.lint]\nselect = [\"ZV001\"]\n");
  write("a/pyproject.toml", "[project]\nname = \"a\"\n");
  fs::create_directories(root_ / "a/b/pyproject.toml");
  write("l/s/pyproject.toml", "[tool.zorvik.lint]\nselect = [\"ZV002\"]\n");

  // A file without the table and a directory of that name are both passed over.
  auto found = discover_config("a/b");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->directory, root_);
  EXPECT_EQ((*found)->raw.lint.select, (std::vector<std::string>{"ZV001"}));

  // l/s/../x reaches l/s, which is not above x: parents are taken from the path as written.
  fs::create_directories(root_ / "l/x");
  // Resolving the path would give l/x, whose parents l and root_ would lead to root_. Walking the
  // written path instead checks l/s first.
  found = discover_config("l/s/../x");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->directory, root_ / "l/s");

  // "." components name no directory of their own.
  found = discover_config("./a/./b/");
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->directory, root_);

  // A file that cannot be parsed fails the search even without the table.
  write("a/pyproject.toml", "[project\n");
  // The search stops with an error at the first file that does not parse, even though the valid
  // file at root_ lies above it.
  found = discover_config(root_ / "a/b");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message,
            "Failed to parse " + (root_ / "a/pyproject.toml").string() +
                ": TOML parse error at line 1, column 9: Error while parsing table header: "
                "expected ']', saw '\\n'");
}

}  // namespace
}  // namespace zorvik
