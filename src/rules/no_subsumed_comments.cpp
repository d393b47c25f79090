// no-subsumed-comments (ZV007): a one-line comment on its own line whose every content word
// already stands in the few lines of code below it, so that deleting it loses nothing.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "noqa.h"
#include "rules/kit.h"
#include "rules/rules.h"
#include "syntax/parser.h"

namespace zorvik::rules {
namespace {

constexpr std::string_view kMessage =
    "One-line comment restates the statement it annotates; delete it or state what the code "
    "cannot";

// The first rows of a file hold licence headers, shebangs and encoding lines, not notes
// about the code below them.
constexpr std::uint32_t kFirstJudgedRow = 5;

// Rows of code a comment is compared against: the first non-blank row below it and these
// many more.
constexpr std::uint32_t kWindowExtraRows = 3;

constexpr std::array<std::string_view, 36> kStopwords = {
    "a",    "an",  "the",  "this", "that", "these", "those", "to",   "of",
    "for",  "in",  "on",   "at",   "with", "and",   "or",    "is",   "are",
    "be",   "was", "were", "we",   "it",   "its",   "from",  "as",   "by",
    "into", "if",  "then", "so",   "all",  "any",   "each",  "when", "whether"};

struct Synonym {
  std::string_view word;
  std::string_view substitute;
};

// Words of intent that the code states with a keyword instead.
constexpr std::array<Synonym, 11> kSynonyms = {{
    {"check", "if"},
    {"checks", "if"},
    {"checking", "if"},
    {"loop", "for"},
    {"loops", "for"},
    {"looping", "for"},
    {"iterate", "for"},
    {"iterates", "for"},
    {"iterating", "for"},
    {"returns", "return"},
    {"returning", "return"},
}};

// Comments that speak to a tool rather than to a reader. "ruff" is the one linter whose
// directives ("# ruff: noqa") start with its own name and are not covered by "noqa".
constexpr std::array<std::string_view, 12> kToolPrefixes = {
    "noqa",  "type:",  "pragma", "mypy",    "pylint",  "fmt:",
    "isort", "flake8", "nosec",  "coding:", "coding=", "ruff"};

// Every byte of a comment and of its window of code is classed: one load each.
constexpr auto kAsciiAlnum = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return table;
}();

auto is_ascii_alnum(char c) -> bool { return kAsciiAlnum[static_cast<unsigned char>(c)]; }
auto is_ascii_letter(char c) -> bool { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
auto is_upper(char c) -> bool { return c >= 'A' && c <= 'Z'; }
auto is_lower(char c) -> bool { return c >= 'a' && c <= 'z'; }
auto is_digit(char c) -> bool { return c >= '0' && c <= '9'; }

auto to_lower(char c) -> char { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with its ASCII letters lowered, into `out` (replacing what it held).
void lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(), to_lower);
}

// Calls `visit` with each maximal run of ASCII letters and digits in `text`.
template <typename Visit>
void for_each_ascii_run(std::string_view text, Visit visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(text[i])) {
      ++i;
    }
    visit(text.substr(start, i - start));
  }
}

// The comment's prose: without its "#" marks, surrounding white space and a trailing
// directive for any rule, which is no part of what the comment says.
auto comment_prose(std::string_view comment) -> std::string_view {
  const std::size_t marks = comment.find_first_not_of('#');
  std::string_view text = trim_white_space(marks == std::string_view::npos ? std::string_view()
                                                                           : comment.substr(marks));
  if (const auto directive = find_noqa_directive(text)) {
    text = trim_white_space_end(text.substr(0, directive->hash_index));
  }
  return text;
}

auto is_divider(std::string_view text) -> bool {
  const auto rule_char = [](char c) { return c == '-' || c == '='; };
  return text.size() >= 2 && rule_char(text[0]) && rule_char(text[1]);
}

// A comma inside some "(...)" pair, as in a comment that spells out a tuple or signature.
auto has_parenthesized_comma_list(std::string_view text) -> bool {
  std::size_t from = 0;
  while (true) {
    const std::size_t open = text.find('(', from);
    if (open == std::string_view::npos) {
      return false;
    }
    const std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) {
      return false;
    }
    if (text.substr(open + 1, close - open - 1).find(',') != std::string_view::npos) {
      return true;
    }
    from = close + 1;
  }
}

