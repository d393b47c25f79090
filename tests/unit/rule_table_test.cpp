#include "pipeline/rule_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace zorvik {
namespace {

// Codes ascend from ZV001 without gaps, every row has an entry, a name and a summary, and
// both lookups find every row.
TEST(RuleTable, EveryRowIsCompleteAndFindable) {
  ASSERT_FALSE(rule_table().empty());
  for (std::size_t i = 0; i < rule_table().size(); ++i) {
    const Rule& rule = rule_table()[i];
    const std::string number = std::to_string(i + 1);
    const std::string expected = "ZV" + std::string(3 - number.size(), '0') + number;
    EXPECT_EQ(rule.code, expected);
    EXPECT_NE(rule.check, nullptr) << rule.code;
    EXPECT_FALSE(rule.name.empty() || rule.summary.empty()) << rule.code;
    EXPECT_EQ(find_rule_by_code(rule.code), &rule);
    EXPECT_EQ(find_rule_by_name(rule.name), &rule);
  }
  EXPECT_EQ(find_rule_by_code("zv001"), nullptr);
  EXPECT_EQ(find_rule_by_name("ZV001"), nullptr);
}

// The codes a case's ARGS line selects by name: `--select ZV001,ZV005` selects both.
auto selected_codes(const std::filesystem::path& case_file) -> std::set<std::string> {
  std::ifstream in(case_file);
  std::set<std::string> codes;
  for (std::string line; std::getline(in, line) && !line.starts_with("--- ");) {
    if (!line.starts_with("# ARGS:")) {
      continue;
    }
    std::istringstream words(line.substr(7));
    for (std::string word; words >> word;) {
      if (word == "--select" && words >> word) {
        std::istringstream list(word);
        for (std::string code; std::getline(list, code, ',');) {
          codes.insert(code);
        }
      }
    }
  }
  return codes;
}

// Every row of rules.def comes with its explanation and a folder of end-to-end cases, one
// of which selects the rule by its code (tools/new_rule writes all three).
TEST(RuleTable, EveryRowHasItsDocPageAndCaseFolder) {
  const std::filesystem::path root = ZORVIK_SOURCE_DIR;
  std::set<std::string> with_cases;
  for (const auto& folder :
       std::filesystem::directory_iterator(root / "tests" / "e2e" / "cases" / "rules")) {
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      if (file.path().extension() == ".case") {
        with_cases.merge(selected_codes(file.path()));
      }
    }
  }
  for (const Rule& rule : rule_table()) {
    const std::string code(rule.code);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "docs" / "rules" / (code + ".md")))
        << code << " has no docs/rules/" << code << ".md";
    EXPECT_TRUE(with_cases.contains(code))
        << code << " has no case under tests/e2e/cases/rules/ that selects it";
  }
}

}  // namespace
}  // namespace zorvik
