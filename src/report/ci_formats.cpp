/*
 * Renders a finding list in three formats read by CI services: a SARIF log, a GitLab Code Quality
 * array and a JUnit XML report. Each renderer appends to the sink's string and calls `spill` after
 * every result or test case, returning at once when it answers false. `CiPaths` decides once per
 * file index whether a file is named relative to the current directory or absolutely, and keeps
 * the answer. SARIF and GitLab feed one `FingerprintSequence` each in finding order, so a
 * fingerprint depends on the findings before it. JUnit instead groups findings by the path as
 * displayed.
 */
#include "report/ci_formats.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "findings/fingerprint.h"
#include "report/report.h"
#include "support/json_writer.h"
#include "support/uri.h"
#include "support/utf8.h"
#include "support/xml_text.h"

namespace zorvik {
namespace {

// The key under `originalUriBaseIds`; relative result URIs name it as their `uriBaseId`, so a
// reader resolves them against the directory recorded there.
constexpr std::string_view kSrcRoot = "%SRCROOT%";
// The rule id given to every finding whose code is not in the rule table.
constexpr std::string_view kSyntaxCode = "invalid-syntax";

// How the CI formats name a file: relative to the current directory when it lies inside it
// (CI services resolve such paths against the checkout), absolute otherwise. Decided on the
// path as written, without resolving links, so a path shows up as the user named it.
class CiPaths {
 public:
  // One slot per file index, filled on first use by `name`, so each file's path is worked out at
  // most once.
  explicit CiPaths(const FindingList& findings) : findings_(&findings) {
    set_current();
    names_.resize(findings.file_count());
  }

 private:
  // Only `text_of` uses this: with no list, `findings_` stays null and `names_` empty, so only
  // `work_out` may be called.
  CiPaths() { set_current(); }
  void set_current() {
    // When the current directory cannot be read, `current_` stays empty and `work_out` falls back
    // to the path as written.
    std::error_code error;
    current_ = std::filesystem::current_path(error);
    if (error) {
      current_.clear();
    }
  }

 public:
  // A default `Name` has an empty path, so `known` is what tells a filled slot from an unfilled
  // one.
  struct Name {
    std::string path;  // as bytes, for URIs
    bool relative = false;
    bool known = false;
  };

  // `file` must be below the list's file count, the size `names_` was given.
  auto name(std::uint32_t file) -> const Name& {
    Name& name = names_[file];
    if (!name.known) {
      name = work_out(std::filesystem::path(findings_->path(file)));
    }
    return name;
  }

  /// The name as text (bytes that are not UTF-8 as U+FFFD).
  auto text(std::uint32_t file) -> std::string { return to_valid_utf8(name(file).path); }

  /// The name of a path as text, without the list: for paths of files with no findings.
  static auto text_of(std::string_view path) -> std::string {
    CiPaths none;
    return to_valid_utf8(none.work_out(std::filesystem::path(path)).path);
  }

  [[nodiscard]] auto current() const -> const std::filesystem::path& { return current_; }

 private:
  // Example: with `current_` "/home/u/proj", "src/a.py" becomes relative "src/a.py", while
  // "../x.py" normalises to "/home/u/x.py", whose relative form begins with "..", so the absolute
  // path is kept. `lexically_relative` gives an empty path when no relative path exists.
  auto work_out(const std::filesystem::path& path) const -> Name {
    if (current_.empty()) {
      return {path.lexically_normal().native(), path.is_relative(), true};
    }
    const std::filesystem::path absolute = (current_ / path).lexically_normal();
    const std::filesystem::path relative = absolute.lexically_relative(current_);
    if (relative.empty() || *relative.begin() == "..") {
      return {absolute.native(), false, true};
    }
    return {relative.native(), true, true};
  }

