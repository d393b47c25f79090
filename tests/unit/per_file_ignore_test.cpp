#include "setup/per_file_ignore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/rule_table.h"
#include "setup/config.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A real directory tree, since the test resolves symbolic links:
//   proj/{conftest.py, tests/unit/test_a.py, tests/conftest.py, src/pkg/mod.py}
//   proj/alias.py -> ../other/x.py      other/x.py      link -> proj
class PerFileIgnoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zorvik-pfi-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = fs::canonical(name);
    for (const char* file : {"proj/conftest.py", "proj/tests/unit/test_a.py",
                             "proj/tests/conftest.py", "proj/src/pkg/mod.py", "other/x.py"}) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file) << "x = 1\n";
    }
    fs::create_symlink("../other/x.py", root_ / "proj/alias.py");
    fs::create_directory_symlink("proj", root_ / "link");
  }
  void TearDown() override { fs::remove_all(root_); }

  auto config(const fs::path& directory, const Entries& entries) -> LoadedConfig {
    RawConfig raw;
    raw.lint.per_file_ignores = entries;
    auto loaded = resolve_config(directory, raw);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
    return loaded.value_or(LoadedConfig{});
  }

  // The single-code test, checked against the all-rules form that a run uses.
  auto exempt(const LoadedConfig& loaded, const std::string& file, const char* code) -> bool {
    const auto canonical_file = resolve_checked_file(root_ / file);
    const auto directory = resolve_configuration_directory(loaded.directory);
    EXPECT_TRUE(canonical_file.has_value() && directory.has_value());
    if (!canonical_file || !directory) {
      return false;
    }
    const bool answer = is_exempt(*canonical_file, loaded.per_file_ignores, *directory, code);
    const auto* rule = find_rule_by_code(code);
    const auto index = static_cast<std::size_t>(rule - rule_table().data());
    const RuleSet all = (RuleSet{1} << rule_table().size()) - 1;
    const RuleSet exempt = exempt_rules(*canonical_file, loaded.per_file_ignores, *directory, all);
    EXPECT_EQ((exempt >> index & 1) != 0, answer) << file << " " << code;
    return answer;
  }

  fs::path root_;
};

TEST_F(PerFileIgnoreTest, PlainAndNegatedEntriesConcernOnlyTheirCodes) {
  const LoadedConfig loaded =
      config(root_ / "proj", {{"tests/*", {"ZV008"}}, {"!src/*", {"ZV001"}}});
  // "*" crosses "/", so tests/* reaches every depth below tests.
  EXPECT_TRUE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV008"));
  EXPECT_FALSE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV007"));
  EXPECT_FALSE(exempt(loaded, "proj/src/pkg/mod.py", "ZV008"));
  // The negated entry exempts every file it does not match.
  EXPECT_FALSE(exempt(loaded, "proj/src/pkg/mod.py", "ZV001"));
  EXPECT_TRUE(exempt(loaded, "proj/conftest.py", "ZV001"));
  EXPECT_TRUE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV001"));
}

TEST_F(PerFileIgnoreTest, SelectorsOfAnEntryUsePrefixesAndAll) {
  const LoadedConfig loaded = config(root_ / "proj", {{"tests/*", {"ZV01"}}, {"src/*", {"ALL"}}});
  EXPECT_TRUE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV011"));
  EXPECT_FALSE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV009"));
  EXPECT_TRUE(exempt(loaded, "proj/src/pkg/mod.py", "ZV001"));
  EXPECT_TRUE(exempt(loaded, "proj/src/pkg/mod.py", "ZV012"));
}

TEST_F(PerFileIgnoreTest, BareExclamationMarkExemptsEveryFile) {
  const LoadedConfig loaded = config(root_ / "proj", {{"!", {"ZV002"}}});
  EXPECT_TRUE(exempt(loaded, "proj/conftest.py", "ZV002"));
  EXPECT_TRUE(exempt(loaded, "other/x.py", "ZV002"));
  EXPECT_FALSE(exempt(loaded, "proj/conftest.py", "ZV003"));
}

TEST_F(PerFileIgnoreTest, FileNameMatchesInEveryDirectory) {
  const LoadedConfig loaded = config(root_ / "proj", {{"conftest.py", {"ALL"}}});
  EXPECT_TRUE(exempt(loaded, "proj/conftest.py", "ZV001"));
  EXPECT_TRUE(exempt(loaded, "proj/tests/conftest.py", "ZV001"));
  EXPECT_FALSE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV001"));
}

TEST_F(PerFileIgnoreTest, AbsoluteKeysBecomeRelativeBelowTheDirectory) {
  const std::string inside = (root_ / "proj").string() + "/tests/*";
  auto entry = compile_per_file_ignore(root_ / "proj", inside, {"ALL"});
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->pattern.pattern(), "tests/*");

  // Through a linked directory the key only becomes relative when it names an existing path.
  const std::string linked = (root_ / "link").string() + "/tests/unit/test_a.py";
  entry = compile_per_file_ignore(root_ / "proj", linked, {"ALL"});
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->pattern.pattern(), "tests/unit/test_a.py");
  const std::string linked_glob = (root_ / "link").string() + "/tests/*";
  entry = compile_per_file_ignore(root_ / "proj", linked_glob, {"ALL"});
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->pattern.pattern(), linked_glob);

  // The directory itself is not below itself.
  const std::string itself = (root_ / "proj").string();
  entry = compile_per_file_ignore(root_ / "proj", itself, {"ALL"});
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->pattern.pattern(), itself);
}

