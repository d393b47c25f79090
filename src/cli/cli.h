// The command line: its plain records and the parser that fills them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/check_arguments.h"

namespace zorvik {

/// Either parsed arguments, or the exit status the parser decided on together with the text
/// it wants printed: help and version for standard output (status 0), usage errors and the
/// bare invocation's help for standard error (status 2).
struct ParsedCommandLine {
  std::optional<Arguments> arguments;
  int exit_status = 0;
  std::string standard_output;
  std::string standard_error;
};

/// Parses the process's argument list (argv[0] is the program path). Prints nothing: the
/// caller writes the texts, so that it can tell a closed reader from a failing device.
auto parse_command_line(int argc, const char* const* argv) -> ParsedCommandLine;

/// Splits one value of a selector option at ",", keeping empty pieces ("ZV001," gives
/// "ZV001" and ""), so that validation refuses them instead of letting them vanish.
auto split_selectors(std::string_view value) -> std::vector<std::string>;

}  // namespace zorvik
