// no-subsumed-comments (ZV007): a one-line comment on its own line whose every content word
// already stands in the few lines of code below it, so that deleting it loses nothing.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kit.h"
#include "rules/rules.h"
#include "source/analysis.h"
#include "source/noqa.h"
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
// directives ("# ruff: noqa") start with its own name and are not covered by "noqa"; "zorvik"
// starts our own file-level directive ("# zorvik: noqa").
constexpr std::array<std::string_view, 13> kToolPrefixes = {
    "noqa",   "type:", "pragma",  "mypy",    "pylint", "fmt:",  "isort",
    "flake8", "nosec", "coding:", "coding=", "ruff",   "zorvik"};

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
  // Branch-free over plain pointers, so that the compiler lowers many bytes at a time.
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = from[i];
    to[i] = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
}

// Whether a run of ASCII letters and digits is cut into parts before its character at `j`
// (1 <= j < size), the current part having started at `part_start`. With p the character
// before and n the one after: c is upper-case and p lower-case or a digit (`getElement`,
// `md5Hash`); c and p are upper-case and n lower-case (`XMLParser`); or c is a digit, p
// upper-case and the part so far at least two long (`SHA256`, but `A1` stays whole).
auto cuts_before(std::string_view run, std::size_t j, std::size_t part_start) -> bool {
  const char p = run[j - 1];
  const char c = run[j];
  const bool next_is_lower = j + 1 < run.size() && is_lower(run[j + 1]);
  return (is_upper(c) && (is_lower(p) || is_digit(p))) ||
         (is_upper(c) && is_upper(p) && next_is_lower) ||
         (is_digit(c) && is_upper(p) && j - part_start >= 2);
}

auto is_visible_ascii(char c) -> bool { return c > ' ' && c < '\x7F'; }

// `text` trimmed of white space. Prose is nearly always set off by spaces alone and ends in
// a visible character, which needs no decoding.
auto trim_prose(std::string_view text) -> std::string_view {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  text = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  if (is_visible_ascii(text.front()) && is_visible_ascii(text.back())) {
    return text;
  }
  return trim_white_space(text);
}

// The comment's prose: without its "#" marks, surrounding white space and a trailing
// directive for any rule, which is no part of what the comment says.
auto comment_prose(std::string_view comment) -> std::string_view {
  const std::size_t marks = comment.find_first_not_of('#');
  std::string_view text =
      trim_prose(marks == std::string_view::npos ? std::string_view() : comment.substr(marks));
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
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  if (at < text.size() && is_visible_ascii(text[at])) {
    return text[at] == ':';
  }
  return trim_white_space_start(text.substr(at)).starts_with(':');
}

auto is_tool_directive(std::string_view text) -> bool {
  if (text.size() < 4) {
    return false;
  }
  // The first letter rules out nearly every prefix at once.
  const char first = to_lower(text[0]);
  for (const std::string_view prefix : kToolPrefixes) {
    if (prefix[0] == first && text.size() >= prefix.size() &&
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
static_assert(kLongestStopword < 8);

// The bytes of a word of at most 7 bytes as one number, the first byte lowest.
constexpr auto pack_word(std::string_view word) -> std::uint64_t {
  std::uint64_t packed = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    packed |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
  }
  return packed;
}

constexpr auto stopword_slot(std::uint64_t packed) -> std::size_t {
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ULL) >> 58);
}

// The stopwords by their packed bytes in an open-addressed table: every word of every judged
// comment is looked up, at the cost of one multiplication and a probe or two.
constexpr auto kStopwordTable = [] {
  std::array<std::uint64_t, 64> table{};
  for (const std::string_view stopword : kStopwords) {
    std::size_t slot = stopword_slot(pack_word(stopword));
    while (table[slot] != 0) {
      slot = (slot + 1) % table.size();
    }
    table[slot] = pack_word(stopword);
  }
  return table;
}();

auto is_stopword(std::string_view word) -> bool {
  if (word.size() > kLongestStopword) {
    return false;
  }
  const std::uint64_t packed = pack_word(word);
  for (std::size_t slot = stopword_slot(packed);; slot = (slot + 1) % kStopwordTable.size()) {
    if (kStopwordTable[slot] == packed) {
      return true;
    }
    if (kStopwordTable[slot] == 0) {
      return false;
    }
  }
}

// Each byte lowered when it is an ASCII letter or digit, else 0.
constexpr auto kLoweredAlnum = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      table[static_cast<std::size_t>(c)] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return table;
}();

