// What a run of `check` or `rule` was asked to do: plain records that the command line fills
// and that configuration, the run and the output read, so none of them depends on the parser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik {

enum class OutputFormat { full, concise, json, github, sarif, gitlab, junit };
/// When `full`, `concise` and the statistics table are coloured.
enum class ColorMode { automatic, always, never };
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
  /// Exclusion patterns of the command line, relative to the current directory.
  std::vector<std::string> extend_exclude;
  /// Exclusions apply to named files and to the standard-input name too.
  bool force_exclude = false;
  /// The baseline of every file, in place of the configurations' "baseline".
  std::optional<std::filesystem::path> baseline;
  /// Write the run's findings to this baseline file instead of printing them.
  std::optional<std::filesystem::path> write_baseline;
  /// The report goes to this file (replaced whole when the run succeeds) instead of
  /// standard output.
  std::optional<std::filesystem::path> output_file;
  ColorMode color = ColorMode::automatic;
};

struct RuleArguments {
  std::optional<std::string> rule;
  bool all = false;
  RuleOutputFormat output_format = RuleOutputFormat::text;
};

/// `server` takes no options: each document is checked as `check --stdin-filename` would.
struct ServerArguments {};

struct Arguments {
  std::variant<CheckArguments, RuleArguments, ServerArguments> command;
};

/// The spelled name of an output format, as accepted on the command line.
auto output_format_name(OutputFormat format) -> const char*;

/// The output format whose spelled name is exactly `name`.
auto parse_output_format(std::string_view name) -> std::optional<OutputFormat>;

/// The spelled names of the output formats, in the order help texts and errors list them.
auto output_format_names() -> std::vector<std::string>;

}  // namespace zorvik
