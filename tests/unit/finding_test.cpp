#include "finding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace zorvik {
namespace {

TEST(FindingOrder, PathsCompareByComponents) {
  // Each pair is strictly ordered: the first path sorts before the second.
  const std::vector<std::pair<const char*, const char*>> before = {
      {"a/b.py", "a-b/c.py"}, {"/z.py", "a.py"},    {"./x.py", "x.py"},
      {"./x.py", "../x.py"},  {"../x.py", "a.py"},  {"a.py", "a.py/b"},
      {"/", "./a"},           {"a/B.py", "a/a.py"}, {"a/\xc3\xa9.py", "a/\xff.py"},
  };
  for (const auto& [a, b] : before) {
    EXPECT_LT(compare_paths_by_components(a, b), 0) << a << " vs " << b;
    EXPECT_GT(compare_paths_by_components(b, a), 0) << b << " vs " << a;
  }
  // Separator runs, trailing separators and inner "." make no difference.
  const std::vector<std::pair<const char*, const char*>> equal = {
      {"a//b.py", "a/b.py"}, {"a/./b.py", "a/b.py"}, {"a/b/", "a/b"}, {".//a", "./a"}};
  for (const auto& [a, b] : equal) {
    EXPECT_EQ(compare_paths_by_components(a, b), 0) << a << " vs " << b;
  }
}

TEST(FindingOrder, RowThenColumnThenProductionOrder) {
  auto make = [](const char* path, std::uint32_t row, std::uint32_t col, const char* code) {
    Finding f;
    f.path = path;
    f.location = {row, col};
    f.end_location = {row + 5, 1};
    f.code = code;
    return f;
  };
  std::vector<Finding> findings = {make("b.py", 1, 1, "ZV001"), make("a.py", 2, 1, "ZV001"),
                                   make("a.py", 1, 9, "ZV001"), make("a.py", 1, 3, "ZV005"),
                                   make("a.py", 1, 3, "ZV001")};
  std::stable_sort(findings.begin(), findings.end(), finding_order);
  std::vector<std::string> got;
  for (const Finding& f : findings) {
    got.push_back(f.path.string() + ":" + std::to_string(f.location.row) + ":" +
                  std::to_string(f.location.column) + ":" + f.code);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a.py:1:3:ZV005", "a.py:1:3:ZV001", "a.py:1:9:ZV001",
                                           "a.py:2:1:ZV001", "b.py:1:1:ZV001"}));
}

TEST(FindingOrder, SortFindingsAgreesWithAStableSortUnderFindingOrder) {
  // Paths that differ as text but not by components ("a//b.py", "a/b.py"), a path that comes
  // back after another, and ties on row and column that only production order breaks.
  const std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>> produced = {
      {"a//b.py", 2, 1}, {"a//b.py", 1, 4}, {"b.py", 1, 1},    {"a-b/c.py", 1, 1},
      {"a/b.py", 1, 4},  {"a/b.py", 1, 1},  {"/abs.py", 9, 9}, {"./b.py", 3, 3},
      {"b.py", 1, 1},    {"a//b.py", 1, 4}, {"a/b.py/", 1, 4}, {"../up.py", 1, 1}};
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < produced.size(); ++i) {
    const auto& [path, row, column] = produced[i];
    Finding f;
    f.path = path;
    f.location = {row, column};
    f.message = std::to_string(i);
    findings.push_back(std::move(f));
  }
  std::vector<Finding> expected = findings;
  std::stable_sort(expected.begin(), expected.end(), finding_order);
  sort_findings(findings);
  std::vector<std::string> got;
  std::vector<std::string> want;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    got.push_back(findings[i].message);
    want.push_back(expected[i].message);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(want.front(), "6");  // the absolute path first
}

}  // namespace
}  // namespace zorvik
