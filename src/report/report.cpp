#include "report/report.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <system_error>

#include "pipeline/rule_table.h"
#include "report/ci_formats.h"
#include "support/display_width.h"
#include "support/json_writer.h"
#include "support/long_path.h"
#include "support/output.h"
#include "support/terminal_text.h"

namespace zorvik {
namespace {

// The colours of the human-readable formats (ANSI select-graphic-rendition sequences): the
// path bold, the separators of the position cyan, codes and carets bold red, the gutter and
// its row numbers bold blue; messages and summary lines stay plain.
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kRed = "\x1b[1;31m";
constexpr std::string_view kBlue = "\x1b[1;34m";
constexpr std::string_view kReset = "\x1b[0m";

// Appends `text` in `colour` when colour is on, else as it is.
void append_coloured(std::string& out, bool color, std::string_view colour, std::string_view text) {
  if (color) {
    out.append(colour);
    out.append(text);
    out.append(kReset);
  } else {
    out.append(text);
  }
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Writes the decimal digits of `value` at `at` (room for ten is needed) and returns their end.
auto put_number(char* at, std::uint32_t value) -> char* {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 10);
  while (count > 0) {
    *at++ = digits[--count];
  }
  return at;
}

auto decimal_digits(std::uint64_t value) -> std::size_t {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Findings arrive sorted by path, so consecutive findings usually share one; remembering the
// last answer saves a conversion, and for absolute paths a canonicalisation (several system
// calls), per finding.
class DisplayPaths {
 public:
  explicit DisplayPaths(const FindingList& findings) : findings_(findings) {}
  auto relative(std::uint32_t file) -> const std::string& {
    if (file != relative_file_) {
      relative_file_ = file;
      relative_ = to_valid_utf8(findings_.path(file));
    }
    return relative_;
  }
  auto absolute(std::uint32_t file) -> const std::string& {
    if (file != absolute_file_) {
      absolute_file_ = file;
      absolute_ = absolute_display_path(std::filesystem::path(findings_.path(file)));
    }
    return absolute_;
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const FindingList& findings_;
  std::uint32_t relative_file_ = kNone;
  std::string relative_;
  std::uint32_t absolute_file_ = kNone;
  std::string absolute_;
};

// Text from the checked files and the file system, escaped when it goes to a terminal.
void append_text(std::string& out, std::string_view text, bool escape) {
  if (escape) {
    append_terminal_safe(out, text);
  } else {
    out.append(text);
  }
}

// "path:row:column: code message" in colour: each piece in its colour, escaped as asked.
void append_coloured_header(std::string& out, std::string_view path, const Finding& finding,
                            bool escape) {
  out.append(kBold);
  append_text(out, path, escape);
  out.append(kReset);
  out.append(kCyan).append(":").append(kReset);
  append_number(out, finding.location.row);
  out.append(kCyan).append(":").append(kReset);
  append_number(out, finding.location.column);
  out.append(kCyan).append(":").append(kReset);
  out.push_back(' ');
  out.append(kRed);
  append_text(out, finding.code, escape);
  out.append(kReset);
  out.push_back(' ');
  append_text(out, finding.message, escape);
}

// "path:row:column: code message" without the line feed, shared by `full` and `concise`.
void append_header(std::string& out, std::string_view path, const Finding& finding,
                   ReportStyle style) {
  const bool escape = style.escape_controls;
  if (style.color) {
    append_coloured_header(out, path, finding, escape);
    return;
  }
  append_text(out, path, escape);
  // ":row:column: " goes in with one append: an append per part cost more than the digits.
  char place[32];
  char* at = place;
  *at++ = ':';
  at = put_number(at, finding.location.row);
  *at++ = ':';
  at = put_number(at, finding.location.column);
  *at++ = ':';
  *at++ = ' ';
  out.append(place, at);
  append_text(out, finding.code, escape);
  out.push_back(' ');
  append_text(out, finding.message, escape);
}

void append_summary(std::string& out, std::size_t count) {
  if (count == 0) {
    out.append("All checks passed!\n");
    return;
  }
  out.append("Found ");
  append_number(out, count);
  out.append(count == 1 ? " finding.\n" : " findings.\n");
}

// Display widths of the excerpt before the flagged range (the indent) and of the flagged
// range on the start row (the carets, at least one).
struct MarkerWidths {
  std::size_t indent = 0;
  std::size_t carets = 0;
};

// Where the last indent measurement of a source line stopped. Findings on one row arrive in
// column order and share the row's text, so each measurement goes on from the previous one
// and a long row with many findings is walked once, not once per finding.
struct MarkerCursor {
  const char* line = nullptr;
  std::size_t pos = 0;      // byte offset in the line
  std::uint64_t index = 0;  // character index
  std::size_t indent = 0;   // display width of the characters before `index`
};

auto printed_width(char32_t code_point, bool escape) -> std::size_t {
  if (escape && is_terminal_control(code_point)) {
    return code_point < 0x80 ? 4 : 6;
  }
  return char_display_width(code_point);
}

auto marker_widths(const Finding& finding, bool escape, MarkerCursor& cursor) -> MarkerWidths {
  // Character indexes of the flagged range on the start row, 0-based and half-open. A range
  // that continues on later rows is underlined to the end of the start row; one that ends
  // before it starts (zero length, or inconsistent) collapses to its start. Indexes beyond
  // the line are clamped by the walk below, which stops at the line's end.
  const std::uint64_t start = finding.location.column == 0 ? 0 : finding.location.column - 1;
  std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
  if (finding.end_location.row <= finding.location.row) {
    end = finding.end_location.column == 0 ? 0 : finding.end_location.column - 1;
  }
  end = std::max(end, start);

  MarkerWidths widths;
  const std::string_view line = finding.source_line;
  std::uint64_t index = 0;
  std::size_t pos = 0;
  if (cursor.line == line.data() && cursor.index <= start) {
    index = cursor.index;
    pos = cursor.pos;
    widths.indent = cursor.indent;
  }
  for (; pos < line.size() && index < start; ++index) {
    const DecodedChar decoded = decode_utf8_char(line, pos);
    widths.indent += printed_width(decoded.code_point, escape);
    pos += decoded.length;
  }
  cursor = MarkerCursor{line.data(), pos, index, widths.indent};
  for (; pos < line.size() && index < end; ++index) {
    const DecodedChar decoded = decode_utf8_char(line, pos);
    widths.carets += printed_width(decoded.code_point, escape);
    pos += decoded.length;
  }
  widths.carets = std::max<std::size_t>(widths.carets, 1);
  return widths;
}

// `line` with tabs widened to four spaces, escaped as `append_text` does.
void append_source_text(std::string& out, std::string_view line, bool escape) {
  std::size_t from = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
       tab = line.find('\t', from)) {
    append_text(out, line.substr(from, tab - from), escape);
    out.append("    ");
    from = tab + 1;
  }
  append_text(out, line.substr(from), escape);
}

// Source rows longer than this many bytes (minified or generated code; hand-written code
// stays far below it) are shown as a window around the flagged range: printed whole, every
// finding on a row of a few hundred kilobytes would reprint it, and the output would grow
// with the product of the two.
constexpr std::size_t kLongRowBytes = 10000;
// Characters shown on each side of the flagged range, and at most of the range itself.
constexpr std::uint64_t kWindowContext = 100;
constexpr std::uint64_t kWindowFlagged = 1000;
// Marks the side of a window where the row goes on.
constexpr std::string_view kElision = "...";

// The byte offset `count` characters after `pos` (or the line's end), and the display width
// of what it steps over.
auto step_forward(std::string_view line, std::size_t pos, std::uint64_t count, bool escape,
                  std::size_t& width) -> std::size_t {
  for (std::uint64_t stepped = 0; pos < line.size() && stepped < count; ++stepped) {
    const DecodedChar decoded = decode_utf8_char(line, pos);
    width += printed_width(decoded.code_point, escape);
    pos += decoded.length;
  }
  return pos;
}

// The byte offset `count` characters before `pos` (or 0). Invalid bytes count as one
// character each, as the decoder reads them.
auto step_back(std::string_view line, std::size_t pos, std::uint64_t count) -> std::size_t {
  for (std::uint64_t stepped = 0; pos > 0 && stepped < count; ++stepped) {
    std::size_t lead = pos - 1;
    std::size_t continuation = 0;
    while (lead > 0 && continuation < 3 &&
           (static_cast<unsigned char>(line[lead]) & 0xC0U) == 0x80U) {
      --lead;
      ++continuation;
    }
    const DecodedChar decoded = decode_utf8_char(line, lead);
    pos = lead + decoded.length == pos ? lead : pos - 1;
  }
  return pos;
}

// The source and marker lines of a finding on a long row: the flagged range with some
// context on each side, and "..." where the row goes on.
void append_long_row_window(std::string& out, const Finding& finding, std::size_t gutter,
                            ReportStyle style, MarkerCursor& cursor) {
  const bool escape = style.escape_controls;
  const std::string_view line = finding.source_line;
  const std::uint64_t start = finding.location.column == 0 ? 0 : finding.location.column - 1;
  std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
  if (finding.end_location.row <= finding.location.row) {
    end = finding.end_location.column == 0 ? 0 : finding.end_location.column - 1;
  }
  end = std::max(end, start);
  // Walk to the range start, going on from the previous finding on this row.
  std::uint64_t index = 0;
  std::size_t pos = 0;
  std::size_t indent = 0;
  if (cursor.line == line.data() && cursor.index <= start) {
    index = cursor.index;
    pos = cursor.pos;
    indent = cursor.indent;
  }
  for (; pos < line.size() && index < start; ++index) {
    const DecodedChar decoded = decode_utf8_char(line, pos);
    indent += printed_width(decoded.code_point, escape);
    pos += decoded.length;
  }
  cursor = MarkerCursor{line.data(), pos, index, indent};

  const std::size_t begin = step_back(line, pos, kWindowContext);
  std::size_t carets = 0;
  const std::size_t flagged_end =
      step_forward(line, pos, std::min(end - start, kWindowFlagged), escape, carets);
  std::size_t ignored = 0;
  const std::size_t window_end = step_forward(line, flagged_end, kWindowContext, escape, ignored);

  if (style.color) {
    out.append(kBlue);
  }
  append_number(out, finding.location.row);
  out.append(" |");
  if (style.color) {
    out.append(kReset);
  }
  out.push_back(' ');
  if (begin > 0) {
    out.append(kElision);
  }
  append_source_text(out, line.substr(begin, window_end - begin), escape);
  if (window_end < line.size()) {
    out.append(kElision);
  }
  out.push_back('\n');

  append_coloured(out, style.color, kBlue, std::string(gutter, ' ') + "|");
  out.push_back(' ');
  std::size_t lead = begin == 0 ? 0 : kElision.size();
  (void)step_forward(line.substr(0, pos), begin, kWindowContext, escape, lead);
  out.append(lead, ' ');
  append_coloured(
      out, style.color, kRed,
      std::string(std::max<std::size_t>(carets, 1), '^') + " " + std::string(finding.code));
  out.append("\n\n");
}

void append_full(std::string& out, std::string_view path, const Finding& finding, ReportStyle style,
                 MarkerCursor& cursor) {
  const bool escape = style.escape_controls;
  append_header(out, path, finding, style);
  out.push_back('\n');

  const std::size_t gutter = decimal_digits(finding.location.row) + 1;
  if (style.color) {
    out.append(kBlue);
  }
  out.append(gutter, ' ');
  out.append("|");
  if (style.color) {
    out.append(kReset);
  }
  out.push_back('\n');

  if (finding.source_line.size() > kLongRowBytes) {
    append_long_row_window(out, finding, gutter, style, cursor);
    return;
  }
  if (style.color) {
    out.append(kBlue);
  }
  append_number(out, finding.location.row);
  out.append(" |");
  if (style.color) {
    out.append(kReset);
  }
  out.push_back(' ');
  append_source_text(out, finding.source_line, escape);
  out.push_back('\n');

  const MarkerWidths widths = marker_widths(finding, escape, cursor);
  if (style.color) {
    out.append(kBlue);
  }
  out.append(gutter, ' ');
  out.append("|");
  if (style.color) {
    out.append(kReset);
  }
  out.push_back(' ');
  out.append(widths.indent, ' ');
  if (style.color) {
    out.append(kRed);
  }
  out.append(widths.carets, '^');
  out.push_back(' ');
  append_text(out, finding.code, escape);
  if (style.color) {
    out.append(kReset);
  }
  out.append("\n\n");
}

// Escaping of the GitHub workflow-command protocol. Without it a path or message holding a
// line break could start a second "::command::" line of its own in the CI log, and a "," or
// ":" in a path would end the property early. Property values (after "title=" and "file=")
// escape "," and ":" on top of what the message after "::" escapes.
enum class WorkflowField { message, property };

void append_workflow_escaped(std::string& out, std::string_view text, WorkflowField field) {
  for (const char c : text) {
    switch (c) {
      case '%':
        out.append("%25");
        break;
      case '\r':
        out.append("%0D");
        break;
      case '\n':
        out.append("%0A");
        break;
      case ':':
        out.append(field == WorkflowField::property ? "%3A" : ":");
        break;
      case ',':
        out.append(field == WorkflowField::property ? "%2C" : ",");
        break;
      default:
        out.push_back(c);
        break;
    }
  }
}

void append_github(std::string& out, std::string_view path, const Finding& finding) {
  out.append("::error title=Zorvik (");
  append_workflow_escaped(out, finding.code, WorkflowField::property);
  out.push_back(')');
  out.append(",file=");
  append_workflow_escaped(out, path, WorkflowField::property);
  out.append(",line=");
  append_number(out, finding.location.row);
  const bool one_row = finding.location.row == finding.end_location.row;
  if (one_row) {
    out.append(",col=");
    append_number(out, finding.location.column);
  }
  out.append(",endLine=");
  append_number(out, finding.end_location.row);
  if (one_row) {
    out.append(",endColumn=");
    append_number(out, finding.end_location.column);
  }
  out.append("::");
  // The annotation text is the concise header line; only the path and the message can hold
  // characters that need escaping.
  append_workflow_escaped(out, path, WorkflowField::message);
  out.push_back(':');
  append_number(out, finding.location.row);
  out.push_back(':');
  append_number(out, finding.location.column);
  out.append(": ");
  append_workflow_escaped(out, finding.code, WorkflowField::message);
  out.push_back(' ');
  append_workflow_escaped(out, finding.message, WorkflowField::message);
  out.push_back('\n');
}

// An upper estimate of the rendered size, so that a rendering held whole grows once instead
// of being copied over and over while a large report is built.
auto estimated_size(const FindingList& findings, OutputFormat format) -> std::size_t {
  // Numbers, punctuation, the fixed keys of a json object, a canonical path's prefix.
  constexpr std::size_t kFixed[] = {48, 40, 400, 200, 700, 300, 200};
  std::size_t size = 32;
  // Findings on one row share its text: its tabs are counted once, not once per finding.
  const char* counted_line = nullptr;
  std::size_t line_size = 0;
  for (const Finding& finding : findings) {
    size += kFixed[static_cast<std::size_t>(format)] + finding.path.size() +
            finding.message.size() + 2 * finding.code.size();
    if (format == OutputFormat::full) {
      const std::string_view line = finding.source_line;
      if (line.data() != counted_line || line.empty()) {
        counted_line = line.data();
        line_size = line.size() > kLongRowBytes
                        ? 2 * kWindowContext + kWindowFlagged + 2 * kElision.size()
                        : line.size() + 3 * static_cast<std::size_t>(
                                                std::count(line.begin(), line.end(), '\t'));
      }
      // The source line with tabs widened, and the marker line at most as wide again.
      size += 2 * line_size;
    }
  }
  return size;
}

void append_location(JsonWriter& json, const SourceLocation& location) {
  json.begin_object();
  json.key("row");
  json.number(location.row);
  json.key("column");
  json.number(location.column);
  json.end_object();
}

void append_json(JsonWriter& json, const Finding& finding, const std::string& filename) {
  json.begin_object();
  json.key("cell");
  json.null();
  json.key("code");
  json.string(finding.code);
  json.key("end_location");
  append_location(json, finding.end_location);
  json.key("filename");
  json.string(filename);
  json.key("fix");
  json.null();
  json.key("location");
  append_location(json, finding.location);
  json.key("message");
  json.string(finding.message);
  json.key("name");
  json.string(rule_name_for_code(finding.code));
  json.key("noqa_row");
  if (finding.noqa_row) {
    json.number(*finding.noqa_row);
  } else {
    json.null();
  }
  json.key("severity");
  json.string("error");
  json.key("url");
  json.null();
  json.end_object();
}

void append_rule_object(JsonWriter& json, const Rule& rule) {
  json.begin_object();
  json.key("code");
  json.string(rule.code);
  json.key("name");
  json.string(rule.name);
  json.key("summary");
  json.string(rule.summary);
  json.key("explanation");
  json.string(rule.explanation);
  json.end_object();
}

auto closed_or_error(Result<WriteOutcome> outcome) -> Result<bool> {
  if (!outcome) {
    return std::unexpected(outcome.error());
  }
  return *outcome == WriteOutcome::reader_closed;
}

}  // namespace

namespace {

// Renders `findings` finding by finding into `out`, handing it to `flush` whenever it has
// grown past `chunk` bytes, so that the output of a huge report never has to be held in
// memory at once. `flush` returns false to stop (the reader went away or writing failed).
template <typename Flush>
void render(const FindingList& findings, OutputFormat format, ReportStyle style,
            const RunFacts& facts, std::size_t chunk, std::string& out, Flush flush) {
  if (format == OutputFormat::sarif || format == OutputFormat::gitlab ||
      format == OutputFormat::junit) {
    ReportSink sink{out, chunk, flush};
    if (format == OutputFormat::sarif) {
      render_sarif(findings, facts.enabled_rules, sink);
    } else if (format == OutputFormat::gitlab) {
      render_gitlab(findings, sink);
    } else {
      render_junit(findings, facts.checked_files, sink);
    }
    return;
  }
  DisplayPaths paths(findings);
  MarkerCursor cursor;
  JsonWriter json(out);
  if (format == OutputFormat::json) {
    json.begin_array();
  }
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding finding = findings[i];
    const std::uint32_t file = findings.record(i).file;
    switch (format) {
      case OutputFormat::full:
        append_full(out, paths.relative(file), finding, style, cursor);
        break;
      case OutputFormat::concise:
        append_header(out, paths.relative(file), finding, style);
        out.push_back('\n');
        break;
      case OutputFormat::github:
        append_github(out, paths.absolute(file), finding);
        break;
      case OutputFormat::json:
        append_json(json, finding, paths.absolute(file));
        break;
      default:
        break;
    }
    if (out.size() >= chunk) {
      if (!flush(out)) {
        return;
      }
      out.clear();
    }
  }
  if (format == OutputFormat::json) {
    json.end_array();
    out.push_back('\n');
  } else if (format != OutputFormat::github) {
    append_summary(out, findings.size());
  }
}

}  // namespace

// Only the formats meant for people are dressed; the others are read by programs.
auto style_for(OutputFormat format, ReportStyle style) -> ReportStyle {
  if (format == OutputFormat::full || format == OutputFormat::concise) {
    return style;
  }
  return {};
}

auto render_report(const FindingList& findings, OutputFormat format, ReportStyle style,
                   const RunFacts& facts) -> std::string {
  std::string out;
  out.reserve(estimated_size(findings, format));
  render(findings, format, style_for(format, style), facts, std::numeric_limits<std::size_t>::max(),
         out, [](const std::string&) { return true; });
  return out;
}

auto render_findings(const FindingList& findings, OutputFormat format, bool for_terminal)
    -> std::string {
  return render_report(findings, format, ReportStyle{for_terminal, false});
}

void add_enabled_rules(std::vector<const Rule*>& into, std::span<const Rule* const> enabled) {
  // Most files enable the same rules, so the usual call finds nothing to add.
  if (std::ranges::equal(into, enabled) || std::ranges::all_of(enabled, [&](const Rule* rule) {
        return std::ranges::find(into, rule) != into.end();
      })) {
    return;
  }
  into.insert(into.end(), enabled.begin(), enabled.end());
  // The table is one array, so the order of the pointers is the order of the table.
  std::ranges::sort(into, std::less<>{});
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

auto format_uses_source_lines(OutputFormat format) -> bool {
  return format == OutputFormat::full || format == OutputFormat::sarif ||
         format == OutputFormat::gitlab;
}

auto report_style(int fd, ColorMode mode) -> ReportStyle {
  const bool terminal = ::isatty(fd) != 0;
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  bool color = mode == ColorMode::always;
  if (mode == ColorMode::automatic) {
    const char* force = std::getenv("FORCE_COLOR");
    const char* term = std::getenv("TERM");
    if (set("NO_COLOR")) {
      color = false;
    } else if (set("FORCE_COLOR") && std::string_view(force) != "0" &&
               std::string_view(force) != "false") {
      color = true;
    } else {
      color = terminal && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
    }
  }
  // Coloured output is meant for a terminal wherever it goes first (a pager, a CI log
  // viewer), so it is neutralised like output written to one.
  return ReportStyle{terminal || color, color};
}

auto render_findings(std::span<const Finding> findings, OutputFormat format, bool for_terminal)
    -> std::string {
  FindingList list;
  for (const Finding& finding : findings) {
    list.push_back(finding);
  }
  return render_findings(list, format, for_terminal);
}

auto print_findings(const FindingList& findings, OutputFormat format, const ReportTarget& target)
    -> Result<bool> {
  // Big enough that the write calls cost nothing next to the rendering, small enough that the
  // buffer is a small part of what the run holds.
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  std::string out;
  out.reserve(kChunk + (std::size_t{4} << 10));
  Result<WriteOutcome> outcome = WriteOutcome::written;
  render(findings, format, style_for(format, target.style), target.facts, kChunk, out,
         [&](const std::string& text) {
           outcome = write_all(target.fd, text);
           return outcome && *outcome == WriteOutcome::written;
         });
  if (outcome && *outcome == WriteOutcome::written) {
    outcome = write_all(target.fd, out);
  }
  return closed_or_error(std::move(outcome));
}

auto absolute_display_path(const std::filesystem::path& path) -> std::string {
  std::error_code error;
  const auto canonical = canonical_long(path);
  std::filesystem::path absolute = canonical ? std::filesystem::path(*canonical) : path;
  if (!canonical) {
    if (path.is_relative()) {
      const std::filesystem::path current = std::filesystem::current_path(error);
      if (!error) {
        absolute = current / path;
      }
    }
  }
  return to_valid_utf8(absolute.native());
}

auto rule_name_for_code(std::string_view code) -> std::string_view {
  const Rule* rule = find_rule_by_code(code);
  return rule == nullptr ? std::string_view("invalid-syntax") : rule->name;
}

auto render_rule_docs(const RuleArguments& arguments) -> Result<std::string> {
  std::span<const Rule> rules = rule_table();
  if (arguments.rule) {
    const Rule* rule = find_rule_by_code(*arguments.rule);
    if (rule == nullptr) {
      rule = find_rule_by_name(*arguments.rule);
    }
    if (rule == nullptr) {
      std::string codes;
      for (const Rule& known : rule_table()) {
        codes += codes.empty() ? "" : ", ";
        codes += known.code;
      }
      return fail("Unknown rule: " + *arguments.rule + ". Known rules: " + codes +
                  " (use a code or its kebab-case name).");
    }
    rules = std::span<const Rule>(rule, 1);
  }

  std::string out;
  if (arguments.output_format == RuleOutputFormat::text) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      // Each explanation ends with its own line feed; one more leaves an empty line between
      // consecutive documents.
      if (i > 0) {
        out.push_back('\n');
      }
      out.append(rules[i].explanation);
    }
    return out;
  }
  JsonWriter json(out);
  if (arguments.rule) {
    append_rule_object(json, rules.front());
  } else {
    json.begin_array();
    for (const Rule& rule : rules) {
      append_rule_object(json, rule);
    }
    json.end_array();
  }
  out.push_back('\n');
  return out;
}

