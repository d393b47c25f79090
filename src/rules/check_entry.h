// The contract of a rule's check entry: what a rule module may read and where it reports.
//
// Every rule has the one entry `void check_xxx(const RuleInput&, Diagnostics&)`. What a rule
// does not ask for costs it nothing: the line index and the comment analysis are made only
// when a rule asks, and the line index, once made, is shared with the rules after it and
// with the reporting of the file's findings.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "source/analysis.h"
#include "source/source_text.h"
#include "syntax/parser.h"

namespace zorvik {

/// What a check entry appends its violations to. It is empty when the entry is called.
using Diagnostics = std::vector<Diagnostic>;

/// Everything a rule may read about one file that parsed. All views live as long as the
/// input, which lives for the file's analysis.
class RuleInput {
 public:
  /// `path` is the displayed path's bytes; `text` the file as read and parsed into `parse`.
  RuleInput(std::string_view path, std::string_view text, const syntax::ParseResult& parse)
      : path_(path), text_(text), parse_(parse) {}

  /// The displayed path, as written on the command line or found by discovery.
  [[nodiscard]] auto path() const -> std::string_view { return path_; }
  /// The source text as read (a leading byte-order mark included in the offsets).
  [[nodiscard]] auto text() const -> std::string_view { return text_; }
  /// The module's top-level statements.
  [[nodiscard]] auto body() const -> syntax::StmtList { return parse_.body(); }
  /// Every token in source order, comments and the end marker included.
  [[nodiscard]] auto tokens() const -> syntax::TokenList { return parse_.tokens(); }
  [[nodiscard]] auto parse() const -> const syntax::ParseResult& { return parse_; }

  RuleInput(const RuleInput&) = delete;
  auto operator=(const RuleInput&) -> RuleInput& = delete;
  ~RuleInput();

  /// Rows and columns of the text, made on the first call.
  [[nodiscard]] auto lines() const -> const LineIndex&;

  /// A fresh comment analysis of the file: its blocks are found as they are read.
  [[nodiscard]] auto comments() const -> CommentAnalysis {
    return analyse_comments(text_, parse_.tokens());
  }

 private:
  std::string_view path_;
  std::string_view text_;
  const syntax::ParseResult& parse_;
  mutable std::optional<LineIndex> lines_;
};

/// A rule's check entry: reads `input`, appends a diagnostic per violation to `out`.
using CheckEntry = void (*)(const RuleInput& input, Diagnostics& out);

}  // namespace zorvik
