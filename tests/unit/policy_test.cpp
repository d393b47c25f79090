#include "setup/policy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/rule_table.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

//   proj/pyproject.toml            select ALL, tests/* exempt from ZV00
//   proj/a/b/, proj/tests/         nothing of their own
//   proj/plain/pyproject.toml      no [tool.zorvik]: passed over
//   bad/pyproject.toml             not TOML
class PolicyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zorvik-policy-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = fs::canonical(name);
    for (const char* directory : {"proj/a/b", "proj/tests", "proj/plain", "bad"}) {
      fs::create_directories(root_ / directory);
    }
    // "ZV00" is a prefix selector, so it covers ZV001 to ZV009.
    std::ofstream(root_ / "proj/pyproject.toml")
        << "[tool.zorvik.lint]\nselect = [\"ALL\"]\n"
           "per-file-ignores = { \"tests/*\" = [\"ZV00\"] }\n";
    std::ofstream(root_ / "proj/plain/pyproject.toml") << "[project]\nname = \"plain\"\n";
    // The unclosed table header makes parsing fail.
    std::ofstream(root_ / "bad/pyproject.toml") << "[tool.zorvik\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Joins the rule codes with single spaces, for example "ZV010 ZV011 ZV012"; an empty list gives
  // "".
  static auto codes(const std::vector<const Rule*>& rules) -> std::string {
    std::string out;
    for (const Rule* rule : rules) {
      out += out.empty() ? "" : " ";
      out += rule->code;
    }
    return out;
  }

  fs::path root_;
};

TEST_F(PolicyCacheTest, OneConfigurationFileIsOnePolicyForEveryDirectoryItGoverns) {
  const CheckArguments arguments;
  PolicyCache cache(arguments);
  // The search from proj/a/b walks up past two directories that have no configuration to proj.
  auto deep = cache.for_directory(root_ / "proj/a/b");
  ASSERT_TRUE(deep.has_value()) << deep.error().message;
  EXPECT_EQ((*deep)->config().directory, root_ / "proj");

  // The file is not read again: not for an ancestor already searched, nor for a sibling
  // whose search meets one, nor for another spelling of a directory already seen.
  std::ofstream(root_ / "proj/pyproject.toml") << "not = [toml\n";
  for (const fs::path& directory : {root_ / "proj", root_ / "proj/tests", root_ / "proj/plain",
                                    root_ / "proj/a/./b/", root_ / "proj/a/b"}) {
    auto policy = cache.for_directory(directory);
    ASSERT_TRUE(policy.has_value()) << directory << ": " << policy.error().message;
    EXPECT_EQ(*policy, *deep) << directory;
  }

  // A fresh cache reads the file anew, with discover_config's message.
  PolicyCache fresh(arguments);
  auto failed = fresh.for_directory(root_ / "proj/a");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, discover_config(root_ / "proj/a").error().message);
}

TEST_F(PolicyCacheTest, FailuresAreNotRemembered) {
  const CheckArguments arguments;
  PolicyCache cache(arguments);
  // Both attempts read and fail again; a remembered failure would not be read from the file a
  // second time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = cache.for_directory(root_ / "bad");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("Failed to parse " +
                                                   (root_ / "bad/pyproject.toml").string()))
        << failed.error().message;
  }
}

TEST_F(PolicyCacheTest, RulesForAFileAreTheEnabledLessItsExemptions) {
  CheckArguments arguments;
  // The command-line ignore of ZV002 applies on top of the configuration.
  arguments.ignore = std::vector<std::string>{"ZV002"};
  PolicyCache cache(arguments);
  auto policy = cache.for_directory(root_ / "proj");
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  ASSERT_TRUE((*policy)->consults_file_path());
  std::vector<const Rule*> rules;
  ASSERT_TRUE((*policy)->rules_for_file((root_ / "proj/tests/t.py").string(), rules));
  EXPECT_EQ(codes(rules), "ZV010 ZV011 ZV012");
  ASSERT_TRUE((*policy)->rules_for_file((root_ / "proj/a/m.py").string(), rules));
  EXPECT_EQ(codes(rules), "ZV001 ZV003 ZV004 ZV005 ZV006 ZV007 ZV008 ZV009 ZV010 ZV011 ZV012");

  // Without per-file ignores no path is consulted, so any text will do.
  EXPECT_FALSE(cache.empty_default().consults_file_path());
  ASSERT_TRUE(cache.empty_default().rules_for_file("", rules));
  EXPECT_EQ(codes(rules), "");
}

// adopt accepts a configuration whose directory does not exist. The failure to resolve that
// directory shows up only when rules_for_file first needs it to match the per-file ignore.
TEST_F(PolicyCacheTest, ConfigurationDirectoryIsResolvedWhenFirstNeeded) {
  CheckArguments arguments;
  PolicyCache cache(arguments);
  LoadedConfig config;
  config.directory = root_ / "gone";
  config.raw.lint.select = {"ALL"};
  auto entry = compile_per_file_ignore(config.directory, "x.py", {"ZV012"});
  ASSERT_TRUE(entry.has_value());
  config.per_file_ignores.push_back(std::move(*entry));
  DirectoryPolicy& policy = cache.adopt(std::move(config));
  std::vector<const Rule*> rules;
  auto failed = policy.rules_for_file((root_ / "x.py").string(), rules);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "Failed to resolve configuration directory " +
                                        (root_ / "gone").string() + ": No such file or directory");
}

}  // namespace
}  // namespace zorvik
