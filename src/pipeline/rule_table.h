// The fixed table of the twelve rules, in the order they are selected, run and listed, and
// the contract of a rule's check entry.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules/check_entry.h"

namespace zorvik {

/// One record of the rule table. Exactly one entry pointer matches `kind`; rows are built by
/// `make_rule`, which takes the kind from the entry's type. (The pipeline still tolerates a
/// null entry, which reports nothing, for rows built by hand in tests.)
struct Rule {
  std::uint8_t kind;
  PathCheckEntry path_entry;
  SourceCheckEntry source_entry;
  ParseCheckEntry parse_entry;
  std::string_view code;
  std::string_view name;
  std::string_view summary;
  std::string_view explanation;
};

/// A table row whose kind and entry slot follow from the type of `entry`.
constexpr auto make_rule(PathCheckEntry entry, std::string_view code, std::string_view name,
                         std::string_view summary, std::string_view explanation) -> Rule {
  return {0, entry, nullptr, nullptr, code, name, summary, explanation};
}
constexpr auto make_rule(SourceCheckEntry entry, std::string_view code, std::string_view name,
                         std::string_view summary, std::string_view explanation) -> Rule {
  return {1, nullptr, entry, nullptr, code, name, summary, explanation};
}
constexpr auto make_rule(ParseCheckEntry entry, std::string_view code, std::string_view name,
                         std::string_view summary, std::string_view explanation) -> Rule {
  return {2, nullptr, nullptr, entry, code, name, summary, explanation};
}

/// All twelve rules in table order.
auto rule_table() -> std::span<const Rule>;

/// The rule whose code equals `code` exactly, or null.
auto find_rule_by_code(std::string_view code) -> const Rule*;

/// The rule whose kebab-case name equals `name` exactly, or null.
auto find_rule_by_name(std::string_view name) -> const Rule*;

}  // namespace zorvik
