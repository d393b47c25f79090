// The tokenizer follows CPython 3.14's own lexer decision by decision (same modes, same
// counters, same order of checks), because the token stream and the set of refused texts
// must be CPython's exactly; only the mechanics differ: one pass over the padded bytes, read
// in place, table-driven character classes and no allocation per token.
#include "syntax/tokenizer.h"

#include "syntax/unicode_properties.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "support/utf8.h"

namespace zorvik::syntax {
namespace {

// CPython's limits, kept so that the same texts are refused.
constexpr int kMaxLevel = 200;         // nested brackets
// Indentation levels the stack may hold: indentation() refuses a new level once indent_ + 1
// reaches it, so the top index is at most 99.
constexpr int kMaxIndent = 100;        // indentation stack
// String modes the stack may hold beyond the base entry: start_format_string refuses a push once
// mode_index_ + 1 reaches it, so mode_index_ stays at or below 149.
constexpr int kMaxFStringLevel = 150;  // nested f-strings and t-strings
// Limit on field_start_depth, so fields may be open at depths 0, 1 and 2; the fourth '{' of a
// chain like f"{a:{b:{c:{d}}}}" fails in open_field.
constexpr int kMaxExprNesting = 3;     // replacement fields nested in format specs
// Tab stops for the real column in indentation(): a tab moves col to the next multiple of 8.
constexpr int kTabSize = 8;
// NUL bytes the lexer may read past the text: the end-of-text sentinel and the lookahead.
constexpr std::size_t kPadding = 32;
// The padding holds the implied line break written at the end of the text plus kPadding NUL bytes
// after it, so every lookahead past the end stays inside the buffer.
static_assert(PaddedText::kPadding >= kPadding + 1);

// Each byte value maps to a set of these bits in one 256-entry table, so a class test is one load
// and one mask.
enum CharClass : std::uint8_t {
  kIdStart = 1U << 0,  // letters, '_' and every non-ASCII byte
  kIdChar = 1U << 1,   // kIdStart and digits
  kDigit = 1U << 2,
  kBlank = 1U << 3,        // ' ', '\t', '\f': skipped between tokens
  kAsciiIdChar = 1U << 4,  // ASCII letters, digits and '_'
  kStrStop = 1U << 5,      // quotes, '\\', '\n', '\r', NUL: interesting inside a string
  kHex = 1U << 6,
  kPrefix = 1U << 7,  // string prefix letters
};

// Built at compile time; a byte may carry several bits, for example 'b' is kIdStart, kIdChar,
// kAsciiIdChar, kHex and kPrefix.
constexpr auto make_char_classes() -> std::array<std::uint8_t, 256> {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    // Every byte from 0x80 up counts as an identifier byte, so a UTF-8 name is taken whole by the
    // byte scan and its code points are checked afterwards by verify_identifier.
    if (letter || c == '_' || c >= 0x80) {
      bits |= kIdStart | kIdChar;
    }
    if (letter || c == '_' || digit) {
      bits |= kAsciiIdChar;
    }
    if (digit) {
      bits |= kIdChar | kDigit | kHex;
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      bits |= kHex;
    }
    if (c == ' ' || c == '\t' || c == '\f') {
      bits |= kBlank;
    }
    // NUL is a stop so that scanning a string body always halts at the sentinel after the text.
    if (c == '\n' || c == '\r' || c == 0) {
      bits |= kStrStop;
    }
    if (c == '\'' || c == '"' || c == '\\') {
      bits |= kStrStop;
    }
    switch (c) {
      case 'b':
      case 'B':
      case 'r':
      case 'R':
      case 'u':
      case 'U':
      case 'f':
      case 'F':
      case 't':
      case 'T':
        bits |= kPrefix;
        break;
      default:
        break;
    }
    table[static_cast<std::size_t>(c)] = bits;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kCharClasses = make_char_classes();

inline auto has_class(unsigned char c, std::uint8_t bits) -> bool {
  return (kCharClasses[c] & bits) != 0;
}

// The first byte at or after `p` that is one of `a`..`e`. Comments and string bodies are
// long runs of ordinary bytes, so they are scanned 16 bytes at a time; the NUL sentinel
// after the text (one of the stops, always) and the padding keep the reads in bounds.
inline auto find_stop(const unsigned char* p, unsigned char a, unsigned char b, unsigned char c,
                      unsigned char d, unsigned char e) -> const unsigned char* {
#if defined(__SSE2__)
  // Each stop byte is broadcast to all 16 lanes, so one compare per stop tests a whole chunk.
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  const __m128i vd = _mm_set1_epi8(static_cast<char>(d));
  const __m128i ve = _mm_set1_epi8(static_cast<char>(e));
  for (;;) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, vc), _mm_cmpeq_epi8(chunk, vd))),
        _mm_cmpeq_epi8(chunk, ve));
    // Bit i of the mask is set when byte i matched any stop; its lowest set bit is the first
    // match.
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    // No stop among these 16 bytes; every caller includes NUL among the stops, so the loop reads
    // at most 15 bytes past the sentinel, which the padding covers.
    p += 16;
  }
#else
  while (*p != a && *p != b && *p != c && *p != d && *p != e) {
    ++p;
  }
  return p;
#endif
}

// The first byte at or after `p` that is not an ASCII letter, digit or '_': names and
// indentation are the bulk of a text, so both are measured 16 bytes at a time. Any byte of
// the padding stops the scan.
inline auto skip_ascii_name(const unsigned char* p) -> const unsigned char* {
#if defined(__SSE2__)
  // OR-ing 0x20 folds 'A'..'Z' onto 'a'..'z', and no byte other than a letter lands in that range
  // after the fold.
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i letter_a = _mm_set1_epi8('a');
  const __m128i letters = _mm_set1_epi8(25);
  const __m128i digit_0 = _mm_set1_epi8('0');
  const __m128i digits = _mm_set1_epi8(9);
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i zero = _mm_setzero_si128();
  for (;;) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // x is in [low, low + span] when the saturated (x - low) - span is zero.
    const __m128i letter = _mm_cmpeq_epi8(
        _mm_subs_epu8(_mm_sub_epi8(_mm_or_si128(chunk, case_bit), letter_a), letters), zero);
    // For example 'Q' (0x51) folds to 0x71, minus 'a' gives 16, and 16 saturated minus 25 is zero,
    // so it is a letter; the digit test works the same with a span of 9.
    const __m128i digit = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(chunk, digit_0), digits), zero);
    const __m128i name =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(chunk, underscore));
    // Inverted so that set bits mark bytes that end the name, then masked to the 16 lane bits; a
    // NUL of the padding is always such a byte.
    const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFU;
    if (stop != 0) {
      return p + std::countr_zero(stop);
    }
    p += 16;
  }
#else
  while (has_class(*p, kAsciiIdChar)) {
    ++p;
  }
  return p;
#endif
}

// The number of spaces starting at `p`.
inline auto count_spaces(const unsigned char* p) -> std::uint32_t {
#if defined(__SSE2__)
  // Any byte other than a space ends the count, the NUL sentinel included, so the loop stops
  // within the padding.
  const __m128i space = _mm_set1_epi8(' ');
  std::uint32_t count = 0;
  for (;;) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + count));
    const unsigned stop =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space))) & 0xFFFFU;
    if (stop != 0) {
      return count + static_cast<std::uint32_t>(std::countr_zero(stop));
    }
    count += 16;
  }
#else
  std::uint32_t count = 0;
  while (p[count] == ' ') {
    ++count;
  }
  return count;
#endif
}

inline auto is_digit(unsigned char c) -> bool { return c >= '0' && c <= '9'; }
// A lone '\r' counts as a line break as '\n' does; newline_length takes "\r\n" as one.
inline auto is_newline(unsigned char c) -> bool { return c == '\n' || c == '\r'; }

