// The analysis of one file: read, parse, run the enabled rules, apply suppression comments
// and turn diagnostics into findings with rows and columns.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "finding.h"
#include "rule_table.h"
#include "run_error.h"

namespace zorvik {

/// Analyses the file at its displayed `path` with the `rules` enabled for it (table order).
/// A syntax error is one "invalid-syntax" finding; an unreadable file is a failure.
auto analyse_file(const std::filesystem::path& path, std::span<const Rule* const> rules)
    -> Result<std::vector<Finding>>;

}  // namespace zorvik
