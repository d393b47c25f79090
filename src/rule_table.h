// The fixed table of the twelve rules, in the order they are selected, run and listed, and
// the contract of a rule's check entry.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "finding.h"
#include "syntax/fwd.h"

namespace zorvik {

/// Check entry of kind 0: the displayed path's bytes and the module's top-level statements.
using PathCheckEntry = void (*)(std::vector<Diagnostic>& out, std::string_view path,
                                syntax::StmtList body);
/// Check entry of kind 1: the source text and the module's top-level statements.
using SourceCheckEntry = void (*)(std::vector<Diagnostic>& out, std::string_view source,
                                  syntax::StmtList body);
/// Check entry of kind 2: the source text and the whole parse result (tokens included).
using ParseCheckEntry = void (*)(std::vector<Diagnostic>& out, std::string_view source,
                                 const syntax::ParseResult& parse);

/// One record of the rule table. Exactly one entry pointer matches `kind`; a rule whose
/// module has not been written yet has a null entry and reports nothing.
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

/// All twelve rules in table order.
auto rule_table() -> std::span<const Rule>;

/// The rule whose code equals `code` exactly, or null.
auto find_rule_by_code(std::string_view code) -> const Rule*;

/// The rule whose kebab-case name equals `name` exactly, or null.
auto find_rule_by_name(std::string_view name) -> const Rule*;

}  // namespace zorvik
