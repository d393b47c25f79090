// Writing a finished report to standard output: one buffer, one checked write loop.
#pragma once

#include <string_view>

#include "support/run_error.h"

namespace zorvik {

/// How a complete write ended when it did not fail.
enum class WriteOutcome {
  written,        // every byte was written
  reader_closed,  // the reading end went away (broken pipe); the rest was dropped
};

/// Writes all of `bytes` to `fd`, retrying short and interrupted writes. A closed reader
/// (EPIPE) is not an error: the write stops quietly with `reader_closed`. SIGPIPE is ignored
/// while writing so that the closed reader shows up as EPIPE instead of killing the process.
/// Any other failure is the RunError "Failed to write output: <system message>".
auto write_all(int fd, std::string_view bytes) -> Result<WriteOutcome>;

/// `write_all` on standard output.
auto write_stdout(std::string_view bytes) -> Result<WriteOutcome>;

}  // namespace zorvik
