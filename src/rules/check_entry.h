// The contract of a rule's check entry: what a rule module may read and where it reports.
#pragma once

#include <string_view>
#include <vector>

#include "findings/finding.h"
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

}  // namespace zorvik
