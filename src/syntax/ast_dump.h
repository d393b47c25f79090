// The syntax tree as the oracle JSON of the conformance tests: one object per node, fields
// in CPython's `_fields` order, `_range` as byte offsets. A developer and test tool only.
#pragma once

#include <string>
#include <string_view>

#include "syntax/parser.h"

namespace zorvik::syntax {

/// Appends the module's tree as one JSON value (no newline) to `out`. Deep trees are fine:
/// the writer runs on a large private stack.
void append_ast_json(std::string& out, const ParseResult& parse, std::string_view source);

/// Appends `text` as a JSON string; lone surrogates (WTF-8) become \u escapes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zorvik::syntax
