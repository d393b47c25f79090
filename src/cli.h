// The command line: its plain records and the parser that fills them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik {

enum class OutputFormat { full, concise, json, github };
enum class RuleOutputFormat { text, json };

struct CheckArguments {
  std::vector<std::filesystem::path> paths;
  std::optional<std::vector<std::string>> select;
  std::optional<std::vector<std::string>> ignore;
  std::optional<OutputFormat> output_format;
  std::optional<std::filesystem::path> config;
  bool isolated = false;
};

struct RuleArguments {
  std::optional<std::string> rule;
  bool all = false;
  RuleOutputFormat output_format = RuleOutputFormat::text;
};

struct Arguments {
  std::variant<CheckArguments, RuleArguments> command;
};

/// Either parsed arguments, or the exit status the parser decided on after printing help,
/// the version or a usage error itself.
struct ParsedCommandLine {
  std::optional<Arguments> arguments;
  int exit_status = 0;
};

/// Parses the process's argument list (argv[0] is the program path). Help and version go
/// to standard output (status 0); usage errors and the bare invocation go to standard
/// error (status 2).
auto parse_command_line(int argc, const char* const* argv) -> ParsedCommandLine;

/// The spelled name of an output format, as accepted on the command line.
auto output_format_name(OutputFormat format) -> const char*;

/// The output format whose spelled name is exactly `name`.
auto parse_output_format(std::string_view name) -> std::optional<OutputFormat>;

}  // namespace zorvik
