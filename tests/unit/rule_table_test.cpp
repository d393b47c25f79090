#include "pipeline/rule_table.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zorvik
