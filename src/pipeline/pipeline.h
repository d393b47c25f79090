// The analysis of one file: read, parse, run the enabled rules, apply suppression comments
// and turn diagnostics into findings with rows and columns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "pipeline/rule_table.h"
#include "source/source_text.h"
#include "support/run_error.h"
#include "syntax/syntax_error.h"
#include "syntax/token.h"

namespace zorvik {

/// Analyses the file at its displayed `path` with the `rules` enabled for it (table order)
/// and appends its findings to `out`. A syntax error is one "invalid-syntax" finding; an
/// unreadable file is a failure.
auto analyse_file(const std::filesystem::path& path, std::span<const Rule* const> rules,
                  FindingList& out) -> Result<void>;

/// What `analyse_file` does once the file is read: `text` is its content (valid UTF-8, at
/// most `max_source_length` bytes). Appends the single syntax-error finding of a text that
/// does not parse, or else the findings of `rules` in list order, each rule called with the
/// inputs of its kind and a fresh diagnostic list.
void analyse_source(const std::filesystem::path& path, std::string_view text,
                    std::span<const Rule* const> rules, FindingList& out);

/// `analyse_source` into a list of its own.
auto analyse_source(const std::filesystem::path& path, std::string_view text,
                    std::span<const Rule* const> rules) -> FindingList;

/// Turns the diagnostics of one parsed file into findings: finds each diagnostic's
/// suppression row, drops it when the comment on that row carries a `# noqa` directive naming
/// the rule, and gives the rest their positions and source line. Built once per file from its
/// text, line index and token stream (all of which must outlive it) and shared by all rules;
/// its findings go to `out` as one file of its own.
class FileReporter {
 public:
  FileReporter(const std::filesystem::path& path, std::string_view text, const LineIndex& lines,
               syntax::TokenList tokens, FindingList& out);

  /// Appends a finding of rule `code` for every diagnostic in `diagnostics`, in order, that
  /// no suppression comment silences.
  void report(std::string_view code, std::span<const Diagnostic> diagnostics);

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

  // `suppression_row`, with the row search starting at row `near` (0: anywhere).
  [[nodiscard]] auto suppression_row(const Diagnostic& diagnostic, std::uint32_t near) const
      -> std::uint32_t;

  // Lists of every comment and logical line end, made only when a file's findings need a
  // look beyond a few tokens: listing them up front costs a pass over all tokens of every
  // file that has a single finding.
  void make_lists() const;

  // Reads the directives of the comments on `row` into the three members below.
  void read_directives(std::uint32_t row) const;

  const std::filesystem::path& path_;
  std::string_view text_;
  const LineIndex& lines_;
  syntax::TokenList tokens_;
  mutable bool listed_ = false;
  // Where the previous finding's search ended, for the next to start from.
  mutable std::size_t last_token_ = 0;
  std::uint32_t last_row_ = 0;
  mutable std::vector<CommentEntry> comments_;   // in token order, so rows never decrease
  mutable std::vector<TextRange> logical_ends_;  // ranges of the logical newline tokens, in order
  // The directives of the row last asked about: whether one names every code, else the
  // codes they list (sorted, views into the text).
  mutable std::uint32_t directive_row_ = UINT32_MAX;
  mutable bool every_code_ = false;
  mutable std::vector<std::string_view> directive_codes_;
  FindingList& out_;
  bool started_ = false;  // whether `out_` has this file's entry yet
};

/// Appends to `out`, as a file of its own, the single finding of a file that does not parse.
/// It has no suppression row.
void add_syntax_error_finding(const std::filesystem::path& path, const LineIndex& lines,
                              const syntax::SyntaxError& error, FindingList& out);

}  // namespace zorvik
