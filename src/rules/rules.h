// Check entries of the rule modules. The rule table is the only caller.
#pragma once

#include <string_view>
#include <vector>

#include "finding.h"
#include "syntax/fwd.h"

namespace zorvik::rules {

// Kind 0 entries receive the displayed path and the module's top-level statements.
// Kind 1 entries receive the source text and the top-level statements.
// Kind 2 entries receive the source text and the whole parse result.

void check_final_constants(std::vector<Diagnostic>& out, std::string_view path,
                           syntax::StmtList body);
void check_no_exception_swallowing_tests(std::vector<Diagnostic>& out, std::string_view path,
                                         syntax::StmtList body);
void check_no_guarded_tails(std::vector<Diagnostic>& out, std::string_view source,
                            syntax::StmtList body);
void check_positive_branch_conditions(std::vector<Diagnostic>& out, std::string_view path,
                                      syntax::StmtList body);

}  // namespace zorvik::rules
