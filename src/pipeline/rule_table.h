// The fixed table of the rules, in the order they are selected, run and listed.
#pragma once

#include <span>
#include <string_view>

#include "rules/check_entry.h"

namespace zorvik {

/// One record of the rule table.
struct Rule {
  CheckEntry check;
  std::string_view code;
  std::string_view name;
  std::string_view summary;
  std::string_view explanation;
};

/// Every rule, in table order.
auto rule_table() -> std::span<const Rule>;

/// The rule whose code equals `code` exactly, or null.
auto find_rule_by_code(std::string_view code) -> const Rule*;

/// The rule whose kebab-case name equals `name` exactly, or null.
auto find_rule_by_name(std::string_view name) -> const Rule*;

}  // namespace zorvik
