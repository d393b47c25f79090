// The formats that CI services read: SARIF 2.1.0 (code scanning), GitLab Code Quality and
// JUnit XML (test-report views). Used by report.cpp, which owns the output and its chunks.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "findings/finding.h"
#include "pipeline/rule_table.h"

namespace zorvik {

/// Where a renderer appends. `spill` hands `out` to the writer once it has grown past the
/// chunk size; it returns false when the writer wants no more (the reader went away or a
/// write failed), and the renderer then stops.
struct ReportSink {
  std::string& out;
  std::size_t chunk;
  std::function<bool(const std::string&)> flush;

  auto spill() -> bool {
    if (out.size() < chunk) {
      return true;
    }
    if (!flush(out)) {
      return false;
    }
    out.clear();
    return true;
  }
};

/// One SARIF log with one run. Its rule descriptors are `enabled_rules` (table order), any
/// rule with findings that is not among them, and `invalid-syntax` last.
void render_sarif(const FindingList& findings, std::span<const Rule* const> enabled_rules,
                  ReportSink& sink);

/// A GitLab Code Quality report: a JSON array of issues.
void render_gitlab(const FindingList& findings, ReportSink& sink);

/// A JUnit XML report: one test suite, one test case per checked file (with findings or not;
/// when `checked_files` is empty, per file with findings), one failure per finding.
void render_junit(const FindingList& findings, std::span<const std::filesystem::path> checked_files,
                  ReportSink& sink);

}  // namespace zorvik
