// The run driver: `run` dispatches a parsed command; `run_check` carries out `check` from
// its arguments to an exit status, one strictly sequential step after another.
#pragma once

#include "setup/check_arguments.h"
#include "support/run_error.h"

namespace zorvik {

/// Carries out the parsed command; returns the exit status or the run's failure.
auto run(const Arguments& arguments) -> Result<int>;

/// Carries out `check`.
auto run_check(const CheckArguments& arguments) -> Result<int>;

}  // namespace zorvik
