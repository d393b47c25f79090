// Printing findings in the four output formats.
#pragma once

#include <span>

#include "cli.h"
#include "finding.h"
#include "run_error.h"

namespace zorvik {

/// Writes `findings` (already ordered) to standard output in `format`, followed by the
/// summary line. Returns true when the reader closed standard output early.
auto print_findings(std::span<const Finding> findings, OutputFormat format) -> Result<bool>;

/// Prints the documentation of one rule or of every rule, for the `rule` command.
auto explain_rules(const RuleArguments& arguments) -> Result<void>;

}  // namespace zorvik