// The lower-cased words of a comment that carry meaning, numbers and stopwords dropped, read
// one at a time: most comments are settled by their first word or two.
class ContentWords {
 public:
  // `lowered` receives the words one after another; the views given stay valid while
  // neither it nor `text` changes.
  ContentWords(std::string_view text, std::string& lowered) : text_(text), lowered_(lowered) {
    // Room for every word, so that the views stay put.
    lowered_.resize(text_.size());
  }

  auto next(std::string_view& word) -> bool {
    char* const out = lowered_.data();
    while (at_ < text_.size()) {
      char c = kLoweredAlnum[static_cast<unsigned char>(text_[at_++])];
      if (c == 0) {
        continue;
      }
      const std::size_t start = written_;
      bool digits_only = true;
      do {
        out[written_++] = c;
        digits_only = digits_only && is_digit(c);
      } while (at_ < text_.size() &&
               (c = kLoweredAlnum[static_cast<unsigned char>(text_[at_++])]) != 0);
      word = std::string_view(out + start, written_ - start);
      if (!digits_only && !is_stopword(word)) {
        return true;
      }
      written_ = start;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::string& lowered_;
  std::size_t at_ = 0;       // in `text_`
  std::size_t written_ = 0;  // into `lowered_`
};

// What the code of a window says: each run of ASCII letters and digits lowered, whole and cut
// into its camel-case parts, and "call" when a "(" stands anywhere. Most comments are settled
// by their first word or two, so a word is first looked for where it occurs in the window's
// lowered text and kept when it spans a whole run or a whole part. A long window, or one asked
// about many times, has its words listed and sorted once instead, so that no comment costs
// the square of its length or of its window's.
class Window {
 public:
  // Rows of code below `comment`: the first non-blank one, or none, and the rows after it.
  void read(const CommentAnalysis& analysis, const CommentLine& comment) {
    text_.clear();
    CodeLines lines = analysis.code_lines_after(comment);
    first_row_ = kNoRow;
    while (lines.append_next(text_)) {
      if (!is_blank_code_line(text_)) {
        first_row_ = lines.row() - 1;
        break;
      }
      text_.clear();
    }
    if (first_row_ == kNoRow) {
      text_.clear();
    } else {
      // Line feeds keep the runs of one row from joining those of the next.
      text_.push_back('\n');
      lines.append_rows(kWindowExtraRows, text_);
    }
    lower_into(text_, lowered_);
    has_call_ = text_.find('(') != std::string::npos;
    listed_ = false;
    searches_ = 0;
  }

  // The first non-blank row, or kNoRow when every row below the comment is blank.
  [[nodiscard]] auto first_row() const -> std::uint32_t { return first_row_; }

  // Whether `word`, lower-case ASCII letters and digits, is among the window's words.
  [[nodiscard]] auto contains(std::string_view word) -> bool {
    if (!listed_ && (lowered_.size() > kSearchedBytes || ++searches_ > kSearches)) {
      list_words();
    }
    if (listed_) {
      return std::binary_search(words_.begin(), words_.end(), word);
    }
    if (has_call_ && word == "call") {
      return true;
    }
    const char* const lowered = lowered_.data();
    const std::size_t size = lowered_.size();
    for (std::size_t from = 0; from + word.size() <= size;) {
      const auto* hit = static_cast<const char*>(
          std::memchr(lowered + from, word.front(), size - word.size() + 1 - from));
      if (hit == nullptr) {
        return false;
      }
      const auto at = static_cast<std::size_t>(hit - lowered);
      if (may_start_word(at) && std::memcmp(hit + 1, word.data() + 1, word.size() - 1) == 0 &&
          is_word(at, word.size())) {
        return true;
      }
      from = at + 1;
    }
    return false;
  }

  static constexpr std::uint32_t kNoRow = UINT32_MAX;

 private:
  // A window of a few ordinary rows is searched; a longer one is listed.
  static constexpr std::size_t kSearchedBytes = 1024;
  static constexpr int kSearches = 16;

  // A word starts where a run does or where a run is cut, before an upper-case letter or a
  // digit.
  [[nodiscard]] auto may_start_word(std::size_t at) const -> bool {
    return at == 0 || !is_ascii_alnum(text_[at - 1]) || is_upper(text_[at]) || is_digit(text_[at]);
  }

  // Whether the `length` bytes at `at`, inside one run, are that whole run or one of its
  // parts.
  [[nodiscard]] auto is_word(std::size_t at, std::size_t length) const -> bool {
    std::size_t run_start = at;
    while (run_start > 0 && is_ascii_alnum(text_[run_start - 1])) {
      --run_start;
    }
    std::size_t run_end = at + length;
    while (run_end < text_.size() && is_ascii_alnum(text_[run_end])) {
      ++run_end;
    }
    if (run_start == at && run_end == at + length) {
      return true;
    }
    const std::string_view run = std::string_view(text_).substr(run_start, run_end - run_start);
    const std::size_t first = at - run_start;
    const std::size_t last = first + length;
    bool starts_part = first == 0;
    std::size_t part_start = 0;
    for (std::size_t j = 1; j < run.size() && j <= last; ++j) {
      if (!cuts_before(run, j, part_start)) {
        continue;
      }
      if (j == first) {
        starts_part = true;
      } else if (j == last) {
        return starts_part;
      } else if (j > first) {
        return false;  // a cut inside: the bytes span two parts
      }
      part_start = j;
    }
    return starts_part && last == run.size();
  }

  // Lists every word of the window, sorted and without repeats.
  void list_words() {
    words_.clear();
    if (has_call_) {
      words_.emplace_back("call");
    }
    const std::string_view text = text_;
    const std::string_view lowered = lowered_;
    for (std::size_t i = 0; i < text.size();) {
      if (!is_ascii_alnum(text[i])) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < text.size() && is_ascii_alnum(text[i])) {
        ++i;
      }
      const std::string_view run = text.substr(start, i - start);
      words_.push_back(lowered.substr(start, run.size()));
      std::size_t part_start = 0;
      for (std::size_t j = 1; j < run.size(); ++j) {
        if (cuts_before(run, j, part_start)) {
          words_.push_back(lowered.substr(start + part_start, j - part_start));
          part_start = j;
        }
      }
      if (part_start > 0) {
        words_.push_back(lowered.substr(start + part_start, run.size() - part_start));
      }
    }
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    listed_ = true;
  }

  std::string text_;  // the rows, each ended by a line feed
  std::string lowered_;
  std::uint32_t first_row_ = kNoRow;
  bool has_call_ = false;
  bool listed_ = false;
  int searches_ = 0;
  std::vector<std::string_view> words_;  // views into `lowered_`, once listed
};

auto is_stated_by(std::string_view word, Window& window) -> bool {
  if (window.contains(word)) {
    return true;
  }
  for (const Synonym& synonym : kSynonyms) {
    if (synonym.word == word) {
      return window.contains(synonym.substitute);
    }
  }
  return false;
}

// Judges the comments of a file in row order. Many comments may stand above the same code
// (comments and blank rows between them are both blank code rows), so the window below one
// is kept and reused while it still applies: the whole file then costs time in proportion to
// its length.
class CommentJudge {
 public:
  explicit CommentJudge(const CommentAnalysis& analysis) : analysis_(analysis) {}