  const FindingList* findings_ = nullptr;
  std::filesystem::path current_;
  std::vector<Name> names_;
};

// Any code the rule table does not know counts as a syntax error, here and in the SARIF rule
// lookup.
auto is_syntax_error(std::string_view code) -> bool { return find_rule_by_code(code) == nullptr; }

// ---- SARIF ----

struct SarifRule {
  std::string_view id;
  std::string_view name;
  std::string_view summary;
  std::string_view explanation;
  bool error = false;
};

constexpr std::string_view kSyntaxSummary = "The file must be valid Python";
constexpr std::string_view kSyntaxHelp =
    "# invalid-syntax\n\nThe file does not parse as Python, so no rule could look at it. The "
    "finding marks where parsing stopped; fix the syntax and check again.\n";

// Marks rules by their offset in the table, so each `enabled` pointer must point into
// `rule_table()`. Descriptors come out in table order whatever the order of `enabled`, each once
// even if it is both enabled and found.
auto sarif_rules(const FindingList& findings, std::span<const Rule* const> enabled)
    -> std::vector<SarifRule> {
  const std::span<const Rule> table = rule_table();
  std::vector<bool> listed(table.size());
  for (const Rule* rule : enabled) {
    listed[static_cast<std::size_t>(rule - table.data())] = true;
  }
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (const Rule* rule = find_rule_by_code(findings.code(findings.record(i).code))) {
      listed[static_cast<std::size_t>(rule - table.data())] = true;
    }
  }
  std::vector<SarifRule> rules;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (listed[i]) {
      rules.push_back({table[i].code, table[i].name, table[i].summary, table[i].explanation});
    }
  }
  // Always added, last and with `error` set, so every finding has a descriptor: codes outside the
  // table fall to this one.
  rules.push_back({kSyntaxCode, kSyntaxCode, kSyntaxSummary, kSyntaxHelp, true});
  return rules;
}

void text_object(JsonWriter& json, std::string_view key, std::string_view text) {
  json.key(key);
  json.begin_object();
  json.key("text");
  json.string(text);
  json.end_object();
}

void append_sarif_rule(JsonWriter& json, const SarifRule& rule) {
  json.begin_object();
  json.key("id");
  json.string(rule.id);
  // A name equal to the id says nothing more, and SARIF readers are told to expect it absent.
  if (rule.name != rule.id) {
    json.key("name");
    json.string(rule.name);
  }
  text_object(json, "shortDescription", rule.summary);
  // The same explanation serves as both the plain and the markdown help.
  json.key("help");
  json.begin_object();
  json.key("text");
  json.string(rule.explanation);
  json.key("markdown");
  json.string(rule.explanation);
  json.end_object();
  json.key("defaultConfiguration");
  json.begin_object();
  json.key("level");
  json.string(rule.error ? "error" : "warning");
  json.end_object();
  json.end_object();
}

}  // namespace

