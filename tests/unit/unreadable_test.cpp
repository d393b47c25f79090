// Files and directories the user may not read end the run with the operating system's reason,
// except an ignore file inside the walked tree, which is passed over.
// Permissions do not bind the superuser, so a root test run repeats these tests as an
// unprivileged user (tests/unprivileged.sh); here they skip themselves under root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "lib.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

struct UnreadableCase {
  const char* what;
  std::vector<const char*> files;  // created below the working directory, each with "x = 1\n"
  const char* locked;              // made unreadable (and, for a directory, unsearchable)
  bool isolated;
  std::vector<const char*> paths;
  const char* error;  // "{dir}" stands for the case's directory; null: the run goes on
};

TEST(Unreadable, FilesAndDirectories) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  const UnreadableCase cases[] = {
      {"a file named on the command line",
       {"a.py"},
       "a.py",
       true,
       {"a.py"},
       "Failed to read a.py: Permission denied"},
      {"a file found by the walk",
       {"ok.py", "sub/a.py"},
       "sub/a.py",
       true,
       {"."},
       "Failed to read ./sub/a.py: Permission denied"},
      {"the configuration file that governs the file",
       {"a.py", "pyproject.toml"},
       "pyproject.toml",
       false,
       {"a.py"},
       "Failed to read {dir}/pyproject.toml: Permission denied"},
      {"an ignore file above the walked directory",
       {"sub/a.py", ".ignore"},
       ".ignore",
       true,
       {"sub"},
       "Failed to read ignore file {dir}/.ignore: Permission denied"},
      // Inside the walked tree it is passed over, as git passes over an unreadable .gitignore.
      {"an ignore file inside the walked directory",
       {"sub/a.py", "sub/.ignore"},
       "sub/.ignore",
       true,
       {"sub"},
       nullptr},
  };
  const fs::path previous = fs::current_path();
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pattern = (fs::temp_directory_path() / "zorvik-unreadable-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = fs::canonical(pattern);
    fs::current_path(dir);
    for (const char* file : c.files) {
      if (fs::path(file).has_parent_path()) {
        fs::create_directories(fs::path(file).parent_path());
      }
      std::ofstream(file) << "x = 1\n";
    }
    fs::permissions(c.locked, fs::perms::none);

    CheckArguments arguments;
    arguments.isolated = c.isolated;
    arguments.select = std::vector<std::string>{"ALL"};
    for (const char* path : c.paths) {
      arguments.paths.emplace_back(path);
    }
    testing::internal::CaptureStdout();
    const auto status = run_check(arguments);
    const std::string out = testing::internal::GetCapturedStdout();

    fs::permissions(c.locked, fs::perms::owner_all);
    fs::current_path(previous);
    fs::remove_all(dir);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.has_value());
      continue;
    }
    ASSERT_FALSE(status.has_value());
    std::string expected = c.error;
    if (const auto at = expected.find("{dir}"); at != std::string::npos) {
      expected.replace(at, 5, dir.string());
    }
    EXPECT_EQ(status.error().message, expected);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace zorvik
