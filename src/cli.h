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
  /// The source comes from standard input and is checked as if this file held it.
  std::optional<std::filesystem::path> stdin_filename;
  bool show_files = false;  // list the files the run would check, and stop there
  bool statistics = false;  // count findings per rule instead of printing them
  bool exit_zero = false;   // findings alone do not make the exit status 1
};

struct RuleArguments {
  std::optional<std::string> rule;
  bool all = false;
  RuleOutputFormat output_format = RuleOutputFormat::text;
};

struct Arguments {
  std::variant<CheckArguments, RuleArguments> command;
};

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

/// The spelled name of an output format, as accepted on the command line.
auto output_format_name(OutputFormat format) -> const char*;

/// The output format whose spelled name is exactly `name`.
auto parse_output_format(std::string_view name) -> std::optional<OutputFormat>;

}  // namespace zorvik
