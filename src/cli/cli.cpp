#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

#include "support/terminal_text.h"

namespace zorvik {
namespace {

constexpr const char* kAbout = "An opinionated deterministic maintainability linter for Python";
constexpr const char* kVersion = "zorvik " ZORVIK_VERSION;
constexpr const char* kRuleSelectorError = "Exactly 1 option from [RULE,--all] is required";
struct Raw {
  std::vector<std::string> paths{"."};
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  std::string output_format;
  std::string config;
  bool isolated = false;
  std::string stdin_filename;
  bool show_files = false;
  bool statistics = false;
  bool exit_zero = false;
  std::vector<std::string> extend_exclude;
  bool force_exclude = false;
  std::string baseline;
  std::string write_baseline;
  std::string output_file;
  std::string color = "auto";
  std::string rule;
  bool all = false;
  std::string rule_output_format = "text";
  std::string help_topic;
};

// Each occurrence of a selector option takes exactly one value, kept whole: the split at
// commas happens afterwards, where empty pieces survive to be refused. Repeated occurrences
// accumulate in order.
auto add_selector_option(CLI::App& app, const std::string& flag, std::vector<std::string>& into,
                         const std::string& help) -> CLI::Option* {
  return app.add_option(flag, into, help)
      ->option_text("RULE_CODE")
      ->type_name("RULE_CODE")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("Rule selection");
}

auto selectors_of(const std::vector<std::string>& values) -> std::vector<std::string> {
  std::vector<std::string> selectors;
  for (const std::string& value : values) {
    for (std::string& piece : split_selectors(value)) {
      selectors.push_back(std::move(piece));
    }
  }
  return selectors;
}

// The layout of every help page: one blank line between sections, the help text of the
// rule-selection options on the line below the option (a long description stays readable in
// a narrow terminal), no "Excludes:" notes in the option column, and a usage line of our own
// where the parser's would hide a required choice.
class Formatter : public CLI::Formatter {
 public:
  void set_usage(const CLI::App* app, std::string usage) {
    usage_app_ = app;
    usage_ = std::move(usage);
  }

  auto make_option(const CLI::Option* opt, bool is_positional) const -> std::string override {
    if (opt->get_group() != "Rule selection") {
      return CLI::Formatter::make_option(opt, is_positional);
    }
    return "  " + make_option_name(opt, is_positional) + make_option_opts(opt) + "\n          " +
           make_option_desc(opt) + "\n";
  }

  auto make_option_opts(const CLI::Option* opt) const -> std::string override {
    std::string text = CLI::Formatter::make_option_opts(opt);
    // The parser appends the exclusions last; a usage error names them when they matter.
    if (const std::size_t at = text.find(" Excludes:"); at != std::string::npos) {
      text.erase(at);
    }
    return text;
  }

  auto make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const
      -> std::string override {
    if (mode == CLI::AppFormatMode::Sub) {
      return make_expanded(app);
    }
    return make_description(app) + make_usage(app, std::move(name)) + make_positionals(app) +
           option_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
  }

  auto make_usage(const CLI::App* app, std::string name) const -> std::string override {
    if (app == usage_app_) {
      return get_label("Usage") + ": " + name + " " + usage_ + "\n";
    }
    return CLI::Formatter::make_usage(app, std::move(name));
  }

 private:
  auto option_groups(const CLI::App* app, CLI::AppFormatMode mode) const -> std::string {
    std::string out;
    for (const std::string& group : app->get_groups()) {
      const auto options = app->get_options([&](const CLI::Option* opt) {
        return opt->get_group() == group && opt->nonpositional() &&
               (mode != CLI::AppFormatMode::Sub || app->get_help_ptr() != opt);
      });
      if (!group.empty() && !options.empty()) {
        out += make_group(group, false, options);
      }
    }
    return out;
  }

  const CLI::App* usage_app_ = nullptr;
  std::string usage_;
};

// Usage errors repeat words from the command line, which a script may have taken from file
// names: shown raw, a line break or escape sequence in one could forge lines for a CI log
// reader or drive the terminal. They are shown escaped wherever standard error goes.
auto escaped(std::string_view text) -> std::string {
  std::string out;
  append_terminal_safe(out, text);
  return out;
}

// A usage error in the parser's own layout.
auto usage_error(const std::string& message) -> ParsedCommandLine {
  ParsedCommandLine result;
  result.exit_status = 2;
  result.standard_error = escaped(message) + "\nRun with --help for more information.\n";
  return result;
}

auto starts_like_option(const std::string& word) -> bool {
  return word.size() > 1 && word.front() == '-';
}

}  // namespace

auto split_selectors(std::string_view value) -> std::vector<std::string> {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t comma = value.find(',');
    pieces.emplace_back(value.substr(0, comma));
    if (comma == std::string_view::npos) {
      return pieces;
    }
    value.remove_prefix(comma + 1);
  }
}