// Hard keywords in a collision-free hash table on (first byte, last byte, length); a name
// costs one probe and one short compare.
struct KeywordSlot {
  // Empty in the slots no keyword hashes to, so such a slot matches no name of length 2 or more.
  std::string_view text;
  TokenKind kind = TokenKind::Name;
  // For example "if" is 'i' | 'f' << 8, so one 64-bit compare checks all its bytes.
  std::uint64_t word = 0;  // the text's bytes as a little-endian word, zero-filled
};

// For "if": 105 + 11 * 102 + 2 = 1229, and 1229 & 127 = 77 is its slot.
constexpr auto keyword_hash(unsigned char first, unsigned char last, std::size_t length)
    -> std::size_t {
  return (first + 11U * last + length) & 127U;
}

constexpr auto make_keyword_table() -> std::array<KeywordSlot, 128> {
  std::array<KeywordSlot, 128> table{};
  constexpr KeywordSlot keywords[] = {
#define ZV_TOKEN(name, text)
#define ZV_OPERATOR(name, text)
#define ZV_KEYWORD(name, text) {text, TokenKind::Kw##name},
#include "syntax/token_kind.def"
#undef ZV_TOKEN
#undef ZV_OPERATOR
#undef ZV_KEYWORD
  };
  for (auto keyword : keywords) {
    auto& slot =
        table[keyword_hash(static_cast<unsigned char>(keyword.text.front()),
                           static_cast<unsigned char>(keyword.text.back()), keyword.text.size())];
    // A throw during constant evaluation fails the build, so a collision or a keyword too long for
    // the 8-byte word cannot go unnoticed.
    if (!slot.text.empty() || keyword.text.size() > 8) {
      throw "keyword table";  // stops the constant evaluation: pick another hash
    }
    for (std::size_t i = 0; i < keyword.text.size(); ++i) {
      // Byte i goes to bits 8i to 8i + 7, the order in which memcpy loads a little-endian word.
      keyword.word |= std::uint64_t{static_cast<unsigned char>(keyword.text[i])} << (8 * i);
    }
    slot = keyword;
  }
  return table;
}

constexpr std::array<KeywordSlot, 128> kKeywordTable = make_keyword_table();

// `s` must have 8 readable bytes (the padding guarantees it for any name in the text).
inline auto keyword_kind(const unsigned char* s, std::size_t n) -> TokenKind {
  // The keyword words are built little-endian, and the name loaded by memcpy must lay out its
  // bytes the same way.
  static_assert(std::endian::native == std::endian::little);
  // Only names of 2 to 8 bytes are looked up; any other length is a Name without a probe.
  if (n < 2 || n > 8) {
    return TokenKind::Name;
  }
  const KeywordSlot& slot = kKeywordTable[keyword_hash(s[0], s[n - 1], n)];
  std::uint64_t word;
  // Reads 8 bytes even for a shorter name; the bytes after the name are masked off below.
  std::memcpy(&word, s, 8);
  if (n < 8) {
    // Keeps the low n bytes, e.g. for n = 2 the mask is 0xFFFF; n = 8 needs no mask, and shifting
    // a 64-bit value by 64 would be undefined.
    word &= (std::uint64_t{1} << (8 * n)) - 1;
  }
  // Both the length and the bytes must equal the keyword stored in the name's slot; every other
  // name is a Name.
  return (slot.text.size() == n && slot.word == word) ? slot.kind : TokenKind::Name;
}

auto is_xid_start(std::int32_t cp) -> bool {
  return is_identifier_start(static_cast<char32_t>(cp));
}

auto is_xid_continue(std::int32_t cp) -> bool {
  return is_identifier_continue(static_cast<char32_t>(cp));
}

auto is_printable(std::int32_t cp) -> bool {
  return is_printable_character(static_cast<char32_t>(cp));
}

auto utf8_of(std::int32_t cp) -> std::string {
  std::string out;
  append_utf8(out, static_cast<char32_t>(cp));
  return out;
}

