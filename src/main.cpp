// The process entry: parse the command line, run, and turn a failure into the banner.
#include <unistd.h>

#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "cli/cli.h"
#include "lib.h"
#include "support/output.h"
#include "support/terminal_text.h"

namespace {

// Standard error is written for the reader's information only: if it is gone or full, there
// is nobody left to tell, and the exit status still says what happened.
void write_stderr(std::string_view text) { (void)zorvik::write_all(STDERR_FILENO, text); }

// The banner is written by length, so a message holding a NUL is shown whole. Its message
// carries file names, configuration keys and values, and patterns, all chosen by whoever
// wrote the files: it is escaped wherever it goes, since a CI runner reads workflow commands
// from standard error as well and a line break would let such text start one.
auto fail_with(const std::string& message) -> int {
  std::string banner = "zorvik failed\n  Cause: ";
  zorvik::append_terminal_safe(banner, message);
  banner.push_back('\n');
  write_stderr(banner);
  return 2;
}

auto run_main(int argc, char** argv) -> int {
  const zorvik::ParsedCommandLine parsed = zorvik::parse_command_line(argc, argv);
  if (!parsed.arguments) {
    write_stderr(parsed.standard_error);
    // Help and version are the output asked for: a closed reader is as good as success,
    // but a device that refuses them is a failure like any other failed write.
    if (auto written = zorvik::write_stdout(parsed.standard_output); !written) {
      return fail_with(written.error().message);
    }
    return parsed.exit_status;
  }
  const zorvik::Result<int> status = zorvik::run(*parsed.arguments);
  if (!status) {
    return fail_with(status.error().message);
  }
  return *status;
}

}  // namespace

auto main(int argc, char** argv) -> int {
  // A reader that went away shows up as EPIPE on the write, which each writer handles,
  // instead of a signal that would end the process with nothing said.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run_main(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail_with("Out of memory");
  } catch (const std::exception& error) {
    return fail_with(error.what());
  }
}
