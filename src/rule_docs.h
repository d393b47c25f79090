// The Markdown documentation of every rule, printed by the `rule` command.
#pragma once

#include <string_view>

namespace zorvik::docs {

// Each constant holds only the Markdown heading line of its rule, the kebab-case rule name
// followed by the code in parentheses and a closing line break. The table in rule_table.cpp stores
// each one in the entry with the same code.
inline constexpr std::string_view kZV001 = "# explicit-non-public-input-conventions (ZV001)\n";
inline constexpr std::string_view kZV002 = "# required-non-public-inputs (ZV002)\n";
inline constexpr std::string_view kZV003 = "# package-dunder-all (ZV003)\n";
inline constexpr std::string_view kZV004 = "# final-constants (ZV004)\n";
inline constexpr std::string_view kZV005 = "# explicit-public-input-conventions (ZV005)\n";
inline constexpr std::string_view kZV006 = "# no-non-public-docstrings (ZV006)\n";
inline constexpr std::string_view kZV007 = "# no-subsumed-comments (ZV007)\n";
inline constexpr std::string_view kZV008 = "# no-exception-swallowing-tests (ZV008)\n";
inline constexpr std::string_view kZV009 = "# no-guarded-tails (ZV009)\n";
inline constexpr std::string_view kZV010 = "# positive-branch-conditions (ZV010)\n";
inline constexpr std::string_view kZV011 = "# no-single-consumer-module-bindings (ZV011)\n";
// Every name in these headings matches the name field of the same code's table entry, so renaming
// a rule means changing both places.
inline constexpr std::string_view kZV012 = "# explicit-instance-data (ZV012)\n";

}  // namespace zorvik::docs
