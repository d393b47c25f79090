// The process entry: parse the command line, run, and turn a failure into the banner.
#include <cstdio>

#include "cli.h"
#include "lib.h"
#include "support/terminal_text.h"

auto main(int argc, char** argv) -> int {
  const zorvik::ParsedCommandLine parsed = zorvik::parse_command_line(argc, argv);
  if (!parsed.arguments) {
    return parsed.exit_status;
  }
  const zorvik::Result<int> status = zorvik::run(*parsed.arguments);
  if (!status) {
    std::fprintf(stderr, "zorvik failed\n  Cause: %s\n",
                 zorvik::for_terminal(2, status.error().message).c_str());
    return 2;
  }
  return *status;
}
