/*
 * Builds a CLI11 parser with the check, rule and help subcommands, runs it over argv, and turns
 * what it collected into a CheckArguments or RuleArguments record. Every option writes into one
 * Raw record, and after parsing each option's count() decides whether the matching optional field
 * is set. Help, version, a bare invocation and parse errors print their own text here and return
 * no arguments with status 0 or 2.
 */
#include "cli.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace zorvik {
namespace {

constexpr const char* kAbout = "An opinionated deterministic maintainability linter for Python";
constexpr const char* kVersion = "zorvik " ZORVIK_VERSION;

// Targets the parser writes into; paths starts as "." so that `check` without PATHS checks the
// current directory.
struct Raw {
  std::vector<std::string> paths{"."};
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  std::string output_format;
  std::string config;
  bool isolated = false;
  std::string rule;
  bool all = false;
  std::string rule_output_format = "text";
  std::string help_topic;
};

// Each occurrence of a selector option takes exactly one value, split at commas; repeated
// occurrences accumulate in order.
auto add_selector_option(CLI::App& app, const std::string& flag, std::vector<std::string>& into,
                         const std::string& help) -> CLI::Option* {
  // With delimiter(',') and TakeAll, `--select A,B --select C` yields A, B, C;
  // allow_extra_args(false) stops `--select A B` from taking B, which the parser then treats as
  // positional.
  return app.add_option(flag, into, help)
      ->option_text("RULE_CODE")
      ->type_name("RULE_CODE")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("Rule selection");
}

// Puts the help text of the rule-selection options on the line below the option, where a
// long description stays readable in a narrow terminal.
class Formatter : public CLI::Formatter {
 public:
  auto make_option(const CLI::Option* opt, bool is_positional) const -> std::string override {
    // Only the Rule selection group is laid out differently: its description starts on its own
    // line, indented ten spaces.
    if (opt->get_group() != "Rule selection") {
      return CLI::Formatter::make_option(opt, is_positional);
    }
    return "  " + make_option_name(opt, is_positional) + make_option_opts(opt) + "\n          " +
           make_option_desc(opt) + "\n";
  }
};

}  // namespace

auto output_format_name(OutputFormat format) -> const char* {
  switch (format) {
    case OutputFormat::full:
      return "full";
    case OutputFormat::concise:
      return "concise";
    case OutputFormat::json:
      return "json";
    case OutputFormat::github:
      return "github";
  }
  return "full";
}

auto parse_output_format(std::string_view name) -> std::optional<OutputFormat> {
  // Exact, case-sensitive match against each spelled name in turn: "json" gives json, "JSON" gives
  // nullopt.
  for (OutputFormat f :
       {OutputFormat::full, OutputFormat::concise, OutputFormat::json, OutputFormat::github}) {
    if (name == output_format_name(f)) {
      return f;
    }
  }
  return std::nullopt;
}

auto parse_command_line(int argc, const char* const* argv) -> ParsedCommandLine {
  CLI::App app{kAbout, "zorvik"};
  app.set_version_flag("-V,--version", kVersion);
  // Exactly one subcommand must be given, so after a successful parse one of check, rule or help
  // has parsed.
  app.require_subcommand(1);
  auto formatter = std::make_shared<Formatter>();
  formatter->column_width(40);
  app.formatter(formatter);

  Raw raw;
  CLI::App* check = app.add_subcommand("check", "Run Zorvik on the given files or directories");
  check->add_option("PATHS", raw.paths, "List of files or directories to check")
      ->type_name("")
      ->expected(1, -1)
      ->capture_default_str();
  CLI::Option* select = add_selector_option(
      *check, "--select", raw.select,
      "Comma-separated list of rule codes to enable, or ALL to enable all rules");
  CLI::Option* ignore = add_selector_option(*check, "--ignore", raw.ignore,
                                            "Comma-separated list of rule codes to disable");
  CLI::Option* output_format =
      check->add_option("--output-format", raw.output_format,
                        "Output serialization format for findings")
          ->type_name("OUTPUT_FORMAT")
          ->check(CLI::IsMember({"full", "concise", "json", "github"}))
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  CLI::Option* config =
      check->add_option("--config", raw.config, "Path to a pyproject.toml configuration file")
          ->type_name("PYPROJECT_TOML")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
          ->group("Global options");
  CLI::Option* isolated = check->add_flag("--isolated", raw.isolated, "Ignore all configuration files")
                              ->group("Global options");
  config->excludes(isolated);

  CLI::App* rule = app.add_subcommand("rule", "Explain a rule");
  CLI::Option_group* selector = rule->add_option_group("selector");
  CLI::Option* rule_name =
      selector->add_option("RULE", raw.rule, "Rule code or name to explain")->type_name("RULE");
  CLI::Option* all = selector->add_flag("--all", raw.all, "Explain every rule");
  // The selector group demands exactly one of RULE and --all; giving neither or both fails
  // parsing.
  selector->require_option(1);
  rule->add_option("--output-format", raw.rule_output_format,
                   "Output serialization format for rule docs")
      ->type_name("OUTPUT_FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();

  CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", raw.help_topic, "The subcommand whose help to print");

  // Only the program name: the full help goes to standard error with status 2, as for a usage
  // error.
  if (argc <= 1) {
    std::cerr << app.help();
    return {std::nullopt, 2};
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests are "errors" with status 0 that CLI11 prints to stdout.
    const int status = app.exit(e);
    // app.exit prints the message and returns its status; help and version give 0, and every other
    // failure is reported as 2.
    return {std::nullopt, status == 0 ? 0 : 2};
  }

  if (help->parsed()) {
    if (raw.help_topic.empty()) {
      std::cout << app.help();
      return {std::nullopt, 0};
    }
    CLI::App* topic = nullptr;
    // Exact name match against the three subcommands; any other word is refused below.
    for (CLI::App* sub : {check, rule, help}) {
      if (sub->get_name() == raw.help_topic) {
        topic = sub;
      }
    }
    if (topic == nullptr) {
      std::cerr << "error: unrecognized subcommand '" << raw.help_topic << "'\n";
      return {std::nullopt, 2};
    }
    std::cout << topic->help("zorvik");
    return {std::nullopt, 0};
  }

  Arguments arguments;
  if (check->parsed()) {
    CheckArguments args;
    for (const std::string& p : raw.paths) {
      args.paths.emplace_back(p);
    }
    // Checking count() keeps args.select nullopt unless --select appeared.
    if (select->count() > 0) {
      args.select = raw.select;
    }
    if (ignore->count() > 0) {
      args.ignore = raw.ignore;
    }
    if (output_format->count() > 0) {
      args.output_format = parse_output_format(raw.output_format);
    }
    if (config->count() > 0) {
      args.config = std::filesystem::path(raw.config);
    }
    args.isolated = raw.isolated;
    arguments.command = std::move(args);
  } else {
    RuleArguments args;
    if (rule_name->count() > 0) {
      args.rule = raw.rule;
    }
    args.all = all->count() > 0;
    // Any value other than "json" means text; IsMember has already limited it to those two.
    args.output_format =
        raw.rule_output_format == "json" ? RuleOutputFormat::json : RuleOutputFormat::text;
    arguments.command = std::move(args);
  }
  return {std::move(arguments), 0};
}

}  // namespace zorvik
