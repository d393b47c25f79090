/*
 * Builds the rule table at compile time from the rows of rules/rules.def, checks at build time
 * that every code is `ZV` plus three digits and that codes strictly ascend, and looks rules up by
 * a linear scan over the table.
 */
#include "pipeline/rule_table.h"

#include <algorithm>
#include <array>

#include "pipeline/rule_docs.h"
#include "rules/rules.h"

namespace zorvik {
namespace {

constexpr std::array kRules = {
#define ZORVIK_RULE(code, name, entry, summary) \
  Rule{&rules::entry, #code, name, summary, docs::k##code},
#include "rules/rules.def"
};

constexpr auto well_formed_code(std::string_view code) -> bool {
  return code.size() == 5 && code.starts_with("ZV") &&
         std::ranges::all_of(code.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

// Lookups and listings rely on the order; a row out of place must not build.
static_assert(std::ranges::all_of(kRules, [](const Rule& r) { return well_formed_code(r.code); }));
// greater_equal finds the first pair whose left code is not below the right one, so a repeated
// code such as ZV002, ZV002 fails the build as well as a swapped pair.
static_assert(std::ranges::adjacent_find(kRules, std::ranges::greater_equal{}, &Rule::code) ==
              kRules.end());

}  // namespace

auto rule_table() -> std::span<const Rule> { return kRules; }

auto find_rule_by_code(std::string_view code) -> const Rule* {
  for (const Rule& rule : kRules) {
    if (rule.code == code) {
      return &rule;
    }
  }
  return nullptr;
}

auto find_rule_by_name(std::string_view name) -> const Rule* {
  for (const Rule& rule : kRules) {
    if (rule.name == name) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace zorvik
