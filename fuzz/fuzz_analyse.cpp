// A whole file through every rule, suppression comments and all four output formats.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "report/report.h"
#include "source/source_text.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Input that fails the UTF-8 check returns -1, which libFuzzer takes as a sign not to add it to
  // its corpus.
  if (zorvik::find_invalid_utf8(text)) {
    return -1;
  }
  // Built once, on the first call, and reused by every later input; it holds the addresses of the
  // rule table's entries.
  static const std::vector<const zorvik::Rule*> rules = [] {
    std::vector<const zorvik::Rule*> all;
    for (const zorvik::Rule& rule : zorvik::rule_table()) {
      all.push_back(&rule);
    }
    return all;
  }();
  const auto findings = zorvik::analyse_source("pkg/mod.py", text, rules);
  for (const zorvik::Finding& finding : findings) {
    // A finding's end must not come before its start, and a start row or column of 0 aborts, so
    // both are counted from 1.
    const bool ordered = finding.location.row < finding.end_location.row ||
                         (finding.location.row == finding.end_location.row &&
                          finding.location.column <= finding.end_location.column);
    if (!ordered || finding.location.row == 0 || finding.location.column == 0) {
      std::abort();
    }
  }
  // Rendered output is discarded: only a crash or sanitizer report while rendering counts.
  for (const auto format : {zorvik::OutputFormat::full, zorvik::OutputFormat::concise,
                            zorvik::OutputFormat::json, zorvik::OutputFormat::github}) {
    (void)zorvik::render_findings(findings, format);
  }
  (void)zorvik::render_findings(findings, zorvik::OutputFormat::full, true);
  return 0;
}
