/*
 * Prints findings as one `path:row:column: code message` line each, followed by a count summary,
 * and prints rule documentation looked up by code, by name, or all of it.
 */
#include "report.h"

#include <iostream>
#include <string>

#include "rule_table.h"

namespace zorvik {

auto print_findings(std::span<const Finding> findings, OutputFormat /*format*/) -> Result<bool> {
  std::string out;
  for (const Finding& f : findings) {
    out += f.path.string() + ":" + std::to_string(f.location.row) + ":" +
           std::to_string(f.location.column) + ": " + f.code + " " + f.message + "\n";
  }
  if (findings.empty()) {
    out += "All checks passed!\n";
  } else {
    // One finding reads `Found 1 finding.`, three read `Found 3 findings.`.
    out += "Found " + std::to_string(findings.size()) + " finding" +
           (findings.size() == 1 ? "" : "s") + ".\n";
  }
  std::cout << out << std::flush;
  return false;
}

auto explain_rules(const RuleArguments& arguments) -> Result<void> {
  std::string out;
  if (arguments.rule) {
    // A code is tried before a name; when neither matches, the failure lists every code in table
    // order, comma separated.
    const Rule* rule = find_rule_by_code(*arguments.rule);
    if (rule == nullptr) {
      rule = find_rule_by_name(*arguments.rule);
    }
    if (rule == nullptr) {
      std::string codes;
      for (const Rule& r : rule_table()) {
        codes += codes.empty() ? "" : ", ";
        codes += r.code;
      }
      return fail("Unknown rule: " + *arguments.rule + ". Known rules: " + codes +
                  " (use a code or its kebab-case name).");
    }
    out = rule->explanation;
  } else {
    for (const Rule& r : rule_table()) {
      // The texts are joined with one newline between them, none before the first.
      out += out.empty() ? "" : "\n";
      out += r.explanation;
    }
  }
  std::cout << out << std::flush;
  return {};
}

}  // namespace zorvik
