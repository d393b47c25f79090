/*
 * Tests how rule selection is decided: how config and command-line select and ignore lists
 * combine, which selector strings are valid, which entry of a list matches most specifically, and
 * how per-file ignores trim a directory policy's rules. enabled_codes turns a case into
 * CheckArguments and a LoadedConfig and asks is_rule_enabled about each rule in table order, so
 * every expected answer reads as a space-separated list of codes.
 */
#include "setup/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "pipeline/rule_table.h"
#include "setup/config.h"
#include "setup/per_file_ignore.h"
#include "setup/policy.h"

namespace zorvik {
namespace {

using List = std::optional<std::vector<std::string>>;

// An empty optional in a CLI list means the flag was not passed.
struct SelectionCase {
  List config_select;
  List config_ignore;
  List cli_select;
  List cli_ignore;
  std::string enabled;  // the enabled codes, space-separated
};

auto enabled_codes(const SelectionCase& c) -> std::string {
  CheckArguments args;
  args.select = c.cli_select;
  args.ignore = c.cli_ignore;
  LoadedConfig config;
  // The config has no unset state here: a missing list becomes an empty vector.
  config.raw.lint.select = c.config_select.value_or(std::vector<std::string>{});
  config.raw.lint.ignore = c.config_ignore.value_or(std::vector<std::string>{});
  std::string out;
  for (const Rule& rule : rule_table()) {
    // An error fails the expectation, and value_or(false) then counts the rule as disabled.
    auto on = is_rule_enabled(args, config, rule.code);
    EXPECT_TRUE(on.has_value());
    if (on.value_or(false)) {
      out += out.empty() ? "" : " ";
      out += rule.code;
    }
  }
  return out;
}

// All twelve codes in table order; ValidSelectors pins the table at twelve rows.
const std::string kAll = "ZV001 ZV002 ZV003 ZV004 ZV005 ZV006 ZV007 ZV008 ZV009 ZV010 ZV011 ZV012";
const std::vector<std::string> kAny = {"ZV003"};

TEST(RuleSelection, ExamplesTable) {
  // The longer matching selector wins. With ALL selected and ZV00 ignored, ZV001 through ZV009 are
  // off, leaving ZV010 to ZV012. Config ZV001 beats ignore ZV00, and ZV00 in both lists leaves
  // nothing. Command-line select replaces the config's list, so config ignore ZV001 with CLI
  // select ZV001 enables it. CLI ignore ALL still empties config select ZV001, yet CLI select
  // ZV012 survives it. An ignore list alone enables nothing, and "Z" selects everything.
  const std::vector<SelectionCase> cases = {
      {{}, {}, {}, {}, ""},
      {{{"ALL"}}, {}, {}, {}, kAll},
      {{{"ALL"}}, {{"ZV00"}}, {}, {}, "ZV010 ZV011 ZV012"},
      {{{"ZV001"}}, {{"ZV00"}}, {}, {}, "ZV001"},
      {{{"ZV00"}}, {{"ZV00"}}, {}, {}, ""},
      {{{"ZV001"}}, {}, {}, {{"ALL"}}, ""},
      {{}, {{"ZV001"}}, {{"ZV001"}}, {}, "ZV001"},
      {{{"ALL"}}, {}, {{"ZV012"}}, {}, "ZV012"},
      {kAny,
       kAny,
       {{"ALL"}},
       {{"ZV012"}},
       "ZV001 ZV002 ZV003 ZV004 ZV005 ZV006 ZV007 ZV008 ZV009 ZV010 ZV011"},
      {kAny, kAny, {{"ZV012"}}, {{"ZV01"}}, "ZV012"},
      {kAny, kAny, {{"ZV012"}}, {{"ALL"}}, "ZV012"},
      {{{"ALL"}}, {{"ZV"}}, {}, {}, ""},
      {{}, {}, {}, {{"ZV001"}}, ""},
      {{{"Z"}}, {}, {}, {}, kAll},
  };
  // The case index in the message points at the failing row.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(enabled_codes(cases[i]), cases[i].enabled) << "case " << i;
  }
}

TEST(RuleSelection, ValidSelectors) {
  int valid = 0;
  for (const char* s : {"ALL", "Z", "ZV", "ZV0", "ZV00", "ZV01", "ZV001", "ZV012"}) {
    EXPECT_TRUE(is_valid_selector(s)) << s;
  }
  for (const Rule& rule : rule_table()) {
    valid += is_valid_selector(rule.code) ? 1 : 0;
  }
  EXPECT_EQ(valid, 12);
  // Selectors are case-sensitive, allow no padding, and must prefix a real code: "ZV1" skips the
  // zero padding, "ZV013" and "ZV02" match no row, and rule names are refused.
  for (const char* s : {"zv001", " ZV001", "ZV1", "ZV013", "ZV0010", "", "all", "ZV02",
                        "explicit-non-public-input-conventions"}) {
    EXPECT_FALSE(is_valid_selector(s)) << s;
  }
}

TEST(RuleSelection, ValidationNamesFirstBadEntry) {
  const std::vector<std::string> list = {"ZV001", "ZV1", ""};
  // Validation stops at the first bad entry, so the later empty string is never named.
  auto result = validate_selectors(list);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Unknown rule selector: ZV1");
  const std::vector<std::string> empty_entry = {""};
  EXPECT_EQ(validate_selectors(empty_entry).error().message, "Unknown rule selector: ");
}

TEST(RuleSelection, BestMatchSpecificity) {
  const std::vector<std::string> list = {"ZV", "ALL", "ZV00", "ZV01"};
  // The result is the length of the longest matching selector, and ALL counts as zero. ZV001
  // matches ZV (2), ALL (0) and ZV00 (4), giving 4. nullopt means nothing matched.
  EXPECT_EQ(best_match(list, "ZV001"), 4);
  EXPECT_EQ(best_match(list, "ZV012"), 4);
  EXPECT_EQ(best_match(std::vector<std::string>{"ALL"}, "ZV003"), 0);
  EXPECT_EQ(best_match(std::vector<std::string>{"ZV01"}, "ZV003"), std::nullopt);
}

// Per-file ignores take rules away after selection, but the rules still count as enabled: a
// file exempt from every selected rule must not set off the run's "no rules" warning.
TEST(RuleSelection, PolicyRulesForFileLessItsExemptions) {
  LoadedConfig config;
  config.directory = "/";
  // Exempts a.py under "/" from every ZV00 code.
  auto ignore = compile_per_file_ignore("/", "a.py", {"ZV00"});
  ASSERT_TRUE(ignore.has_value());
  config.per_file_ignores.push_back(std::move(*ignore));
  const auto run = [&](List select, const char* file) {
    CheckArguments args;
    args.select = std::move(select);
    DirectoryPolicy policy(args, config);
    // Prefilled to show that rules_for_file overwrites the vector.
    std::vector<const Rule*> rules = {&rule_table().front()};  // replaced, not appended to
    EXPECT_TRUE(policy.rules_for_file(file, rules).has_value());
    std::string codes = policy.enabled() != 0 ? "enabled:" : "none:";
    for (const Rule* rule : rules) {
      codes += ' ';
      codes += rule->code;
    }
    return codes;
  };
  // a.py loses ZV001 to its exemption; b.py keeps both.
  EXPECT_EQ(run({{"ZV001", "ZV011"}}, "/no-such-dir/a.py"), "enabled: ZV011");
  EXPECT_EQ(run({{"ZV001", "ZV011"}}, "/no-such-dir/b.py"), "enabled: ZV001 ZV011");
  // The exemption empties the list, yet ZV002 still counts as enabled.
  EXPECT_EQ(run({{"ZV002"}}, "/no-such-dir/a.py"), "enabled:");
  EXPECT_EQ(run(std::nullopt, "/no-such-dir/a.py"), "none:");
}

// The configuration's lists were validated when it was loaded; the single-code test still
// refuses lists that were not, and with --select does not read the configuration's.
TEST(RuleSelection, SingleCodeTestValidatesWhatItReads) {
  LoadedConfig config;
  config.raw.lint.select = {"ZV1"};
  CheckArguments args;
  // The config's invalid ZV1 surfaces as an error because nothing on the command line replaces it.
  auto on = is_rule_enabled(args, config, "ZV001");
  ASSERT_FALSE(on.has_value());
  EXPECT_EQ(on.error().message, "Unknown rule selector: ZV1");
  args.select = std::vector<std::string>{"ZV001"};
  EXPECT_EQ(is_rule_enabled(args, config, "ZV001"), true);
}

}  // namespace
}  // namespace zorvik