auto parse_command_line(int argc, const char* const* argv) -> ParsedCommandLine {
  CLI::App app{kAbout, "zorvik"};
  app.set_version_flag("-V,--version", kVersion);
  app.require_subcommand(1);
  auto formatter = std::make_shared<Formatter>();
  formatter->column_width(40);
  app.formatter(formatter);

  Raw raw;
  CLI::App* check = app.add_subcommand("check", "Run Zorvik on the given files or directories");
  CLI::Option* paths =
      check->add_option("PATHS", raw.paths, "List of files or directories to check")
          ->type_name("")
          ->expected(1, -1)
          ->capture_default_str();
  CLI::Option* select = add_selector_option(
      *check, "--select", raw.select,
      "Comma-separated list of rule codes to enable, or ALL to enable all rules");
  CLI::Option* ignore = add_selector_option(*check, "--ignore", raw.ignore,
                                            "Comma-separated list of rule codes to disable");
  CLI::Option* output_format = check
                                   ->add_option("--output-format", raw.output_format,
                                                "Output serialization format for findings")
                                   ->type_name("OUTPUT_FORMAT")
                                   ->check(CLI::IsMember(output_format_names()))
                                   ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  CLI::Option* stdin_filename =
      check
          ->add_option("--stdin-filename", raw.stdin_filename,
                       "Check standard input as if it were the file at PATH")
          ->type_name("PATH")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  CLI::Option* show_files = check->add_flag("--show-files", raw.show_files,
                                            "List the files that would be checked, then exit");
  CLI::Option* statistics = check->add_flag("--statistics", raw.statistics,
                                            "Count the findings per rule instead of printing them");
  CLI::Option* exit_zero = check->add_flag("--exit-zero", raw.exit_zero,
                                           "Exit with status 0 even when there are findings");
  check
      ->add_option("--extend-exclude", raw.extend_exclude,
                   "Comma-separated list of .gitignore-style patterns of paths to exclude")
      ->type_name("PATTERNS")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("File selection");
  CLI::Option* force_exclude = check
                                   ->add_flag("--force-exclude", raw.force_exclude,
                                              "Exclude named files and --stdin-filename too")
                                   ->group("File selection");
  CLI::Option* baseline =
      check->add_option("--baseline", raw.baseline, "Report only findings not recorded in FILE")
          ->type_name("FILE")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
          ->group("Baseline");
  CLI::Option* write_baseline =
      check
          ->add_option("--write-baseline", raw.write_baseline,
                       "Record the run's findings in FILE instead of printing them")
          ->type_name("FILE")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
          ->group("Baseline");
  baseline->excludes(write_baseline);
  CLI::Option* output_file =
      check
          ->add_option("--output-file", raw.output_file,
                       "Write the findings to PATH instead of standard output")
          ->type_name("PATH")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  check
      ->add_option("--color", raw.color,
                   "When to colour the output: auto (on a terminal), always, never")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->capture_default_str();
  CLI::Option* config =
      check->add_option("--config", raw.config, "Path to a pyproject.toml configuration file")
          ->type_name("PYPROJECT_TOML")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
          ->group("Global options");
  CLI::Option* isolated =
      check->add_flag("--isolated", raw.isolated, "Ignore all configuration files")
          ->group("Global options");
  config->excludes(isolated);

  // RULE and --all are one required choice. The parser's option groups would check it
  // before they notice an unknown option, and print the group as an empty section, so the
  // choice is checked below, after everything else the parser refuses.
  CLI::App* rule = app.add_subcommand("rule", "Explain a rule");
  CLI::Option* rule_name =
      rule->add_option("RULE", raw.rule, "Rule code or name to explain")->type_name("");
  CLI::Option* all = rule->add_flag("--all", raw.all, "Explain every rule");
  rule->add_option("--output-format", raw.rule_output_format,
                   "Output serialization format for rule docs")
      ->type_name("OUTPUT_FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  formatter->set_usage(rule, "[OPTIONS] (RULE | --all)");

  CLI::App* server = app.add_subcommand(
      "server", "Run a language server on standard input and output for editors");

  CLI::App* help =
      app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", raw.help_topic, "The subcommand whose help to print");

  ParsedCommandLine result;
  if (argc <= 1) {
    result.standard_error = app.help();
    result.exit_status = 2;
    return result;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      // Help and version requests are "errors" with status 0.
      std::ostringstream out;
      std::ostringstream err;
      app.exit(e, out, err);
      result.standard_output = out.str();
      return result;
    }
    // Words the parser could not place explain the failure better than what it tripped over
    // later: `zorvik chek` is a misspelt command, not a missing one.
    if (const auto stray = app.remaining(); !stray.empty() && !starts_like_option(stray[0])) {
      return usage_error("Unrecognised command `" + stray[0] +
                         "` (the commands are check, rule, server and help)");
    }
    if (const auto stray = app.remaining(true); !stray.empty()) {
      return usage_error(CLI::ExtrasError(stray).what());
    }
    // The parser's own words for this ("At Most 1 required but received 2") do not say
    // that the option was repeated.
    for (const CLI::App* sub : {check, rule}) {
      for (const CLI::Option* option : sub->get_options()) {
        if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw &&
            option->count() > 1) {
          return usage_error(option->get_name() + " was given " + std::to_string(option->count()) +
                             " times; give it once");
        }
      }
    }
    std::ostringstream out;
    std::ostringstream err;
    app.exit(e, out, err);
    result.exit_status = 2;
    // The parser's message comes first; the lines it adds after it are its own.
    std::string text = err.str();
    if (const std::string_view what = e.what(); text.starts_with(what)) {
      text = escaped(what) + text.substr(what.size());
    }
    result.standard_error = std::move(text);
    return result;
  }

  if (help->parsed()) {
    if (raw.help_topic.empty()) {
      result.standard_output = app.help();
      return result;
    }
    CLI::App* topic = nullptr;
    for (CLI::App* sub : {check, rule, server, help}) {
      if (sub->get_name() == raw.help_topic) {
        topic = sub;
      }
    }
    if (topic == nullptr) {
      result.exit_status = 2;
      result.standard_error = "error: unrecognized subcommand '" + escaped(raw.help_topic) + "'\n";
      return result;
    }
    result.standard_output = topic->help("zorvik");
    return result;
  }

  Arguments arguments;
  if (check->parsed()) {
    CheckArguments args;
    if (stdin_filename->count() > 0) {
      // A lone "-" spells standard input too; anything else would be a second source.
      std::vector<std::string> others;
      if (paths->count() > 0) {
        for (const std::string& p : raw.paths) {
          if (p != "-") {
            others.push_back(p);
          }
        }
      }
      // An empty name has no directory to find a configuration from and nothing to report.
      if (raw.stdin_filename.empty()) {
        return usage_error("--stdin-filename: PATH must not be empty");
      }
      if (!others.empty()) {
        return usage_error("--stdin-filename excludes other paths: " +
                           CLI::detail::join(others, " "));
      }
      args.stdin_filename = std::filesystem::path(raw.stdin_filename);
      args.paths.emplace_back(raw.stdin_filename);
    } else {
      for (const std::string& p : raw.paths) {
        args.paths.emplace_back(p);
      }
    }
    if (select->count() > 0) {
      args.select = selectors_of(raw.select);
    }
    if (ignore->count() > 0) {
      args.ignore = selectors_of(raw.ignore);
    }
    if (output_format->count() > 0) {
      args.output_format = parse_output_format(raw.output_format);
    }
    if (config->count() > 0) {
      args.config = std::filesystem::path(raw.config);
    }
    args.isolated = raw.isolated;
    args.show_files = show_files->count() > 0;
    args.statistics = statistics->count() > 0;
    args.exit_zero = exit_zero->count() > 0;
    for (const std::string& value : raw.extend_exclude) {
      std::size_t from = 0;
      while (from <= value.size()) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        if (comma > from) {
          args.extend_exclude.push_back(value.substr(from, comma - from));
        }
        from = comma + 1;
      }
    }
    args.force_exclude = force_exclude->count() > 0;
    if (baseline->count() > 0) {
      if (raw.baseline.empty()) {
        return usage_error("--baseline: FILE must not be empty");
      }
      args.baseline = std::filesystem::path(raw.baseline);
    }
    if (write_baseline->count() > 0) {
      if (raw.write_baseline.empty()) {
        return usage_error("--write-baseline: FILE must not be empty");
      }
      args.write_baseline = std::filesystem::path(raw.write_baseline);
    }
    if (output_file->count() > 0) {
      // An empty name would only fail later, after the whole run, with a vaguer message.
      if (raw.output_file.empty()) {
        return usage_error("--output-file: PATH must not be empty");
      }
      args.output_file = std::filesystem::path(raw.output_file);
    }
    args.color = raw.color == "always"  ? ColorMode::always
                 : raw.color == "never" ? ColorMode::never
                                        : ColorMode::automatic;
    arguments.command = std::move(args);
  } else if (server->parsed()) {
    arguments.command = ServerArguments{};
  } else {
    const int chosen =
        static_cast<int>(rule_name->count() > 0) + static_cast<int>(all->count() > 0);
    if (chosen == 0) {
      return usage_error(kRuleSelectorError);
    }
    if (chosen > 1) {
      return usage_error(std::string(kRuleSelectorError) + " and " + std::to_string(chosen) +
                         " were given");
    }
    RuleArguments args;
    if (rule_name->count() > 0) {
      args.rule = raw.rule;
    }
    args.all = all->count() > 0;
    args.output_format =
        raw.rule_output_format == "json" ? RuleOutputFormat::json : RuleOutputFormat::text;
    arguments.command = std::move(args);
  }
  result.arguments = std::move(arguments);
  return result;
}

}  // namespace zorvik