void render_sarif(const FindingList& findings, std::span<const Rule* const> enabled_rules,
                  ReportSink& sink) {
  CiPaths paths(findings);
  const std::vector<SarifRule> rules = sarif_rules(findings, enabled_rules);
  JsonWriter json(sink.out);
  json.begin_object();
  json.key("$schema");
  json.string("https://json.schemastore.org/sarif-2.1.0.json");
  json.key("version");
  json.string("2.1.0");
  json.key("runs");
  json.begin_array();
  json.begin_object();
  json.key("tool");
  json.begin_object();
  json.key("driver");
  json.begin_object();
  json.key("name");
  json.string("Zorvik");
  json.key("version");
  json.string(ZORVIK_VERSION);
  json.key("rules");
  json.begin_array();
  for (const SarifRule& rule : rules) {
    append_sarif_rule(json, rule);
  }
  json.end_array();
  json.end_object();
  json.end_object();
  // A trailing "/" is added so that relative URIs resolve inside the directory: "/home/u/proj" is
  // recorded as the file URI of "/home/u/proj/".
  if (!paths.current().empty()) {
    std::string base = paths.current().native();
    if (base.empty() || base.back() != '/') {
      base.push_back('/');
    }
    json.key("originalUriBaseIds");
    json.begin_object();
    json.key(kSrcRoot);
    json.begin_object();
    json.key("uri");
    json.string(file_uri(base));
    json.end_object();
    json.end_object();
  }
  json.key("columnKind");
  json.string("unicodeCodePoints");
  json.key("results");
  json.begin_array();
  // One sequence for the whole run, fed in finding order, so equal inputs later in the list still
  // get distinct fingerprints.
  FingerprintSequence fingerprints;
  std::string uri;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding finding = findings[i];
    const std::uint32_t file = findings.record(i).file;
    // A known code matches its own descriptor before the last one, since only the syntax
    // descriptor has `error` set; an unknown code matches that last descriptor, so the result is
    // never `end()` and `ruleIndex` is its position.
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const SarifRule& each) {
      return each.id == finding.code || (each.error && is_syntax_error(finding.code));
    });
    const CiPaths::Name& name = paths.name(file);
    json.begin_object();
    json.key("ruleId");
    json.string(rule->id);
    json.key("ruleIndex");
    json.number(static_cast<std::uint64_t>(rule - rules.begin()));
    json.key("level");
    json.string(rule->error ? "error" : "warning");
    text_object(json, "message", finding.message);
    json.key("locations");
    json.begin_array();
    json.begin_object();
    json.key("physicalLocation");
    json.begin_object();
    json.key("artifactLocation");
    json.begin_object();
    json.key("uri");
    uri.clear();
    // Relative names are percent-encoded paths tied to `%SRCROOT%` when a current directory is
    // known; absolute names become `file` URIs.
    if (name.relative) {
      append_uri_path(uri, name.path);
      json.string(uri);
      if (!paths.current().empty()) {
        json.key("uriBaseId");
        json.string(kSrcRoot);
      }
    } else {
      json.string(file_uri(name.path));
    }
    json.end_object();
    json.key("region");
    json.begin_object();
    json.key("startLine");
    // Columns are counted in code points, as the run's `columnKind` states.
    json.number(finding.location.row);
    json.key("startColumn");
    json.number(finding.location.column);
    json.key("endLine");
    json.number(finding.end_location.row);
    json.key("endColumn");
    json.number(finding.end_location.column);
    json.end_object();
    json.end_object();
    json.end_object();
    json.end_array();
    json.key("partialFingerprints");
    json.begin_object();
    json.key("zorvik/v1");
    // The fingerprint takes the path as raw bytes, not the UTF-8 text shown elsewhere, so an
    // invalid byte still makes a distinct key.
    json.string(fingerprints.next(name.path, finding.code, finding.message, finding.source_line));
    json.end_object();
    json.end_object();
    // Handing over after each whole result keeps every flushed chunk a complete JSON prefix.
    if (!sink.spill()) {
      return;
    }
  }
  json.end_array();
  json.end_object();
  json.end_array();
  json.end_object();
  sink.out.push_back('\n');
}

// An array of issue objects in finding order, one per finding, with fingerprints from the same
// inputs as the SARIF ones.
void render_gitlab(const FindingList& findings, ReportSink& sink) {
  CiPaths paths(findings);
  FingerprintSequence fingerprints;
  JsonWriter json(sink.out);
  json.begin_array();
  std::string description;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding finding = findings[i];
    const std::uint32_t file = findings.record(i).file;
    json.begin_object();
    json.key("description");
    // The description reads "code message", e.g. "F401 `os` imported but unused".
    description.assign(finding.code);
    description.push_back(' ');
    description.append(finding.message);
    json.string(description);
    json.key("check_name");
    json.string(finding.code);
    json.key("fingerprint");
    json.string(fingerprints.next(paths.name(file).path, finding.code, finding.message,
                                  finding.source_line));
    json.key("severity");
    // Syntax errors are "critical", every rule finding "major".
    json.string(is_syntax_error(finding.code) ? "critical" : "major");
    json.key("location");
    json.begin_object();
    json.key("path");
    // The path is shown as valid UTF-8, while the fingerprint above used its raw bytes.
    json.string(paths.text(file));
    json.key("lines");
    json.begin_object();
    json.key("begin");
    json.number(finding.location.row);
    json.key("end");
    json.number(finding.end_location.row);
    json.end_object();
    json.end_object();
    json.end_object();
    if (!sink.spill()) {
      return;
    }
  }
  json.end_array();
  sink.out.push_back('\n');
}