// At least four uppercase hex digits: 0x7F gives "U+007F".
auto hex4(std::int32_t cp) -> std::string {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// One entry of the mode stack: the base entry (index 0) is plain code; every f-string or
// t-string being read pushes one, which alternates between its literal text and the
// expression parts of its replacement fields (`in_expression`).
struct StringMode {
  std::uint32_t start = 0;  // offset of the prefix
  // The quote that closes this string; a plain string in a field that opens with this same quote
  // and size is reported as a missing '}'.
  char quote = 0;
  // 1 or 3, set by start_format_string from the quotes after the prefix.
  std::uint8_t quote_size = 0;
  // In a raw string \N{ is no escape, so its '{' opens a replacement field.
  bool raw = false;
  bool template_string = false;
  // True while code is lexed as a field's expression; false for literal text and for a format
  // spec.
  bool in_expression = false;
  // Set by the field's ':'; inside a spec "{{" is no escape and every '{' opens a nested field.
  bool in_format_spec = false;
  // Raised by each opening bracket lexed as code while this mode is on top, the field's own '{'
  // included, and lowered by close_bracket.
  int bracket_depth = 0;       // brackets open inside this string's replacement fields
  // -1 while no field is open; open_field raises it and the field's closing '}' lowers it again.
  int field_start_depth = -1;  // bracket_depth at the '{' of the innermost open field
};

// Lexes one text in a single pass: run() alternates between lex_code for code and lex_string_part
// for the literal text of the innermost f-string or t-string, chosen by the top of modes_. The
// indentation, bracket and mode stacks persist across those calls; every token goes through emit
// into the caller's buffers, and the first error stops lexing with the tokens written before it
// kept.
class Lexer {
 public:
  // Reads the text in place; tokens and significant must outlive the Lexer, and significant may be
  // null when only the full stream is wanted.
  Lexer(const PaddedText& text, TokenizeOptions options, TokenBuffer& tokens,
        TokenBuffer* significant)
      : s_(reinterpret_cast<const unsigned char*>(text.text().data())),
        size_(static_cast<std::uint32_t>(text.size())),
        module_mode_(options.tokenize_module),
        tokens_(tokens),
        significant_(significant) {
    end_ = size_;
    // A leading byte-order mark is skipped but not removed, so every offset still counts its three
    // bytes.
    if (size_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) {
      pos_ = 3;
    }
    // CPython reads the last line as if it ended in a line break; that implicit break gives
    // the zero-width NEWLINE or NL at the end of the file.
    if (text.has_implied_line_break()) {
      // end_ then covers the '\n' that PaddedText wrote after the text.
      ++end_;
    }
    // line_of counts lines from here, so the mark does not shift them.
    text_start_ = pos_;
    // Real code averages over 7 bytes a token; the buffers grow when a text is denser. They
    // are written through plain pointers and cut to size at the end. The significant tokens
    // are never more than all of them, so one check of the room serves both buffers.
    tokens_.clear();
    if (significant_ != nullptr) {
      significant_->clear();
    }
    // For example a 600-byte text starts with room for 164 tokens; emit doubles the room whenever
    // it runs out.
    make_room(size_ / 6 + 64);
  }

  // Returns after the first error or the end marker; on an error the tokens lexed before it stay
  // in the buffers.
  auto run() -> TokenizeStatus {
    // A NUL inside the text is refused before any token is made, which lets every NUL met later be
    // taken as the end of the text.
    if (const void* nul = std::memchr(s_ + pos_, 0, size_ - pos_)) {
      auto at = static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - s_);
      fail(at, at, "source code cannot contain null bytes");
    } else {
      for (;;) {
        // Fetched on each turn, because a string prefix or a closing quote moves mode_index_ and
        // may move the top mode.
        StringMode& mode = modes_[mode_index_];
        bool more =
            (mode_index_ > 0 && !mode.in_expression) ? lex_string_part(mode) : lex_code(mode);
        if (!more) {
          break;
        }
      }
    }
    // Records the counts in the buffers, which until now were written through raw pointers.
    finish_tokens();
    return TokenizeStatus{std::move(error_), error_in_fstring_};
  }

 private:
  [[gnu::always_inline]] void emit(TokenKind kind, std::uint32_t start, std::uint32_t end,
                                   std::uint8_t flags = 0) {
    // Only the implicit final line break lies beyond the text; it is zero-width.
    if (end > size_) [[unlikely]] {
      // The implied break arrives as [size_, size_ + 1] and is stored as [size_, size_].
      end = size_;
      start = std::min(start, size_);
    }
    // One check serves both buffers, since significant_count_ never exceeds count_.
    if (count_ == room_) [[unlikely]] {
      make_room(room_ * 2);
    }
    const Token token{kind, flags, 0, start, end};
    out_[count_++] = token;
    // The kind is a constant at nearly every call, so this test folds away.
    if (kind != TokenKind::Comment && kind != TokenKind::Nl && significant_ != nullptr) {
      // The significant stream drops only comments and NL; NEWLINE, INDENT, DEDENT and the end
      // marker stay in it.
      significant_out_[significant_count_++] = token;
    }
  }

  // set_size comes first so that reserve keeps the tokens already written; the raw pointers are
  // fetched again because the storage may move.
  [[gnu::noinline]] void make_room(std::size_t room) {
    room_ = room;
    tokens_.set_size(count_);
    out_ = tokens_.reserve(room_);
    if (significant_ != nullptr) {
      significant_->set_size(significant_count_);
      significant_out_ = significant_->reserve(room_);
    }
  }

  void finish_tokens() {
    tokens_.set_size(count_);
    if (significant_ != nullptr) {
      significant_->set_size(significant_count_);
    }
  }

  // Returns false so that callers end lexing with return fail(...); the range is clamped into the
  // text, with end never before start.
  auto fail(std::uint32_t start, std::uint32_t end, std::string message) -> bool {
    start = std::min(start, size_);
    end = std::max(start, std::min(end, size_));
    error_ = SyntaxError{std::move(message), start, end};
    // Records whether the error arose while an f-string or t-string was open.
    error_in_fstring_ = mode_index_ > 0;
    return false;
  }

  // Counts each '\n' and each lone '\r' before pos, so "\r\n" counts once; a linear scan, used
  // only to word error messages.
  auto line_of(std::uint32_t pos) const -> int {
    int line = 1;
    for (std::uint32_t i = text_start_; i < pos && i < end_; ++i) {
      if (s_[i] == '\n' || (s_[i] == '\r' && s_[i + 1] != '\n')) {
        ++line;
      }
    }
    return line;
  }

  // The line CPython names in "(detected at line N)": at the end of the text, the last line.
  auto detected_line() const -> int { return line_of(pos_ >= end_ ? end_ - 1 : pos_); }

  // Two for "\r\n", else one: the caller has already seen a line break at pos.
  auto newline_length(std::uint32_t pos) const -> std::uint32_t {
    return (s_[pos] == '\r' && s_[pos + 1] == '\n') ? 2 : 1;
  }

  auto prefix_char() const -> char { return modes_[mode_index_].template_string ? 't' : 'f'; }

  // After a backslash at `pos_`: the line break it joins, or an error.
  auto continuation_line() -> bool {
    // Fails unless the byte after the backslash is a line break; a backslash on the last line
    // meets the implied break, reaches end_ and gives the EOF error.
    std::uint32_t at = pos_;
    ++pos_;
    unsigned char c = s_[pos_];
    if (!is_newline(c)) {
      // CPython points at the character after the backslash.
      return fail(at + 1, at + 1, "unexpected character after line continuation character");
    }
    pos_ += newline_length(pos_);
    if (pos_ >= end_) {
      return fail(pos_, pos_, "unexpected EOF while parsing");
    }
    return true;
  }

  // Measures a line's indentation twice: col with tabs to multiples of 8, altcol with a tab as one
  // column. Both must rank the line alike against the stack, else tabs and spaces are
  // inconsistent; a tab and eight spaces both give col 8 but altcol 1 and 8. The outcome is left
  // in pending_ as INDENT or DEDENTs for lex_code_token.
  auto indentation(bool& blankline) -> bool {
    int col = 0;
    int altcol = 0;
    int cont_line_col = 0;
    std::uint32_t line_start = pos_;
    for (;;) {
      unsigned char c = s_[pos_];
      if (c == ' ') {
        const std::uint32_t run = count_spaces(s_ + pos_);
        col += static_cast<int>(run);
        altcol += static_cast<int>(run);
        pos_ += run;
      } else if (c == '\t') {
        // For example col 3 becomes 8 and col 8 becomes 16.
        col = (col / kTabSize + 1) * kTabSize;
        ++altcol;
        ++pos_;
      } else if (c == '\f') {
        // A form feed resets both counts.
        col = altcol = 0;
        ++pos_;
      } else if (c == '\\') {
        // The column at the first backslash (or at a later one when that column is zero) stands
        // for the indentation of the whole joined line.
        cont_line_col = cont_line_col != 0 ? cont_line_col : col;
        if (!continuation_line()) {
          return false;
        }
        // Errors for this line now point at the line after the joined break.
        line_start = pos_;
      } else {
        break;
      }
    }
    unsigned char c = s_[pos_];
    // A line holding only a comment or nothing leaves the indentation stack alone.
    if (c == '#' || is_newline(c)) {
      blankline = true;
    }
    // Inside brackets indentation means nothing, so no INDENT or DEDENT is made.
    if (blankline || level_ != 0) {
      return true;
    }
    if (cont_line_col != 0) {
      col = altcol = cont_line_col;
    }
    // Same level by real columns: the tab-as-one count must agree as well.
    if (col == indstack_[indent_]) {
      if (altcol != altindstack_[indent_]) {
        return fail_tabs(line_start);
      }
    } else if (col > indstack_[indent_]) {
      if (indent_ + 1 >= kMaxIndent) {
        return fail(line_start, line_start, "too many levels of indentation");
      }
      // Deeper by real columns but not by tab-as-one columns: the two readings disagree.
      if (altcol <= altindstack_[indent_]) {
        return fail_tabs(line_start);
      }
      // One INDENT for the new level, spanning from indent_start_ to the line's first token.
      ++pending_;
      ++indent_;
      indstack_[indent_] = col;
      altindstack_[indent_] = altcol;
      indent_start_ = line_start;
    } else {
      // Each level popped is one DEDENT; with the stack 0, 4, 8 and col 0, two are pending.
      while (indent_ > 0 && col < indstack_[indent_]) {
        --pending_;
        --indent_;
      }
      // The column falls between two levels of the stack.
      if (col != indstack_[indent_]) {
        // CPython reports it at the end of the line.
        std::uint32_t line_end = pos_;
        while (line_end < end_ && !is_newline(s_[line_end])) {
          ++line_end;
        }
        return fail(line_end, line_end, "unindent does not match any outer indentation level");
      }
      if (altcol != altindstack_[indent_]) {
        return fail_tabs(line_start);
      }
    }
    return true;
  }

  // Like CPython, at the start of the line.
  auto fail_tabs(std::uint32_t line_start) -> bool {
    return fail(line_start, line_start, "inconsistent use of tabs and spaces in indentation");
  }

  // Tokens of code (plain code, or the expression part of a replacement field) until the
  // mode changes: a string starts, or a replacement field hands back to literal text.
  auto lex_code(StringMode& mode) -> bool {
    // Returns true when the mode changed, so that run() picks the other lexer.
    const int index = mode_index_;
    for (;;) {
      if (!lex_code_token(mode)) {
        return false;
      }
      // A string mode was pushed or popped, or the field handed back to literal text.
      if (mode_index_ != index || (index > 0 && !mode.in_expression)) {
        return true;
      }
    }
  }

  // One token of code; false when lexing is over.
  [[gnu::always_inline]] auto lex_code_token(StringMode& mode) -> bool {
    // blankline is only known at the first token of a line, where indentation() runs.
    bool blankline = false;
    if (atbol_) {
      atbol_ = false;
      if (!indentation(blankline)) {
        return false;
      }
    }
    // Pending indentation tokens come before the line's first token: all DEDENTs at once,
    // zero-width at pos_, or the single INDENT; the next call lexes the token itself.
    if (pending_ != 0) {
      if (pending_ < 0) {
        for (; pending_ < 0; ++pending_) {
          emit(TokenKind::Dedent, pos_, pos_);
        }
      } else {
        emit(TokenKind::Indent, indent_start_, pos_);
        pending_ = 0;
      }
      return true;
    }
    const bool in_string = mode_index_ > 0;
  // Taken again after a backslash joins lines, so that blanks on the next line are skipped too.
  again:
    while (has_class(s_[pos_], kBlank)) {
      ++pos_;
    }
    const std::uint32_t start = pos_;
    unsigned char c = s_[pos_];

    // A letter, '_' or any non-ASCII byte starts a name; a prefix letter is first tried as the
    // start of a string such as rb'x' or f"{a}".
    if (has_class(c, kIdStart)) {
      if (has_class(c, kPrefix)) {
        int result = try_string_prefix(start);
        if (result >= 0) {
          return result != 0;
        }
      }
      // The ASCII part is scanned 16 bytes at a time; a non-ASCII byte at either end sends the
      // name to the slower path.
      pos_ = static_cast<std::uint32_t>(skip_ascii_name(s_ + pos_) - s_);
      if (s_[pos_] >= 0x80 || c >= 0x80) [[unlikely]] {
        // kIdChar covers every byte from 0x80, so the rest of the UTF-8 name, ASCII or not, is
        // taken here.
        while (has_class(s_[pos_], kIdChar)) {
          ++pos_;
        }
        // In tokenize-module mode the code points are not checked.
        if (!module_mode_ && !verify_identifier(start, pos_)) {
          return false;
        }
        emit(TokenKind::Name, start, pos_, TokenFlagNonAscii);
      } else {
        // keyword_kind reads 8 bytes from start, which the padding allows even for a name at the
        // end of the text.
        emit(keyword_kind(s_ + start, pos_ - start), start, pos_);
      }
      return true;
    }

    switch (c) {
      case '#':
        // The comment ends before its line break, or at the NUL after the text.
        pos_ = static_cast<std::uint32_t>(find_stop(s_ + pos_, '\n', '\r', 0, 0, 0) - s_);
        emit(TokenKind::Comment, start, pos_);
        // A comment on a blank line makes the break after it an NL rather than a NEWLINE.
        comment_newline_ = blankline;
        return true;
      // run() refused NUL bytes inside the text, so this NUL marks the end.
      case 0:  // the sentinel after the text
        if (level_ > 0) {
          if (module_mode_) {
            return fail(pos_, pos_, "unexpected EOF in multi-line statement");
          }
          // The innermost open bracket is reported, e.g. "'(' was never closed" over that bracket.
          std::uint32_t open = paren_pos_[level_ - 1];
          return fail(open, open + 1, std::string("'") + paren_[level_ - 1] + "' was never closed");
        }
        // Zero-width at the end of the text; returning false ends run().
        emit(TokenKind::EndMarker, size_, size_);
        return false;
      case '\n':
      case '\r':
        pos_ += newline_length(pos_);
        atbol_ = true;
        // A break after a blank line, inside brackets or after a comment-only line is NL; any
        // other ends a logical line as NEWLINE.
        if (blankline || level_ > 0 || comment_newline_) {
          comment_newline_ = false;
          emit(TokenKind::Nl, start, pos_);
        } else {
          emit(TokenKind::Newline, start, pos_);
        }
        return true;
      case '.':
        // ".5" is a number: lex_number starts at its fraction.
        if (is_digit(s_[pos_ + 1])) {
          pos_ += 1;
          return lex_number(start, true);
        }
        // Three dots make an Ellipsis; two dots make two Dot tokens.
        if (s_[pos_ + 1] == '.' && s_[pos_ + 2] == '.') {
          pos_ += 3;
          emit(TokenKind::Ellipsis, start, pos_);
          return true;
        }
        ++pos_;
        emit(TokenKind::Dot, start, pos_);
        return true;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return lex_number(start, false);
      case '\'':
      case '"':
        return lex_plain_string(start);
      case '\\':
        if (!continuation_line()) {
          return false;
        }
        goto again;
      default:
        break;
    }

    // Only a ':' at the field's own bracket depth starts its format spec: in f"{d[a:b]}" the '['
    // raises bracket_depth to 2, so the cursor 1 differs from field_start_depth 0 and the colon
    // belongs to the slice. This check precedes lex_operator, so ':=' at that depth also starts a
    // spec.
    if (in_string && mode.field_start_depth >= 0 &&
        (c == ':' || c == '}' || c == '!' || c == '{')) {
      int cursor = mode.bracket_depth - (c != '{' ? 1 : 0);
      if (c == ':' && cursor == mode.field_start_depth) {
        mode.in_expression = false;
        mode.in_format_spec = true;
        ++pos_;
        emit(TokenKind::Colon, start, pos_);
        return true;
      }
    }

    // Two- and three-character operators are tried before the one-character forms below, so '<='
    // is not lexed as '<'.
    if (lex_operator(start)) {
      return true;
    }

    switch (c) {
      case '(':
      case '[':
      case '{':
        // With kMaxLevel 200, the 201st open bracket fails.
        if (level_ >= kMaxLevel) {
          return fail(start, start + 1, "too many nested parentheses");
        }
        // Kept for the "was never closed" and mismatch messages.
        paren_[level_] = static_cast<char>(c);
        paren_pos_[level_] = start;
        ++level_;
        // Brackets are also counted per string, to find where its fields end.
        if (in_string) {
          ++mode.bracket_depth;
        }
        break;
      case ')':
      case ']':
      case '}':
        if (!close_bracket(mode, c, start)) {
          return false;
        }
        break;
      default:
        break;
    }

    TokenKind kind;
    switch (c) {
      case '(':
        kind = TokenKind::LPar;
        break;
      case ')':
        kind = TokenKind::RPar;
        break;
      case '[':
        kind = TokenKind::LSqb;
        break;
      case ']':
        kind = TokenKind::RSqb;
        break;
      case '{':
        kind = TokenKind::LBrace;
        break;
      case '}':
        kind = TokenKind::RBrace;
        break;
      case ':':
        kind = TokenKind::Colon;
        break;
      case ',':
        kind = TokenKind::Comma;
        break;
      case ';':
        kind = TokenKind::Semi;
        break;
      case '+':
        kind = TokenKind::Plus;
        break;
      case '-':
        kind = TokenKind::Minus;
        break;
      case '*':
        kind = TokenKind::Star;
        break;
      case '/':
        kind = TokenKind::Slash;
        break;
      case '|':
        kind = TokenKind::VBar;
        break;
      case '&':
        kind = TokenKind::Amper;
        break;
      case '<':
        kind = TokenKind::Less;
        break;
      case '>':
        kind = TokenKind::Greater;
        break;
      case '=':
        kind = TokenKind::Equal;
        break;
      case '%':
        kind = TokenKind::Percent;
        break;
      case '~':
        kind = TokenKind::Tilde;
        break;
      case '^':
        kind = TokenKind::Circumflex;
        break;
      case '@':
        kind = TokenKind::At;
        break;
      case '!':
        kind = TokenKind::Exclamation;
        break;
      default:
        // Control characters fail; the printable ASCII bytes that start no token, '$', '?' and
        // '`', become ErrorToken.
        if (c < 0x20 || c == 0x7F) {
          return fail(start, start + 1, "invalid non-printable character " + hex4(c));
        }
        kind = TokenKind::ErrorToken;
        break;
    }
    ++pos_;
    emit(kind, start, pos_);
    return true;
  }

  // Checks a closing bracket in this order: a '}' with no bracket open in the string, a closer
  // with nothing open, then a mismatch; tokenize-module mode lets the last two through. On success
  // it pops the bracket and, inside a string, may end the field.
  auto close_bracket(StringMode& mode, unsigned char c, std::uint32_t start) -> bool {
    const bool in_string = mode_index_ > 0;
    // For example f"a}b": lex_string_part hands the '}' to code while bracket_depth is 0.
    if (in_string && mode.bracket_depth == 0 && c == '}') {
      return fail(start, start + 1,
                  std::string(1, prefix_char()) + "-string: single '}' is not allowed");
    }
    if (!module_mode_ && level_ == 0) {
      return fail(start, start + 1, std::string("unmatched '") + static_cast<char>(c) + "'");
    }
    if (level_ > 0) {
      --level_;
      char opening = paren_[level_];
      bool matches = (opening == '(' && c == ')') || (opening == '[' && c == ']') ||
                     (opening == '{' && c == '}');
      if (!module_mode_ && !matches) {
        // The mismatched opener is the field's own '{', as in f"{a)}", so the message is the
        // f-string one.
        if (in_string && opening == '{' && mode.bracket_depth - 1 == mode.field_start_depth) {
          return fail(
              start, start + 1,
              std::string(1, prefix_char()) + "-string: unmatched '" + static_cast<char>(c) + "'");
        }
        std::string message = std::string("closing parenthesis '") + static_cast<char>(c) +
                              "' does not match opening parenthesis '" + opening + "'";
        int open_line = line_of(paren_pos_[level_]);
        // The opening line is named only when it differs from the closer's.
        if (open_line != line_of(start)) {
          message += " on line " + std::to_string(open_line);
        }
        return fail(start, start + 1, std::move(message));
      }
    }
    if (in_string) {
      --mode.bracket_depth;
      if (mode.bracket_depth < 0) {
        return fail(
            start, start + 1,
            std::string(1, prefix_char()) + "-string: unmatched '" + static_cast<char>(c) + "'");
      }
      // The field's own '}' closes it: field_start_depth drops back and literal text resumes.
      if (c == '}' && mode.bracket_depth == mode.field_start_depth) {
        --mode.field_start_depth;
        mode.in_expression = false;
        mode.in_format_spec = false;
      }
    }
    return true;
  }

  // Two- and three-character operators (and the one-character ones that start them).
  auto lex_operator(std::uint32_t start) -> bool {
    // Reads two bytes past start, which the padding always holds.
    unsigned char c = s_[start];
    unsigned char c2 = s_[start + 1];
    unsigned char c3 = s_[start + 2];
    TokenKind kind;
    std::uint32_t length = 2;
    std::uint8_t flags = 0;
    switch (c) {
      case '!':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::NotEqual;
        break;
      case '%':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::PercentEqual;
        break;
      case '&':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::AmperEqual;
        break;
      case '*':
        if (c2 == '*') {
          kind = TokenKind::DoubleStar;
          if (c3 == '=') {
            kind = TokenKind::DoubleStarEqual;
            length = 3;
          }
        } else if (c2 == '=') {
          kind = TokenKind::StarEqual;
        } else {
          return false;
        }
        break;
      case '+':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::PlusEqual;
        break;
      case '-':
        if (c2 == '=') {
          kind = TokenKind::MinEqual;
        } else if (c2 == '>') {
          kind = TokenKind::RArrow;
        } else {
          return false;
        }
        break;
      case '/':
        if (c2 == '/') {
          kind = TokenKind::DoubleSlash;
          if (c3 == '=') {
            kind = TokenKind::DoubleSlashEqual;
            length = 3;
          }
        } else if (c2 == '=') {
          kind = TokenKind::SlashEqual;
        } else {
          return false;
        }
        break;
      case ':':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::ColonEqual;
        break;
      case '<':
        if (c2 == '<') {
          kind = TokenKind::LeftShift;
          if (c3 == '=') {
            kind = TokenKind::LeftShiftEqual;
            length = 3;
          }
        } else if (c2 == '=') {
          kind = TokenKind::LessEqual;
        } else if (c2 == '>') {
          // '<>' becomes NotEqual with a flag, so the parser can tell it from '!='.
          kind = TokenKind::NotEqual;
          flags = TokenFlagAltNotEqual;
        } else {
          return false;
        }
        break;
      case '=':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::EqEqual;
        break;
      case '>':
        if (c2 == '>') {
          kind = TokenKind::RightShift;
          if (c3 == '=') {
            kind = TokenKind::RightShiftEqual;
            length = 3;
          }
        } else if (c2 == '=') {
          kind = TokenKind::GreaterEqual;
        } else {
          return false;
        }
        break;
      case '@':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::AtEqual;
        break;
      case '^':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::CircumflexEqual;
        break;
      case '|':
        if (c2 != '=') {
          return false;
        }
        kind = TokenKind::VBarEqual;
        break;
      default:
        return false;
    }
    pos_ = start + length;
    emit(kind, start, pos_, flags);
    return true;
  }

  // At a letter that may start a string prefix: returns -1 when it is a name after all,
  // else the result of lexing the string (0 = stop, 1 = go on).
  auto try_string_prefix(std::uint32_t start) -> int {
    // Each prefix letter may appear once in either case; a repeat, another letter or any other
    // byte before the quote means a name, e.g. "bb'" or "for".
    bool saw_b = false, saw_r = false, saw_u = false, saw_f = false, saw_t = false;
    std::uint32_t p = start;
    for (;;) {
      // OR-ing 0x20 lowers ASCII letters, so 'R' and 'r' compare alike.
      unsigned char c = s_[p] | 0x20;
      if (!saw_b && c == 'b') {
        saw_b = true;
      } else if (!saw_u && c == 'u') {
        saw_u = true;
      } else if (!saw_r && c == 'r') {
        saw_r = true;
      } else if (!saw_f && c == 'f') {
        saw_f = true;
      } else if (!saw_t && c == 't') {
        saw_t = true;
      } else {
        return -1;
      }
      ++p;
      if (s_[p] == '"' || s_[p] == '\'') {
        break;
      }
    }
    // The first clash in this order is reported; 'r' combines with every letter but 'u', so rb, fr
    // and tr strings pass.
    const char* clash = nullptr;
    if (saw_u && saw_b) {
      clash = "'u' and 'b'";
    } else if (saw_u && saw_r) {
      clash = "'u' and 'r'";
    } else if (saw_u && saw_f) {
      clash = "'u' and 'f'";
    } else if (saw_u && saw_t) {
      clash = "'u' and 't'";
    } else if (saw_b && saw_f) {
      clash = "'b' and 'f'";
    } else if (saw_b && saw_t) {
      clash = "'b' and 't'";
    } else if (saw_f && saw_t) {
      clash = "'f' and 't'";
    }
    if (clash != nullptr) {
      // fail returns false, so this yields 0, which stops lexing.
      return static_cast<int>(fail(start, p, std::string(clash) + " prefixes are incompatible"));
    }
    pos_ = p;
    // f and t strings push a mode; b, r and u strings are lexed whole as one String token.
    if (saw_f || saw_t) {
      return static_cast<int>(start_format_string(start, saw_r, saw_t));
    }
    return static_cast<int>(lex_plain_string(start));
  }

  // Decodes each code point of the name: the first must be '_' or an identifier start, the rest
  // identifier continues, ASCII through the class table and the rest through the Unicode
  // properties. The first failing character is reported over its bytes, quoted only when
  // printable.
  auto verify_identifier(std::uint32_t start, std::uint32_t end) -> bool {
    const unsigned char* p = s_ + start;
    const unsigned char* stop = s_ + end;
    bool first = true;
    while (p < stop) {
      const unsigned char* at = p;
      // The padding covers a character cut short by the end of the text.
      const auto cp = static_cast<std::int32_t>(decode_valid_utf8(p));
      bool ok = first
                    ? (cp == '_' || (cp < 0x80 ? has_class(static_cast<unsigned char>(cp), kIdStart)
                                               : is_xid_start(cp)))
                    : (cp < 0x80 ? has_class(static_cast<unsigned char>(cp), kIdChar)
                                 : is_xid_continue(cp));
      first = false;
      if (!ok) {
        auto offset = static_cast<std::uint32_t>(at - s_);
        auto after = static_cast<std::uint32_t>(p - s_);
        if (is_printable(cp)) {
          return fail(offset, after, "invalid character '" + utf8_of(cp) + "' (" + hex4(cp) + ")");
        }
        return fail(offset, after, "invalid non-printable character " + hex4(cp));
      }
    }
    return true;
  }

  // Numbers, after CPython's lexer: the checks that only its parser makes are skipped in
  // tokenize-module mode.
  auto lex_number(std::uint32_t start, bool from_fraction) -> bool {
    if (from_fraction) {
      return lex_fraction(start);
    }
    // A leading 0 may start a hex, octal or binary literal, or a run of zeros.
    if (s_[pos_] == '0') {
      ++pos_;
      unsigned char c = s_[pos_] | 0x20;
      if (c == 'x') {
        ++pos_;
        // A single '_' may precede each group of digits: "0x_1f" and "0x1_f" pass, while "0x" and
        // "0x__1" fail zero-width on the byte before the bad one.
        do {
          if (s_[pos_] == '_') {
            ++pos_;
          }
          if (!has_class(s_[pos_], kHex)) {
            return fail(pos_ - 1, pos_ - 1, "invalid hexadecimal literal");
          }
          while (has_class(s_[pos_], kHex)) {
            ++pos_;
          }
        } while (s_[pos_] == '_');
        return end_of_number(start, "hexadecimal");
      }
      if (c == 'o' || c == 'b') {
        // Digits below limit are valid: '0' to '7' for octal, '0' and '1' for binary.
        const char limit = c == 'o' ? '8' : '2';
        const char* name = c == 'o' ? "octal" : "binary";
        ++pos_;
        do {
          if (s_[pos_] == '_') {
            ++pos_;
          }
          unsigned char d = s_[pos_];
          if (d < '0' || d >= limit) {
            // A decimal digit out of range is named and spanned, e.g. "0o8" gives "invalid digit
            // '8' in octal literal".
            if (is_digit(d)) {
              return fail(pos_, pos_ + 1,
                          std::string("invalid digit '") + static_cast<char>(d) + "' in " + name +
                              " literal");
            }
            return fail(pos_ - 1, pos_ - 1, std::string("invalid ") + name + " literal");
          }
          while (s_[pos_] >= '0' && s_[pos_] < limit) {
            ++pos_;
          }
        } while (s_[pos_] == '_');
        // After the last valid digit, as in "0b12", the '2' is out of range too.
        if (is_digit(s_[pos_])) {
          return fail(pos_, pos_ + 1,
                      std::string("invalid digit '") + static_cast<char>(s_[pos_]) + "' in " +
                          name + " literal");
        }
        return end_of_number(start, name);
      }
      bool nonzero = false;
      // Consumes the zeros, single underscores between them allowed, so "0_0" is one number.
      for (;;) {
        if (s_[pos_] == '_') {
          ++pos_;
          if (!is_digit(s_[pos_])) {
            return fail(pos_ - 1, pos_ - 1, "invalid decimal literal");
          }
        }
        if (s_[pos_] != '0') {
          break;
        }
        ++pos_;
      }
      std::uint32_t zeros_end = pos_;
      // A nonzero digit after the zeros, as in "0123", is allowed only when a fraction, exponent
      // or 'j' follows, e.g. "012.5" or "012j".
      if (is_digit(s_[pos_])) {
        nonzero = true;
        if (!decimal_tail()) {
          return false;
        }
      }
      c = s_[pos_];
      if (c == '.') {
        ++pos_;
        return lex_fraction(start);
      }
      if (c == 'e' || c == 'E' || c == 'j' || c == 'J') {
        return lex_exponent(start);
      }
      // The error spans the leading zeros only.
      if (nonzero && !module_mode_) {
        return fail(start, zeros_end,
                    "leading zeros in decimal integer literals are not permitted; use an 0o "
                    "prefix for octal integers");
      }
      return end_of_number(start, "decimal");
    }
    // A number starting with 1 to 9: integer part, an optional '.', then fraction and exponent;
    // "1." is a valid number.
    if (!decimal_tail()) {
      return false;
    }
    if (s_[pos_] == '.') {
      ++pos_;
    }
    return lex_fraction(start);
  }

  // After the '.' of a number (or after an integer part without one).
  auto lex_fraction(std::uint32_t start) -> bool {
    if (is_digit(s_[pos_]) && !decimal_tail()) {
      return false;
    }
    return lex_exponent(start);
  }

  auto lex_exponent(std::uint32_t start) -> bool {
    unsigned char c = s_[pos_];
    // An 'e' followed by neither a digit nor a sign ends the number before it, so "1else" is the
    // number 1 and the keyword else, while "1ex" is an invalid decimal literal.
    if (c == 'e' || c == 'E') {
      std::uint32_t e_pos = pos_;
      ++pos_;
      c = s_[pos_];
      // A sign must be followed by a digit: "1e+" fails zero-width on the sign.
      if (c == '+' || c == '-') {
        ++pos_;
        if (!is_digit(s_[pos_])) {
          return fail(pos_ - 1, pos_ - 1, "invalid decimal literal");
        }
      } else if (!is_digit(c)) {
        pos_ = e_pos;
        if (!verify_end_of_number("decimal")) {
          return false;
        }
        emit(TokenKind::Number, start, e_pos);
        pos_ = e_pos;
        return true;
      }
      if (!decimal_tail()) {
        return false;
      }
    }
    c = s_[pos_];
    // A trailing 'j' or 'J' makes the number imaginary.
    if (c == 'j' || c == 'J') {
      ++pos_;
      return end_of_number(start, "imaginary");
    }
    return end_of_number(start, "decimal");
  }

  // Consumes digits with single underscores between them: "1_000" passes, while "1__0" and "1_"
  // fail zero-width on the first underscore.
  auto decimal_tail() -> bool {
    for (;;) {
      while (is_digit(s_[pos_])) {
        ++pos_;
      }
      if (s_[pos_] != '_') {
        return true;
      }
      ++pos_;
      if (!is_digit(s_[pos_])) {
        return fail(pos_ - 1, pos_ - 1, "invalid decimal literal");
      }
    }
  }

  // Emits the number only when nothing forbidden is glued to its end.
  auto end_of_number(std::uint32_t start, const char* kind) -> bool {
    if (!verify_end_of_number(kind)) {
      return false;
    }
    emit(TokenKind::Number, start, pos_);
    return true;
  }

  // A number glued to a name is an error, except before the keywords that may follow a
  // number in valid code (`1if x else y`), which CPython only warns about. Like CPython's,
  // the number errors sit, zero-width, on the last character before the offending one.
  auto verify_end_of_number(const char* kind) -> bool {
    // The tokenize module accepts numbers glued to names.
    if (module_mode_) {
      return true;
    }
    const unsigned char* p = s_ + pos_;
    // A whole keyword must follow (`1else` but not `1elsewhere`); after an 'i' CPython
    // looks at one more letter only.
    auto followed_by = [p](std::string_view rest) {
      for (std::size_t k = 0; k < rest.size(); ++k) {
        if (p[k + 1] != static_cast<unsigned char>(rest[k])) {
          return false;
        }
      }
      return !has_class(p[rest.size() + 1], kIdChar);
    };
    bool keyword = false;
    switch (p[0]) {
      case 'a':
        keyword = followed_by("nd");
        break;
      case 'e':
        keyword = followed_by("lse");
        break;
      case 'f':
        keyword = followed_by("or");
        break;
      case 'i':
        // For example "1isx" passes and "1ix" fails.
        keyword = p[1] == 'f' || p[1] == 'n' || p[1] == 's';
        break;
      case 'o':
        keyword = followed_by("r");
        break;
      case 'n':
        keyword = followed_by("ot");
        break;
      default:
        break;
    }
    // A non-ASCII byte after the number is left for the next token.
    if (!keyword && p[0] < 0x80 && has_class(p[0], kIdChar)) {
      return fail(pos_ - 1, pos_ - 1, std::string("invalid ") + kind + " literal");
    }
    return true;
  }

  // A string or bytes literal, prefix included, from `start`; `pos_` is at its quote.
  auto lex_plain_string(std::uint32_t start) -> bool {
    const std::uint32_t quote_pos = pos_;
    const unsigned char quote = s_[pos_++];
    int quote_size = 1;
    int end_quote_size = 0;
    // Two equal quotes with no third make an empty string: end_quote_size already equals
    // quote_size, so the loop is skipped.
    if (s_[pos_] == quote) {
      if (s_[pos_ + 1] == quote) {
        quote_size = 3;
        pos_ += 2;
      } else {
        ++pos_;
        end_quote_size = 1;
      }
    }
    bool escaped_quote = false;
    std::uint8_t flags = 0;
    while (end_quote_size != quote_size) {
      // Ordinary bytes break any run of closing quotes and are skipped in bulk up to the next
      // quote, backslash, line break or NUL.
      if (!has_class(s_[pos_], kStrStop)) {
        end_quote_size = 0;
        pos_ = static_cast<std::uint32_t>(find_stop(s_ + pos_, quote, '\\', '\n', '\r', 0) - s_);
      }
      unsigned char c = s_[pos_];
      // A single-quoted string may not cross a line break, and no string may run past the end of
      // the text.
      if (pos_ >= end_ || (quote_size == 1 && is_newline(c))) {
        return fail_unterminated_string(start, quote_pos, quote, quote_size, escaped_quote);
      }
      ++pos_;
      // Closing quotes are counted; a triple-quoted string ends only at three in a row.
      if (c == quote) {
        ++end_quote_size;
        continue;
      }
      end_quote_size = 0;
      if (c == '\r') {
        // Marks that the value may differ from the text, so the parser must look at it again.
        flags = TokenFlagBackslashOrCr;
      }
      // A backslash skips the next byte, or a whole "\r\n", so an escaped quote or break does not
      // end the string.
      if (c == '\\') {
        flags = TokenFlagBackslashOrCr;
        unsigned char escaped = s_[pos_];
        if (pos_ < end_) {
          pos_ += is_newline(escaped) ? newline_length(pos_) : 1;
        }
        // Remembered for the hint in the unterminated-string message.
        if (escaped == quote) {
          escaped_quote = true;
        }
      }
    }
    emit(TokenKind::String, start, pos_, flags);
    return true;
  }

  auto fail_unterminated_string(std::uint32_t start, std::uint32_t quote_pos, unsigned char quote,
                                int quote_size, bool escaped_quote) -> bool {
    int detected = detected_line();
    // A string in a field that opens with the enclosing string's own quote, as in f"{x" at the end
    // of a line, reads to the line's end; it is reported as a missing '}' at that quote.
    if (mode_index_ > 0) {
      const StringMode& mode = modes_[mode_index_];
      if (mode.quote == static_cast<char>(quote) && mode.quote_size == quote_size) {
        return fail(quote_pos, quote_pos + 1,
                    std::string(1, prefix_char()) + "-string: expecting '}'");
      }
    }
    if (quote_size == 3) {
      return fail(start, pos_,
                  "unterminated triple-quoted string literal (detected at line " +
                      std::to_string(detected) + ")");
    }
    std::string message =
        "unterminated string literal (detected at line " + std::to_string(detected) + ")";
    if (escaped_quote) {
      message += "; perhaps you escaped the end quote?";
    }
    return fail(start, pos_, std::move(message));
  }

  // The prefix of an f-string or t-string: pushes its mode; `pos_` is at its quote.
  auto start_format_string(std::uint32_t start, bool raw, bool template_string) -> bool {
    // For example f'' has one quote after the first, so quote_size stays 1 and the next part meets
    // the closing quote at once.
    const char quote = static_cast<char>(s_[pos_]);
    ++pos_;
    std::uint8_t quote_size = 1;
    if (s_[pos_] == static_cast<unsigned char>(quote) &&
        s_[pos_ + 1] == static_cast<unsigned char>(quote)) {
      quote_size = 3;
      pos_ += 2;
    }
    // Each nested f-string or t-string takes one entry of modes_.
    if (mode_index_ + 1 >= kMaxFStringLevel) {
      return fail(start, pos_, "too many nested f-strings or t-strings");
    }
    ++mode_index_;
    // The new mode starts with no field open: bracket_depth 0 and field_start_depth -1.
    modes_[mode_index_] = StringMode{start, quote, quote_size, raw, template_string};
    // The start token spans the prefix and the opening quotes.
    emit(template_string ? TokenKind::TStringStart : TokenKind::FStringStart, start, pos_);
    return true;
  }

  // Literal text of an f-string or t-string, its end, or the '{' of a replacement field.
  auto lex_string_part(StringMode& mode) -> bool {
    const TokenKind middle =
        mode.template_string ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
    const std::uint32_t start = pos_;
    // An unescaped '{' at the start opens a field at once, with no empty middle token.
    if (s_[pos_] == '{' && s_[pos_ + 1] != '{') {
      return open_field(mode, start);
    }
    {
      // Closing quotes end the string and pop its mode; a shorter run, e.g. two quotes of a
      // triple-quoted string, stays in the literal text.
      int i = 0;
      while (i < mode.quote_size && s_[pos_] == static_cast<unsigned char>(mode.quote)) {
        ++pos_;
        ++i;
      }
      if (i == mode.quote_size) {
        emit(mode.template_string ? TokenKind::TStringEnd : TokenKind::FStringEnd, start, pos_);
        --mode_index_;
        return true;
      }
    }
    bool unicode_escape = false;
    int end_quote_size = 0;
    while (end_quote_size != mode.quote_size) {
      unsigned char c = s_[pos_];
      // Spec rules apply only while a field is open.
      const bool in_format_spec = mode.in_format_spec && mode.field_start_depth >= 0;
      if (pos_ >= end_ || (mode.quote_size == 1 && is_newline(c))) {
        // A line break in a triple-quoted string's spec hands back to code, which lexes the break;
        // in a single-quoted string it is an error.
        if (in_format_spec && is_newline(c)) {
          if (mode.quote_size == 1) {
            const char p = prefix_char();
            return fail(pos_, pos_,
                        std::string(1, p) +
                            "-string: newlines are not allowed in format specifiers for single "
                            "quoted " +
                            p + "-strings");
          }
          mode.in_expression = true;
          mode.in_format_spec = false;
          emit(middle, start, pos_);
          return true;
        }
        // The message spans from the string's prefix to the end reached.
        const char p = prefix_char();
        std::string detected = std::to_string(detected_line());
        if (mode.quote_size == 3) {
          return fail(mode.start, pos_,
                      std::string("unterminated triple-quoted ") + p +
                          "-string literal (detected at line " + detected + ")");
        }
        return fail(mode.start, pos_,
                    std::string("unterminated ") + p + "-string literal (detected at line " +
                        detected + ")");
      }
      ++pos_;
      if (c == static_cast<unsigned char>(mode.quote)) {
        ++end_quote_size;
        continue;
      }
      end_quote_size = 0;
      // Outside a spec "{{" is one literal '{': the middle keeps the first brace and skips the
      // second, so "a{{b" gives "a{" and then "b". Any other '{' ends the text before it and opens
      // a field.
      if (c == '{') {
        if (s_[pos_] != '{' || in_format_spec) {
          --pos_;
          emit(middle, start, pos_);
          return open_field(mode, pos_);
        }
        ++pos_;
        emit(middle, start, pos_ - 1);
        return true;
      }
      if (c == '}') {
        // A '}' after \N{ closes the named escape and stays literal.
        if (unicode_escape) {
          emit(middle, start, pos_);
          return true;
        }
        // "}}" outside a spec and outside brackets is one literal '}'. Any other '}' is left for
        // code, where close_bracket ends the field or reports a single '}', as for f"a}b".
        if (s_[pos_] == '}' && !in_format_spec && mode.bracket_depth == 0) {
          ++pos_;
          emit(middle, start, pos_ - 1);
        } else {
          --pos_;
          mode.in_expression = true;
          mode.in_format_spec = false;
          emit(middle, start, pos_);
        }
        return true;
      }
      if (c == '\\') {
        unsigned char peek = s_[pos_];
        // "\{" keeps the brace for the next turn, so it still opens a field or pairs as "{{".
        if (peek == '{' || peek == '}') {
          continue;
        }
        if (pos_ < end_) {
          pos_ += is_newline(peek) ? newline_length(pos_) : 1;
        }
        // Outside raw strings \N{ starts a named escape whose '}' is literal.
        if (!mode.raw && peek == 'N' && s_[pos_] == '{') {
          ++pos_;
          unicode_escape = true;
        }
      }
    }
    // The loop ran past the closing quotes; stepping back leaves them for the next call, which
    // emits the end token.
    pos_ -= mode.quote_size;
    emit(middle, start, pos_);
    return true;
  }

  // At the '{' of a replacement field (not yet consumed): the lexer turns to code.
  auto open_field(StringMode& mode, std::uint32_t at) -> bool {
    ++mode.field_start_depth;
    if (mode.field_start_depth >= kMaxExprNesting) {
      return fail(at, at + 1,
                  std::string(1, prefix_char()) + "-string: expressions nested too deeply");
    }
    // The '{' itself is then lexed as code, raising bracket_depth.
    mode.in_expression = true;
    mode.in_format_spec = false;
    return true;
  }

  const unsigned char* s_;  // the padded text
  std::uint32_t size_;      // length of the text
  std::uint32_t end_ = 0;   // length with the implicit final line break
  std::uint32_t pos_ = 0;
  std::uint32_t text_start_ = 0;  // after a byte-order mark
  bool module_mode_;
  TokenBuffer& tokens_;
  TokenBuffer* significant_;  // the tokens without comments and NL, when asked for
  Token* out_ = nullptr;
  Token* significant_out_ = nullptr;
  std::size_t count_ = 0;
  std::size_t significant_count_ = 0;
  std::size_t room_ = 0;  // tokens both buffers hold
  std::optional<SyntaxError> error_;

  // Set after every line break, so that the next token first measures indentation.
  bool atbol_ = true;
  // Carries blankline from a comment to the line break after it.
  bool comment_newline_ = false;
  int pending_ = 0;  // INDENT (> 0) or DEDENTs (< 0) to emit before the next token
  // Top of indstack_ and altindstack_; entry 0 is column 0.
  int indent_ = 0;
  // Start of the line that opened the newest level, where its INDENT begins.
  std::uint32_t indent_start_ = 0;
  std::array<int, kMaxIndent + 1> indstack_{};
  std::array<int, kMaxIndent + 1> altindstack_{};

  // Open brackets of all modes together; paren_ and paren_pos_ hold the first level_ entries.
  int level_ = 0;
  std::array<char, kMaxLevel> paren_{};
  std::array<std::uint32_t, kMaxLevel> paren_pos_{};

  // 0 in plain code, else the index in modes_ of the innermost f-string or t-string.
  int mode_index_ = 0;
  bool error_in_fstring_ = false;
  std::array<StringMode, kMaxFStringLevel + 1> modes_{};
};

}  // namespace

