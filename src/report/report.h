// Printing findings in the output formats, and the documentation of the rules.
//
// Every printer hands its output to one checked write loop on standard output, so a short
// write is an error and not silence, and a reader that closes the pipe early ends the output
// quietly. Findings are rendered and written in bounded chunks; the rest is rendered whole.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "pipeline/rule_table.h"
#include "setup/check_arguments.h"
#include "support/run_error.h"

namespace zorvik {

/// How a report meant for people is dressed. Both are off for pipes and files unless asked
/// for, so programs reading the output get the same bytes wherever it goes.
struct ReportStyle {
  /// Control characters other than tab in paths, messages and source lines are shown as
  /// escapes (see support/terminal_text.h): a terminal would obey them.
  bool escape_controls = false;
  /// `full`, `concise` and the statistics table colour the path, position, code and carets.
  bool color = false;
};

/// The style for output written to `fd` (the caller passes `never` for a report file unless
/// colour was asked for with `always`): colour under `always`, none under `never`; under
/// `automatic` none when NO_COLOR is set and not empty, else colour when FORCE_COLOR is set
/// and neither empty nor "0" nor "false", else colour when `fd` is a terminal whose TERM is
/// set and not "dumb". Controls are escaped when `fd` is a terminal or colour is on.
auto report_style(int fd, ColorMode mode) -> ReportStyle;

/// What the formats for CI services tell besides the findings.
struct RunFacts {
  /// The rules enabled for at least one file, in table order: the `sarif` log describes
  /// them even when they found nothing.
  std::vector<const Rule*> enabled_rules;
  /// The files checked, in run order: `junit` has a test case for each, passed or failed.
  /// When empty, the files that have findings stand in.
  std::span<const std::filesystem::path> checked_files;
};

/// Where and how a report is written.
struct ReportTarget {
  int fd = 1;  // standard output
  ReportStyle style;
  RunFacts facts;
};

/// Adds the rules of `enabled` (pointers into the rule table) that `into` lacks, keeping
/// table order.
void add_enabled_rules(std::vector<const Rule*>& into, std::span<const Rule* const> enabled);

/// Whether `format` reads the findings' source lines (an excerpt, or a fingerprint).
auto format_uses_source_lines(OutputFormat format) -> bool;

/// Renders `findings` in `format` dressed in `style`.
auto render_report(const FindingList& findings, OutputFormat format, ReportStyle style,
                   const RunFacts& facts = {}) -> std::string;

/// Renders `findings` (already ordered) in `format`, summary line included where the format
/// has one. Example (concise, one finding):
///   src/pkg/util.py:3:13: ZV001 Input `data` must be positional-only or keyword-only
///   Found 1 finding.
/// With `for_terminal`, `full` and `concise` show control characters other than tab in
/// paths, messages and source lines as escapes (see support/terminal_text.h); `print_findings`
/// asks for that when standard output is a terminal.
auto render_findings(const FindingList& findings, OutputFormat format, bool for_terminal = false)
    -> std::string;

/// `render_findings` of a list holding copies of `findings`.
auto render_findings(std::span<const Finding> findings, OutputFormat format,
                     bool for_terminal = false) -> std::string;

/// Writes the rendering of `findings` to `target`, a bounded chunk at a time. Returns
/// true when the reader closed the output before everything was written; fails with
/// "Failed to write output: <system message>" on any other write error, after which nothing
/// more is written.
auto print_findings(const FindingList& findings, OutputFormat format, const ReportTarget& target)
    -> Result<bool>;

/// The path the `json` and `github` formats show: the canonical path when the file system
/// can produce it, else the path itself when absolute, else the current directory joined
/// with it, else the path unchanged; as text, with bytes that are not UTF-8 shown as U+FFFD.
auto absolute_display_path(const std::filesystem::path& path) -> std::string;

/// The kebab-case rule name for a rule code, and "invalid-syntax" for any other code.
auto rule_name_for_code(std::string_view code) -> std::string_view;

/// Renders the documentation the `rule` command prints: one rule named by code or by name,
/// or every rule when `arguments.rule` is absent; Markdown or JSON. Fails with the
/// unknown-rule message when the argument names no rule.
auto render_rule_docs(const RuleArguments& arguments) -> Result<std::string>;

/// Writes `render_rule_docs(arguments)` to standard output. A reader that closes the output
/// early is success; other write errors fail as for `print_findings`.
auto explain_rules(const RuleArguments& arguments) -> Result<void>;

/// How many findings carry one code: a rule's, or "invalid-syntax".
struct RuleCount {
  std::string code;
  std::string_view name;  // as `rule_name_for_code` gives it
  std::size_t count = 0;
};

/// The codes that have findings, most findings first, equal counts in code order.
auto count_findings_by_rule(const FindingList& findings) -> std::vector<RuleCount>;

/// Renders the statistics of `findings`. Under `json` an array of {"code", "name", "count"}
/// objects; otherwise one line per code (count right-aligned, code, name) and the summary
/// line, for example:
///   12 ZV004          final-constants
///    1 invalid-syntax invalid-syntax
///   Found 13 findings.
auto render_statistics(const FindingList& findings, OutputFormat format, ReportStyle style = {})
    -> std::string;

/// Writes `render_statistics` to `target`; the result is that of `print_findings`.
auto print_statistics(const FindingList& findings, OutputFormat format, const ReportTarget& target)
    -> Result<bool>;

/// Renders the files a run would check (displayed paths, in run order): one per line, or a
/// JSON array of strings under `json`. A line break in a name is escaped, so that each line
/// is one name; for a terminal every control character is.
auto render_file_list(std::span<const std::filesystem::path> files, OutputFormat format,
                      bool for_terminal = false) -> std::string;

/// Writes `render_file_list` to `target`; the result is that of `print_findings`.
auto print_file_list(std::span<const std::filesystem::path> files, OutputFormat format,
                     const ReportTarget& target) -> Result<bool>;

}  // namespace zorvik
