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

/// The file's source text as read, for entries of kind 1. It has a type of its own so that
/// an entry reading the text and one reading the path have different types: neither can be
/// filed as the other.
struct SourceView {
  // Implicit on purpose: callers pass the text as it is.
  constexpr SourceView(std::string_view text_in) : text(text_in) {}  // NOLINT
  std::string_view text;
};

/// Check entry of kind 0: the displayed path's bytes and the module's top-level statements.
using PathCheck = void(std::vector<Diagnostic>& out, std::string_view path, syntax::StmtList body);
/// Check entry of kind 1: the source text and the module's top-level statements.
using SourceCheck = void(std::vector<Diagnostic>& out, SourceView source, syntax::StmtList body);
/// Check entry of kind 2: the source text and the whole parse result (tokens included).
using ParseCheck = void(std::vector<Diagnostic>& out, std::string_view source,
                        const syntax::ParseResult& parse);

using PathCheckEntry = PathCheck*;
using SourceCheckEntry = SourceCheck*;
using ParseCheckEntry = ParseCheck*;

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
