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

// signatures_and_docstrings.cpp
void check_explicit_non_public_input_conventions(std::vector<Diagnostic>& out,
                                                 std::string_view path, syntax::StmtList body);
void check_required_non_public_inputs(std::vector<Diagnostic>& out, std::string_view path,
                                      syntax::StmtList body);
void check_explicit_public_input_conventions(std::vector<Diagnostic>& out, std::string_view path,
                                             syntax::StmtList body);
void check_no_non_public_docstrings(std::vector<Diagnostic>& out, std::string_view path,
                                    syntax::StmtList body);

void check_package_dunder_all(std::vector<Diagnostic>& out, std::string_view path,
                              syntax::StmtList body);
void check_final_constants(std::vector<Diagnostic>& out, std::string_view path,
                           syntax::StmtList body);
void check_no_subsumed_comments(std::vector<Diagnostic>& out, std::string_view source,
                                const syntax::ParseResult& parse);
void check_no_exception_swallowing_tests(std::vector<Diagnostic>& out, std::string_view path,
                                         syntax::StmtList body);
void check_no_guarded_tails(std::vector<Diagnostic>& out, std::string_view source,
                            syntax::StmtList body);
void check_positive_branch_conditions(std::vector<Diagnostic>& out, std::string_view path,
                                      syntax::StmtList body);
void check_no_single_consumer_module_bindings(std::vector<Diagnostic>& out, std::string_view path,
                                              syntax::StmtList body);
void check_explicit_instance_data(std::vector<Diagnostic>& out, std::string_view path,
                                  syntax::StmtList body);

}  // namespace zorvik::rules
