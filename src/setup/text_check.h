// One text checked as if a file held it: what `check --stdin-filename PATH` does for its one
// source, for callers that hold texts of their own (the language server's open documents).
#pragma once

#include <filesystem>
#include <string_view>

#include "findings/finding.h"
#include "setup/check_arguments.h"
#include "support/run_error.h"

namespace zorvik {

/// Analyses `text` (valid UTF-8, at most `max_source_length` bytes) as the content of the file
/// at `path`, which need not exist: its configuration comes from `arguments` (`--config`,
/// `--isolated`) or is discovered upwards from the directory of `path`, its rules are those
/// selected for it less its per-file ignores, and suppression comments apply. Returns its
/// findings in finding order; a configuration that cannot be read or an invalid selector is
/// a failure.
auto check_text(const CheckArguments& arguments, const std::filesystem::path& path,
                std::string_view text) -> Result<FindingList>;

}  // namespace zorvik