namespace {

void append_count(std::string& out, std::string_view name, std::size_t value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  out.append(std::to_string(value));
  out.push_back('"');
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  append_xml_escaped(out, value, XmlContext::attribute);
  out.push_back('"');
}

}  // namespace

void render_junit(const FindingList& findings, std::span<const std::filesystem::path> checked_files,
                  ReportSink& sink) {
  // Each file's findings, in the order they are printed in, by the path as displayed.
  std::map<std::string_view, std::vector<std::uint32_t>> by_path;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    by_path[findings.path(findings.record(i).file)].push_back(static_cast<std::uint32_t>(i));
  }
  // The test cases: the checked files in run order, then any file with findings that was not
  // among them (none when the run names its files).
  std::vector<std::string_view> cases;
  std::set<std::string_view> listed;
  for (const std::filesystem::path& file : checked_files) {
    // A file named twice gives one test case; the views point into `checked_files`, which outlives
    // `cases`.
    if (listed.insert(file.native()).second) {
      cases.push_back(file.native());
    }
  }
  for (const auto& [path, indexes] : by_path) {
    if (listed.insert(path).second) {
      cases.push_back(path);
    }
  }
  // `tests` counts every case and `failures` the files with at least one finding; each finding is
  // a `<failure>` inside its file's case.
  const std::size_t files = cases.size();
  const std::size_t failing = by_path.size();

  std::string& out = sink.out;
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites");
  append_attribute(out, "name", "zorvik");
  append_count(out, "tests", files);
  append_count(out, "failures", failing);
  // No test case ends in an error or is skipped, so both counts are zero.
  append_count(out, "errors", 0);
  append_count(out, "skipped", 0);
  out.append(">\n  <testsuite");
  append_attribute(out, "name", "zorvik");
  append_count(out, "tests", files);
  append_count(out, "failures", failing);
  append_count(out, "errors", 0);
  append_count(out, "skipped", 0);
  out.append(">\n");
  std::string line;
  // Stands in for the finding list of a checked file without findings.
  static const std::vector<std::uint32_t> kNone;
  for (const std::string_view shown : cases) {
    // Worked out again for each case without the per-index cache, since a checked file may have no
    // finding and so no file index.
    const std::string path = CiPaths::text_of(shown);
    const auto found = by_path.find(shown);
    const std::vector<std::uint32_t>& failures = found == by_path.end() ? kNone : found->second;
    out.append("    <testcase");
    append_attribute(out, "name", path);
    append_attribute(out, "classname", "zorvik");
    append_attribute(out, "file", path);
    if (failures.empty()) {
      out.append("/>\n");
    } else {
      out.append(">\n");
      for (const std::uint32_t index : failures) {
        const Finding finding = findings[index];
        out.append("      <failure");
        append_attribute(out, "type", finding.code);
        append_attribute(out, "message", finding.message);
        out.push_back('>');
        // The concise line, as a reader of the log would see it.
        line.assign(path);
        line.push_back(':');
        line.append(std::to_string(finding.location.row));
        line.push_back(':');
        line.append(std::to_string(finding.location.column));
        line.append(": ");
        line.append(finding.code);
        line.push_back(' ');
        line.append(finding.message);
        append_xml_escaped(out, line, XmlContext::text);
        out.append("</failure>\n");
      }
      out.append("    </testcase>\n");
    }
    // Spilled after each whole test case, so a chunk never ends inside a `<testcase>` element.
    if (!sink.spill()) {
      return;
    }
  }
  // Reached only when every spill succeeded; closes the suite and the document.
  out.append("  </testsuite>\n</testsuites>\n");
}

}  // namespace zorvik
