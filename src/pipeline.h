// The analysis of one file: read, parse, run the enabled rules, apply suppression comments
// and turn diagnostics into findings with rows and columns.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "finding.h"
#include "rule_table.h"
#include "source_text.h"
#include "support/run_error.h"
#include "syntax/syntax_error.h"
#include "syntax/token.h"

namespace zorvik {

/// Analyses the file at its displayed `path` with the `rules` enabled for it (table order).
/// A syntax error is one "invalid-syntax" finding; an unreadable file is a failure.
auto analyse_file(const std::filesystem::path& path, std::span<const Rule* const> rules)
    -> Result<std::vector<Finding>>;

/// What `analyse_file` does once the file is read: `text` is its content (valid UTF-8, at
/// most `max_source_length` bytes). Returns the single syntax-error finding of a text that
/// does not parse, or else the findings of `rules` in list order, each rule called with the
/// inputs of its kind and a fresh diagnostic list.
auto analyse_source(const std::filesystem::path& path, std::string_view text,
                    std::span<const Rule* const> rules) -> std::vector<Finding>;

/// Turns the diagnostics of one parsed file into findings: finds each diagnostic's
/// suppression row, drops it when the comment on that row carries a `# noqa` directive naming
/// the rule, and gives the rest their positions and source line. Built once per file from its
/// text, line index and token stream (all of which must outlive it) and shared by all rules.
class FileReporter {
 public:
  FileReporter(const std::filesystem::path& path, std::string_view text, const LineIndex& lines,
               syntax::TokenList tokens);

  /// Appends to `out` a finding of rule `code` for every diagnostic in `diagnostics`, in
  /// order, that no suppression comment silences. The messages are moved into the findings.
  void report(std::string_view code, std::span<Diagnostic> diagnostics,
              std::vector<Finding>& out) const;

  /// The row whose comment may silence `diagnostic`: the row of its `noqa_offset` when set,
  /// else of the logical line end that closes the statement holding the range start.
  [[nodiscard]] auto suppression_row(const Diagnostic& diagnostic) const -> std::uint32_t;

  /// True when the comment starting on `row` carries a directive that names `code`.
  [[nodiscard]] auto is_suppressed(std::uint32_t row, std::string_view code) const -> bool;

 private:
  struct CommentEntry {
    std::uint32_t row;
    TextRange range;
  };

  // Lists of every comment and logical line end, made only when a file's findings need a
  // look beyond a few tokens: listing them up front costs a pass over all tokens of every
  // file that has a single finding.
  void make_lists() const;

  // The source line of `row`, made once per row however many findings stand on it.
  [[nodiscard]] auto shared_line(std::uint32_t row) const -> const SharedText&;

  SharedPath path_;  // one copy for all the file's findings
  std::string_view text_;
  const LineIndex& lines_;
  syntax::TokenList tokens_;
  mutable bool listed_ = false;
  mutable std::vector<CommentEntry> comments_;   // in token order, so rows never decrease
  mutable std::vector<TextRange> logical_ends_;  // ranges of the logical newline tokens, in order
  mutable std::unordered_map<std::uint32_t, SharedText> row_lines_;
};

/// Builds a finding at `range` (offsets beyond the text are taken as its end) with the
/// `source_line` of its start row.
auto make_finding(const std::filesystem::path& path, const LineIndex& lines, std::string code,
                  std::string message, TextRange range, std::optional<std::uint32_t> noqa_row)
    -> Finding;

/// The single finding of a file that does not parse. It has no suppression row.
auto syntax_error_finding(const std::filesystem::path& path, const LineIndex& lines,
                          const syntax::SyntaxError& error) -> Finding;

}  // namespace zorvik