auto explain_rules(const RuleArguments& arguments) -> Result<void> {
  auto text = render_rule_docs(arguments);
  if (!text) {
    return std::unexpected(text.error());
  }
  if (auto closed = closed_or_error(write_stdout(*text)); !closed) {
    return std::unexpected(closed.error());
  }
  return {};
}

auto count_findings_by_rule(const FindingList& findings) -> std::vector<RuleCount> {
  std::vector<std::size_t> by_index;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const FindingList::Record& record = findings.record(i);
    if (record.code >= by_index.size()) {
      by_index.resize(record.code + 1);
    }
    ++by_index[record.code];
  }
  std::map<std::string_view, std::size_t> by_code;
  for (std::size_t i = 0; i < by_index.size(); ++i) {
    if (by_index[i] != 0) {
      by_code[findings.code(static_cast<std::uint16_t>(i))] += by_index[i];
    }
  }
  std::vector<RuleCount> counts;
  counts.reserve(by_code.size());
  for (const auto& [code, count] : by_code) {
    counts.push_back({std::string(code), rule_name_for_code(code), count});
  }
  // The map already holds the codes in order, so a stable sort by count keeps ties in it.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const RuleCount& a, const RuleCount& b) { return a.count > b.count; });
  return counts;
}

auto render_statistics(const FindingList& findings, OutputFormat format, ReportStyle style)
    -> std::string {
  const std::vector<RuleCount> counts = count_findings_by_rule(findings);
  std::string out;
  if (format == OutputFormat::json) {
    JsonWriter json(out);
    json.begin_array();
    for (const RuleCount& row : counts) {
      json.begin_object();
      json.key("code");
      json.string(row.code);
      json.key("name");
      json.string(row.name);
      json.key("count");
      json.number(row.count);
      json.end_object();
    }
    json.end_array();
    out.push_back('\n');
    return out;
  }
  std::size_t count_width = 0;
  std::size_t code_width = 0;
  for (const RuleCount& row : counts) {
    count_width = std::max(count_width, decimal_digits(row.count));
    code_width = std::max(code_width, row.code.size());
  }
  for (const RuleCount& row : counts) {
    out.append(count_width - decimal_digits(row.count), ' ');
    if (style.color) {
      out.append(kBold);
    }
    append_number(out, row.count);
    if (style.color) {
      out.append(kReset);
    }
    out.push_back(' ');
    append_coloured(out, style.color, kRed, row.code);
    out.append(code_width - row.code.size() + 1, ' ');
    out.append(row.name);
    out.push_back('\n');
  }
  append_summary(out, findings.size());
  return out;
}

auto print_statistics(const FindingList& findings, OutputFormat format, const ReportTarget& target)
    -> Result<bool> {
  return closed_or_error(write_all(target.fd, render_statistics(findings, format, target.style)));
}

auto render_file_list(std::span<const std::filesystem::path> files, OutputFormat format,
                      bool for_terminal) -> std::string {
  std::string out;
  if (format == OutputFormat::json) {
    JsonWriter json(out);
    json.begin_array();
    for (const std::filesystem::path& file : files) {
      json.string(to_valid_utf8(file.native()));
    }
    json.end_array();
    out.push_back('\n');
    return out;
  }
  for (const std::filesystem::path& file : files) {
    const std::string name = to_valid_utf8(file.native());
    if (for_terminal) {
      append_terminal_safe(out, name);
    } else {
      append_line_breaks_escaped(out, name);
    }
    out.push_back('\n');
  }
  return out;
}

auto print_file_list(std::span<const std::filesystem::path> files, OutputFormat format,
                     const ReportTarget& target) -> Result<bool> {
  return closed_or_error(
      write_all(target.fd, render_file_list(files, format, target.style.escape_controls)));
}

}  // namespace zorvik