TEST_F(PerFileIgnoreTest, AbsoluteKeyElsewhereMatchesTheCanonicalPath) {
  const LoadedConfig loaded =
      config(root_ / "other", {{(root_ / "proj").string() + "/tests/*", {"ALL"}}});
  EXPECT_TRUE(exempt(loaded, "proj/tests/unit/test_a.py", "ZV001"));
  EXPECT_TRUE(exempt(loaded, "link/tests/unit/test_a.py", "ZV001"));
  EXPECT_FALSE(exempt(loaded, "proj/src/pkg/mod.py", "ZV001"));
}

TEST_F(PerFileIgnoreTest, LinkedFilesAreMatchedByTheirTargets) {
  const LoadedConfig loaded = config(
      root_ / "proj", {{"alias.py", {"ZV001"}}, {"x.py", {"ZV002"}}, {"tests/*", {"ZV003"}}});
  // proj/alias.py is other/x.py: it lies outside proj, so only its canonical path and its
  // target's name are candidates.
  EXPECT_FALSE(exempt(loaded, "proj/alias.py", "ZV001"));
  EXPECT_TRUE(exempt(loaded, "proj/alias.py", "ZV002"));
  // A file reached through a linked directory is relative to the canonical directory.
  EXPECT_TRUE(exempt(loaded, "link/tests/unit/test_a.py", "ZV003"));
  // So is a configuration whose directory is written through the link.
  const LoadedConfig through_link = config(root_ / "link", {{"tests/*", {"ZV003"}}});
  EXPECT_TRUE(exempt(through_link, "proj/tests/unit/test_a.py", "ZV003"));
}

TEST_F(PerFileIgnoreTest, ResolutionFailuresNameThePath) {
  auto file = resolve_checked_file("no/such/file.py");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "Failed to resolve no/such/file.py: No such file or directory");

  auto directory = resolve_configuration_directory(root_ / "gone");
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message, "Failed to resolve configuration directory " +
                                           (root_ / "gone").string() +
                                           ": No such file or directory");

  // A name that need not exist resolves as far as the file system allows.
  auto unread = resolve_unread_file(root_ / "link/new/../x.py");
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(*unread, (root_ / "proj/x.py").string());
}

// An entry is matched once per file, whatever the number of rules it names; entries that
// can only exempt rules already exempt, or not asked about, are not matched at all.
TEST_F(PerFileIgnoreTest, ExemptRulesAnswersOnlyForTheRulesAsked) {
  const LoadedConfig loaded =
      config(root_ / "proj", {{"tests/*", {"ZV00"}}, {"!src/*", {"ZV001", "ZV012"}}});
  const auto directory = resolve_configuration_directory(loaded.directory);
  ASSERT_TRUE(directory.has_value());
  const std::string file = (root_ / "proj/tests/conftest.py").string();
  const RuleSet zv001 = 1;
  const RuleSet zv010 = RuleSet{1} << 9;
  const RuleSet zv012 = RuleSet{1} << 11;
  EXPECT_EQ(exempt_rules(file, loaded.per_file_ignores, *directory, zv001 | zv010 | zv012),
            zv001 | zv012);
  EXPECT_EQ(exempt_rules(file, loaded.per_file_ignores, *directory, zv010), 0U);
  EXPECT_EQ(exempt_rules(file, {}, *directory, zv001), 0U);
}

TEST(PerFileIgnoreCompileTest, FaultyEntriesFail) {
  struct Case {
    std::string directory;
    std::string key;
    std::vector<std::string> selectors;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/srv/proj", "tests/*", {"ZV001", "ZV1"}, "Unknown rule selector: ZV1"},
      {"/srv/proj",
       "tests/[ab",
       {"ZV001"},
       "Invalid per-file ignore `tests/[ab`: error parsing glob `tests/[ab`: unclosed character "
       "class; missing `]`"},
      // The first part is the key without its "!", the second quotes the glob as compiled.
      {"/srv/proj",
       "!/srv/proj/{a,b",
       {"ALL"},
       "Invalid per-file ignore `/srv/proj/{a,b`: error parsing glob `{a,b`: unclosed alternate "
       "group; missing `}`"},
  };
  for (const Case& c : cases) {
    auto entry = compile_per_file_ignore(c.directory, c.key, c.selectors);
    ASSERT_FALSE(entry.has_value()) << c.key;
    EXPECT_EQ(entry.error().message, c.message);
  }
}

TEST(PerFileIgnoreCompileTest, OnlyOneExclamationMarkIsRemoved) {
  auto entry = compile_per_file_ignore("/srv/proj", "!!x", {"ALL"});
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->negated);
  EXPECT_EQ(entry->pattern.pattern(), "!x");
}

}  // namespace
}  // namespace zorvik
