#include "pipeline/rule_table.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace zorvik {
namespace {

// The three kinds must stay three types: were two of them alike, an entry could sit in the
// other's slot and silently report nothing.
static_assert(!std::is_same_v<PathCheck, SourceCheck>);
static_assert(!std::is_convertible_v<SourceCheckEntry, PathCheckEntry>);
static_assert(!std::is_convertible_v<PathCheckEntry, SourceCheckEntry>);
static_assert(!std::is_convertible_v<ParseCheckEntry, PathCheckEntry>);

void path_entry(std::vector<Diagnostic>&, std::string_view, syntax::StmtList) {}
void source_entry(std::vector<Diagnostic>&, SourceView, syntax::StmtList) {}
void parse_entry(std::vector<Diagnostic>&, std::string_view, const syntax::ParseResult&) {}

TEST(RuleTable, KindAndSlotFollowFromTheEntryType) {
  constexpr Rule path = make_rule(path_entry, "ZV001", "a", "", "");
  constexpr Rule source = make_rule(source_entry, "ZV002", "b", "", "");
  constexpr Rule parse = make_rule(parse_entry, "ZV003", "c", "", "");
  EXPECT_EQ(path.kind, 0);
  EXPECT_EQ(path.path_entry, &path_entry);
  EXPECT_EQ(source.kind, 1);
  EXPECT_EQ(source.source_entry, &source_entry);
  EXPECT_EQ(parse.kind, 2);
  EXPECT_EQ(parse.parse_entry, &parse_entry);
}

// Codes ascend from ZV001 without gaps, every row has exactly the entry its kind names, and
// both lookups find every row.
TEST(RuleTable, EveryRowIsCompleteAndFindable) {
  ASSERT_EQ(rule_table().size(), 12U);
  for (std::size_t i = 0; i < rule_table().size(); ++i) {
    const Rule& rule = rule_table()[i];
    const std::string number = std::to_string(i + 1);
    const std::string expected = "ZV" + std::string(3 - number.size(), '0') + number;
    EXPECT_EQ(rule.code, expected);
    const int entries = (rule.path_entry != nullptr) + (rule.source_entry != nullptr) +
                        (rule.parse_entry != nullptr);
    EXPECT_EQ(entries, 1) << rule.code;
    const bool in_its_slot = (rule.kind == 0 && rule.path_entry != nullptr) ||
                             (rule.kind == 1 && rule.source_entry != nullptr) ||
                             (rule.kind == 2 && rule.parse_entry != nullptr);
    EXPECT_TRUE(in_its_slot) << rule.code;
    EXPECT_FALSE(rule.name.empty() || rule.summary.empty()) << rule.code;
    EXPECT_EQ(find_rule_by_code(rule.code), &rule);
    EXPECT_EQ(find_rule_by_name(rule.name), &rule);
  }
  EXPECT_EQ(find_rule_by_code("zv001"), nullptr);
  EXPECT_EQ(find_rule_by_name("ZV001"), nullptr);
  EXPECT_EQ(rule_table()[6].kind, 2);  // ZV007 reads the tokens
  EXPECT_EQ(rule_table()[8].kind, 1);  // ZV009 reads the text
}

}  // namespace
}  // namespace zorvik
