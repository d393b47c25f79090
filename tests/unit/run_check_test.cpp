#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli.h"
#include "lib.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// A caller that passes no paths gets what the command line's default "." gives, both for the
// file list and for the root configuration (which is settled from the first path).
TEST(RunCheck, NoPathsMeansTheCurrentDirectory) {
  const fs::path previous = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "zorvik-run-check-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = fs::canonical(pattern);
  std::ofstream(dir / "pyproject.toml") << "[tool.zorvik.lint]\nselect = [\"ZV004\"]\n";
  std::ofstream(dir / "a.py") << "limit = 1\nLIMIT = 2\n";
  fs::current_path(dir);

  const auto run = [](CheckArguments arguments) {
    arguments.output_format = OutputFormat::concise;
    testing::internal::CaptureStdout();
    auto status = run_check(arguments);
    std::string out = testing::internal::GetCapturedStdout();
    return std::pair(status.value_or(-1), out);
  };
  const auto [status, out] = run(CheckArguments{});
  CheckArguments dot;
  dot.paths = {"."};
  const auto [dot_status, dot_out] = run(dot);
  fs::current_path(previous);
  fs::remove_all(dir);

  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("a.py:2:1: ZV004"), std::string::npos) << out;
  EXPECT_EQ(status, dot_status);
  EXPECT_EQ(out, dot_out);
}

}  // namespace
}  // namespace zorvik
