#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "source/noqa.h"
#include "syntax/parser.h"

namespace zorvik {
namespace {

auto clamp_to(std::string_view text, std::uint32_t offset) -> std::uint32_t {
  return std::min(offset, static_cast<std::uint32_t>(text.size()));
}

}  // namespace

void add_syntax_error_finding(const std::filesystem::path& path, const LineIndex& lines,
                              const syntax::SyntaxError& error, FindingList& out) {
  out.start_file(path.native());
  FindingList::Record record;
  record.file = out.current_file();
  record.code = out.code_index("invalid-syntax");
  record.message = out.add_text(error.message);
  record.location = lines.position(error.start);
  record.end_location = lines.position(error.end);
  if (out.keeps_source_lines()) {
    record.source_line = out.add_text(lines.source_line(record.location.row));
  }
  out.add(record);
}

namespace {

// Tokens looked at one by one for a finding before the reporter lists them all: a statement
// or a row usually holds fewer, and the lists keep a long one from being scanned again for
// each of its findings.
constexpr std::size_t kTokenScanLimit = 64;

// Read buffers up to this size are kept for the next file, as the parse workspace keeps its
// memory; a larger one goes back to the system.
constexpr std::size_t kKeptReadBuffer = std::size_t{16} << 20;

// `std::partition_point` of [first, last) where `pred` holds for every element before `hint`.
// A rule reports mostly in source order, so the point is usually a few elements after the
// previous one: steps of doubling length find it in a few probes, where a search of the
// whole file's tokens takes a dozen.
template <typename It, typename Pred>
auto partition_point_after(It hint, It last, Pred pred) -> It {
  std::ptrdiff_t step = 1;
  while (last - hint > step) {
    if (!pred(hint[step])) {
      return std::partition_point(hint, hint + step, pred);
    }
    hint += step + 1;
    step *= 2;
  }
  return std::partition_point(hint, last, pred);
}

}  // namespace

FileReporter::FileReporter(const std::filesystem::path& path, std::string_view text,
                           const LineIndex& lines, syntax::TokenList tokens, FindingList& out)
    : path_(path), text_(text), lines_(lines), tokens_(tokens), out_(out) {}

void FileReporter::make_lists() const {
  listed_ = true;
  for (const syntax::Token& token : tokens_) {
    if (token.kind == syntax::TokenKind::Comment) {
      comments_.push_back({lines_.row(token.start), {token.start, token.end}});
    } else if (token.kind == syntax::TokenKind::Newline) {
      logical_ends_.push_back({token.start, token.end});
    }
  }
}

auto FileReporter::suppression_row(const Diagnostic& diagnostic) const -> std::uint32_t {
  return suppression_row(diagnostic, 0);
}

auto FileReporter::suppression_row(const Diagnostic& diagnostic, std::uint32_t near) const
    -> std::uint32_t {
  std::uint32_t offset = diagnostic.range.start;
  if (diagnostic.noqa_offset) {
    offset = *diagnostic.noqa_offset;
  } else {
    // Token ends never decrease along the stream, so the first logical line end at or after
    // the first token ending past the range start is simply the first logical line end that
    // ends past it.
    const auto ends_before = [&](const syntax::Token& token) { return token.end <= offset; };
    auto hint = tokens_.begin() + std::min<std::size_t>(last_token_, tokens_.size());
    const auto first = hint != tokens_.begin() && !ends_before(hint[-1])
                           ? std::partition_point(tokens_.begin(), hint, ends_before)
                           : partition_point_after(hint, tokens_.end(), ends_before);
    last_token_ = static_cast<std::size_t>(first - tokens_.begin());
    const auto scan_end = tokens_.end() - first > static_cast<std::ptrdiff_t>(kTokenScanLimit)
                              ? first + kTokenScanLimit
                              : tokens_.end();
    const auto closing = std::find_if(first, scan_end, [](const syntax::Token& token) {
      return token.kind == syntax::TokenKind::Newline;
    });
    if (closing != scan_end) {
      offset = closing->start;
    } else if (scan_end != tokens_.end()) {
      if (!listed_) {
        make_lists();
      }
      const auto end =
          std::partition_point(logical_ends_.begin(), logical_ends_.end(),
                               [&](const TextRange& range) { return range.end <= offset; });
      if (end != logical_ends_.end()) {
        offset = end->start;
      }
    }
  }
  return lines_.row_near(clamp_to(text_, offset), near);
}

auto FileReporter::is_suppressed(std::uint32_t row, std::string_view code) const -> bool {
  // A long row can carry thousands of findings under one directive: its comments are read
  // once, not once per finding.
  if (row != directive_row_) {
    read_directives(row);
  }
  return every_code_ || std::binary_search(directive_codes_.begin(), directive_codes_.end(), code);
}

void FileReporter::read_directives(std::uint32_t row) const {
  directive_row_ = row;
  every_code_ = false;
  directive_codes_.clear();
  const auto note = [&](TextRange range) {
    const auto directive = find_noqa_directive(text_.substr(range.start, range.end - range.start));
    if (!directive) {
      return;
    }
    if (!directive->codes) {
      every_code_ = true;
      return;
    }
    const std::vector<std::string_view> codes = listed_codes(*directive->codes);
    directive_codes_.insert(directive_codes_.end(), codes.begin(), codes.end());
  };
  const auto finish = [&] { std::sort(directive_codes_.begin(), directive_codes_.end()); };
  // A comment starts with "#": a row without one has no comment to look up. Most rows with a
  // finding have none, and looking costs less than finding the row's tokens.
  const std::uint32_t from = lines_.line_start(row);
  const std::uint32_t row_end = row < lines_.line_count()
                                    ? lines_.line_start(row + 1)
                                    : static_cast<std::uint32_t>(text_.size());
  if (row_end <= from || std::memchr(text_.data() + from, '#', row_end - from) == nullptr) {
    return;
  }
  if (!listed_) {
    // Tokens start in source order: those starting on the row follow one another.
    const std::uint64_t to =
        row < lines_.line_count() ? lines_.line_start(row + 1) : std::uint64_t{text_.size()} + 1;
    auto token = std::partition_point(
        tokens_.begin(), tokens_.end(),
        [&](const syntax::Token& candidate) { return candidate.start < from; });
    std::size_t scanned = 0;
    for (; token != tokens_.end() && token->start < to && scanned < kTokenScanLimit;
         ++token, ++scanned) {
      if (token->kind == syntax::TokenKind::Comment) {
        note({token->start, token->end});
      }
    }
    if (token == tokens_.end() || token->start >= to) {
      finish();
      return;
    }
    every_code_ = false;
    directive_codes_.clear();
    make_lists();
  }
  auto comment = std::partition_point(comments_.begin(), comments_.end(),
                                      [&](const CommentEntry& entry) { return entry.row < row; });
  for (; comment != comments_.end() && comment->row == row; ++comment) {
    note(comment->range);
  }
  finish();
}

void FileReporter::report(std::string_view code, std::span<const Diagnostic> diagnostics) {
  std::uint16_t code_index = 0;
  bool have_code = false;
  for (const Diagnostic& diagnostic : diagnostics) {
    // The range's end and the suppression row are usually on the start's row or a few rows
    // below: each is looked for from there instead of searched for again.
    const std::uint32_t start = clamp_to(text_, diagnostic.range.start);
    const std::uint32_t start_row = lines_.row_near(start, last_row_);
    last_row_ = start_row;
    const std::uint32_t row = suppression_row(diagnostic, start_row);
    if (is_suppressed(row, code)) {
      continue;
    }
    if (!started_) {
      out_.start_file(path_.native());
      started_ = true;
    }
    if (!have_code) {
      code_index = out_.code_index(code);
      have_code = true;
    }
    FindingList::Record record;
    record.file = out_.current_file();
    record.noqa_row = row;
    record.code = code_index;
    record.message = out_.add_message(diagnostic.message);
    const std::uint32_t end = clamp_to(text_, diagnostic.range.end);
    record.location = lines_.position_in_row(start, start_row);
    record.end_location = lines_.position_in_row(end, lines_.row_near(end, start_row));
    if (out_.keeps_source_lines()) {
      record.source_line =
          out_.row_line(record.location.row, lines_.source_line(record.location.row));
    }
    out_.add(record);
  }
}

namespace {

// One per worker: the tree and tokens of each file reuse the memory of the one before.
auto workspace() -> syntax::ParseWorkspace& {
  thread_local syntax::ParseWorkspace instance;
  return instance;
}

void analyse_parsed(const std::filesystem::path& path, std::string_view text,
                    const std::expected<syntax::ParseResult, syntax::SyntaxError>& parsed,
                    std::span<const Rule* const> rules, FindingList& out) {
  // The line index and the comment index only serve to place and filter findings, and most
  // files have none: both are built once, when the first diagnostic or the syntax error needs
  // them, and then shared by all rules. Against a parser that reads 250 MB/s, building them
  // for every clean file would cost more than a tenth of the file's analysis.
  std::optional<LineIndex> lines;
  if (!parsed) {
    // Whatever rules are enabled, and whatever the comments say: this is the file's only
    // finding.
    lines.emplace(text);
    add_syntax_error_finding(path, *lines, parsed.error(), out);
    return;
  }
  std::optional<FileReporter> reporter;
  const std::string_view path_bytes = path.native();
  std::vector<Diagnostic> diagnostics;
  for (const Rule* rule : rules) {
    diagnostics.clear();
    switch (rule->kind) {
      case 0:
        if (rule->path_entry != nullptr) {
          rule->path_entry(diagnostics, path_bytes, parsed->body());
        }
        break;
      case 1:
        if (rule->source_entry != nullptr) {
          rule->source_entry(diagnostics, text, parsed->body());
        }
        break;
      case 2:
        if (rule->parse_entry != nullptr) {
          rule->parse_entry(diagnostics, text, *parsed);
        }
        break;
      default:
        break;
    }
    if (diagnostics.empty()) {
      continue;
    }
    if (!reporter) {
      lines.emplace(text);
      reporter.emplace(path, text, *lines, parsed->tokens(), out);
    }
    reporter->report(rule->code, diagnostics);
  }
}

}  // namespace

void analyse_source(const std::filesystem::path& path, std::string_view text,
                    std::span<const Rule* const> rules, FindingList& out) {
  analyse_parsed(path, text, syntax::parse_module(text, workspace()), rules, out);
}

auto analyse_source(const std::filesystem::path& path, std::string_view text,
                    std::span<const Rule* const> rules) -> FindingList {
  FindingList out;
  analyse_source(path, text, rules, out);
  return out;
}

auto analyse_file(const std::filesystem::path& path, std::span<const Rule* const> rules,
                  FindingList& out) -> Result<void> {
  // Each file is read into the memory of the one before, so reading touches no fresh pages
  // once the largest file so far has been read; one as large as the workspace's limit is let go.
  thread_local std::string spare;
  auto text = read_source_file(path, std::move(spare));
  if (!text) {
    return std::unexpected(text.error());
  }
  analyse_parsed(path, text->text(), syntax::parse_module(*text, workspace()), rules, out);
  if (text->capacity() <= kKeptReadBuffer) {
    spare = text->release_buffer();
  }
  return {};
}

}  // namespace zorvik