auto is_identifier_char(char32_t c) -> bool {
  if (c == '_') {
    return true;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

// `max_size: ...`, `Note: ...`: a label or a field description, not a restatement.
auto starts_with_label(std::string_view text) -> bool {
  if (text.empty() || !(is_ascii_letter(text[0]) || text[0] == '_')) {
    return false;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    // Labels are nearly always ASCII, which needs no decoding and no category table.
    if (const char byte = text[at]; (static_cast<unsigned char>(byte) & 0x80U) == 0) {
      if (!is_ascii_alnum(byte) && byte != '_') {
        break;
      }
      ++at;
      continue;
    }
    utf8proc_int32_t c = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(&text[at]),
                                         static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (length <= 0 || !is_identifier_char(static_cast<char32_t>(c))) {
      break;
    }
    at += static_cast<std::size_t>(length);
  }
  const std::string_view rest = trim_white_space(text.substr(at));
  return rest.starts_with(':');
}

auto is_tool_directive(std::string_view text) -> bool {
  if (text.size() < 4) {
    return false;
  }
  for (const std::string_view prefix : kToolPrefixes) {
    if (text.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), text.begin(),
                   [](char p, char c) { return p == to_lower(c); })) {
      return true;
    }
  }
  return false;
}

constexpr std::size_t kLongestStopword =
    std::ranges::max(kStopwords, {}, [](std::string_view stopword) {
      return stopword.size();
    }).size();

auto is_stopword(std::string_view word) -> bool {
  // Most content words are longer than any stopword.
  if (word.size() > kLongestStopword) {
    return false;
  }
  for (const std::string_view stopword : kStopwords) {
    if (word == stopword) {
      return true;
    }
  }
  return false;
}

// Lower-cased words of the comment that carry meaning: numbers and stopwords dropped. The
// words are views into `lowered`, which holds the comment's text lowered.
void content_words(std::string_view text, std::string& lowered,
                   std::vector<std::string_view>& words) {
  lower_into(text, lowered);
  words.clear();
  for_each_ascii_run(lowered, [&](std::string_view word) {
    const bool digits_only = std::all_of(word.begin(), word.end(), is_digit);
    if (!digits_only && !is_stopword(word)) {
      words.push_back(word);
    }
  });
}

// What the code of a window says: its words lowered, sorted for binary search; "(" anywhere
// stands for "call". The words are views into the vocabulary's own lowered text.
class Vocabulary {
 public:
  void build(const CommentAnalysis& analysis, std::uint32_t first) {
    text_.clear();
    const std::uint32_t last = std::min(first + kWindowExtraRows + 1, analysis.row_count());
    for (std::uint32_t r = first; r < last; ++r) {
      // Line feeds keep the runs of one row from joining those of the next.
      analysis.append_code_line(r, text_);
      text_.push_back('\n');
    }
    lower_into(text_, lowered_);
    words_.clear();
    if (text_.find('(') != std::string::npos) {
      words_.emplace_back("call");
    }
    const std::string_view text = text_;
    const std::string_view lowered = lowered_;
    for_each_ascii_run(text, [&](std::string_view run) {
      const auto at = static_cast<std::size_t>(run.data() - text.data());
      add_run(run, lowered.substr(at, run.size()));
    });
    // A window of a few ordinary rows holds a few dozen words, and most comments are settled
    // by their first word or two: comparing lengths along the list is cheaper than sorting
    // it. Only a window of long rows is sorted, so that no lookup costs its whole length.
    sorted_ = words_.size() > kLinearSearchLimit;
    if (sorted_) {
      std::sort(words_.begin(), words_.end());
      words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    }
  }

  [[nodiscard]] auto contains(std::string_view word) const -> bool {
    if (sorted_) {
      return std::binary_search(words_.begin(), words_.end(), word);
    }
    return std::find(words_.begin(), words_.end(), word) != words_.end();
  }