  auto is_subsumed(const CommentLine& comment) -> bool {
    const std::string_view text = comment_prose(comment.text);
    if (text.empty() || text[0] == '!' || text[0] == ':' || is_tool_directive(text) ||
        is_divider(text) || has_parenthesized_comma_list(text) || starts_with_label(text)) {
      return false;
    }
    ContentWords words(text, lowered_comment_);
    std::string_view first;
    std::string_view second;
    if (!words.next(first) || !words.next(second)) {
      return false;
    }
    Window& window = below(comment);
    if (!is_stated_by(first, window) || !is_stated_by(second, window)) {
      return false;
    }
    for (std::string_view word; words.next(word);) {
      if (!is_stated_by(word, window)) {
        return false;
      }
    }
    return true;
  }

 private:
  // The window below `comment`; rows must not decrease between calls.
  auto below(const CommentLine& comment) -> Window& {
    // Every row from the previous comment down to the first row of its window is blank, so
    // is every row from this one down to it.
    if (!read_ || comment.row >= window_.first_row()) {
      window_.read(analysis_, comment);
      read_ = true;
    }
    return window_;
  }

  const CommentAnalysis& analysis_;
  Window window_;
  bool read_ = false;
  std::string lowered_comment_;
};

}  // namespace

void check_no_subsumed_comments(const RuleInput& input, Diagnostics& out) {
  CommentAnalysis analysis = input.comments();
  CommentJudge judge(analysis);
  Reporter reporter(out);
  while (const std::optional<CommentBlock> block = analysis.next_block()) {
    if (block->lines.size() != 1) {
      continue;
    }
    const CommentLine& comment = block->lines.front();
    if (!comment.own_line || comment.row < kFirstJudgedRow || !judge.is_subsumed(comment)) {
      continue;
    }
    reporter.report({comment.start, comment.end}, format_message(kMessage, {}), comment.end);
  }
}

}  // namespace zorvik::rules