// Takes over a buffer whose first length bytes are the text, and pads it.
PaddedText::PaddedText(std::string&& buffer, std::size_t length)
    : buffer_(std::move(buffer)), length_(length) {
  pad();
}

// Reserves room for the padding first, so the resize in pad does not reallocate.
void PaddedText::assign(std::string_view text) {
  buffer_.reserve(text.size() + PaddedText::kPadding);
  buffer_.assign(text);
  length_ = text.size();
  pad();
}

// Grows the buffer to length_ + kPadding bytes and zeroes the padding; when the text, past any
// byte-order mark, does not end in a line break, the first padding byte becomes '\n', the implied
// break. An empty text or a lone mark gets none.
void PaddedText::pad() {
  buffer_.resize(length_ + PaddedText::kPadding);
  std::memset(buffer_.data() + length_, 0, PaddedText::kPadding);
  const std::string_view text(buffer_.data(), length_);
  const std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (length_ > bom && !is_newline(static_cast<unsigned char>(text.back()))) {
    buffer_[length_] = '\n';
  }
}

auto tokenize(std::string_view text) -> TokenizeResult { return tokenize(text, {}); }

// Copies the text into a padded buffer, lexes it without a significant stream and copies the
// tokens into the result.
auto tokenize(std::string_view text, TokenizeOptions options) -> TokenizeResult {
  TokenizeResult result;
  // Offsets are 32-bit and the lexer looks a few bytes past any offset: a larger text is
  // refused here rather than wrapped around.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() - 2 * kPadding) {
    result.error = SyntaxError{"source text too large", 0, 0};
    return result;
  }
  TokenBuffer tokens;
  // PaddedText(text) copies the text; the temporary lives until run() returns.
  TokenizeStatus status = Lexer(PaddedText(text), options, tokens, nullptr).run();
  // The tokens lexed before an error are returned along with it.
  result.tokens.assign(tokens.view().begin(), tokens.view().end());
  result.error = std::move(status.error);
  result.error_in_fstring = status.error_in_fstring;
  return result;
}

// Lexes into caller-owned buffers that are reused from text to text, filling significant with
// every token but comments and NL.
auto tokenize_into(const PaddedText& text, TokenizeOptions options, TokenBuffer& tokens,
                   TokenBuffer& significant) -> TokenizeStatus {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() - 2 * kPadding) {
    // Both are cleared so that no tokens of an earlier text remain.
    tokens.clear();
    significant.clear();
    return TokenizeStatus{SyntaxError{"source text too large", 0, 0}};
  }
  return Lexer(text, options, tokens, &significant).run();
}

}  // namespace zorvik::syntax