 private:
  // Adds `run` lowered, then its camel-case parts lowered: `XMLParser` gives `xmlparser`,
  // `xml`, `parser`; `SHA256` gives `sha256`, `sha`, `256`. `lowered` is `run` lowered.
  void add_run(std::string_view run, std::string_view lowered) {
    words_.push_back(lowered);
    std::size_t part_start = 0;
    for (std::size_t j = 1; j < run.size(); ++j) {
      const char p = run[j - 1];
      const char c = run[j];
      const bool next_is_lower = j + 1 < run.size() && is_lower(run[j + 1]);
      const bool cut = (is_upper(c) && (is_lower(p) || is_digit(p))) ||
                       (is_upper(c) && is_upper(p) && next_is_lower) ||
                       (is_digit(c) && is_upper(p) && j - part_start >= 2);
      if (cut) {
        words_.push_back(lowered.substr(part_start, j - part_start));
        part_start = j;
      }
    }
    if (part_start > 0) {
      words_.push_back(lowered.substr(part_start));
    }
  }

  static constexpr std::size_t kLinearSearchLimit = 96;

  std::string text_;
  std::string lowered_;
  std::vector<std::string_view> words_;
  bool sorted_ = false;
};

auto is_stated_by(std::string_view word, const Vocabulary& vocabulary) -> bool {
  if (vocabulary.contains(word)) {
    return true;
  }
  for (const Synonym& synonym : kSynonyms) {
    if (synonym.word == word) {
      return vocabulary.contains(synonym.substitute);
    }
  }
  return false;
}

// Judges the comments of a file in row order. Many comments may stand above the same code
// (comments and blank rows between them are both blank code rows), so the search for the
// first code row and the vocabulary of its window are kept and reused while they still apply:
// the whole file then costs time in proportion to its length.
class CommentJudge {
 public:
  explicit CommentJudge(const CommentAnalysis& analysis) : analysis_(analysis) {}

  auto is_subsumed(const CommentLine& comment) -> bool {
    const std::string_view text = comment_prose(comment.text);
    if (text.empty() || text[0] == '!' || text[0] == ':' || is_tool_directive(text) ||
        is_divider(text) || has_parenthesized_comma_list(text) || starts_with_label(text)) {
      return false;
    }
    content_words(text, lowered_comment_, words_);
    if (words_.size() < 2) {
      return false;
    }
    const Vocabulary& vocabulary = below(comment.row);
    return std::all_of(words_.begin(), words_.end(),
                       [&](std::string_view word) { return is_stated_by(word, vocabulary); });
  }

 private:
  // The vocabulary of the window below `row`; rows must not decrease between calls.
  auto below(std::uint32_t row) -> const Vocabulary& {
    std::uint32_t first = row + 1;
    if (first <= first_) {
      // Every row from the previous comment down to `first_` is blank, so is every row from
      // this one down to it.
      first = first_;
    } else {
      while (first < analysis_.row_count() && analysis_.is_blank_code_line(first)) {
        ++first;
      }
    }
    if (!built_ || first != first_) {
      vocabulary_.build(analysis_, first);
      first_ = first;
      built_ = true;
    }
    return vocabulary_;
  }

  const CommentAnalysis& analysis_;
  Vocabulary vocabulary_;
  std::uint32_t first_ = 0;
  bool built_ = false;
  std::string lowered_comment_;
  std::vector<std::string_view> words_;
};

}  // namespace

void check_no_subsumed_comments(std::vector<Diagnostic>& out, std::string_view source,
                                const syntax::ParseResult& parse) {
  const CommentAnalysis analysis = analyse_comments(source, parse.tokens());
  CommentJudge judge(analysis);
  Reporter reporter(out);
  for (const CommentBlock& block : analysis.blocks()) {
    if (block.lines.size() != 1) {
      continue;
    }
    const CommentLine& comment = block.lines.front();
    if (!comment.own_line || comment.row < kFirstJudgedRow || !judge.is_subsumed(comment)) {
      continue;
    }
    reporter.report({comment.start, comment.end}, format_message(kMessage, {}), comment.end);
  }
}

}  // namespace zorvik::rules
