// String literals: prefixes, escape decoding, implicit concatenation, f-strings and
// t-strings with their replacement fields.
#include <algorithm>
#include <string>

#include "support/utf8.h"
#include "syntax/parser_impl.h"

namespace zorvik::syntax::detail {

namespace {

// Result of scanning one literal's prefix: the part flags and kind, the quote length (1 or 3), and
// how many characters come before the opening quote.
struct Prefix {
  StringPart part;
  std::size_t quote_length = 1;
  std::size_t prefix_length = 0;
};

// Every character before the first quote counts toward prefix_length; letters outside r, b, u, f
// and t are skipped but still counted. When several kind letters appear, bytes wins over f, then
// t, then plain.
auto read_prefix(std::string_view literal) -> Prefix {
  Prefix p;
  std::size_t i = 0;
  bool bytes = false;
  bool fstring = false;
  bool tstring = false;
  while (i < literal.size() && literal[i] != '\'' && literal[i] != '"') {
    switch (literal[i]) {
      case 'r':
      case 'R':
        p.part.raw = true;
        break;
      case 'b':
      case 'B':
        bytes = true;
        break;
      case 'u':
      case 'U':
        p.part.unicode = true;
        break;
      case 'f':
      case 'F':
        fstring = true;
        break;
      case 't':
      case 'T':
        tstring = true;
        break;
      default:
        break;
    }
    ++i;
  }
  p.prefix_length = i;
  p.part.type = bytes     ? StringPart::Bytes
                : fstring ? StringPart::FString
                : tstring ? StringPart::TString
                          : StringPart::Plain;
  // A triple quote needs three equal characters after the prefix. In `rb'''x'''` the prefix length
  // is 2 and positions 2 to 4 are all `'`, so the quote length is 3. In the empty `''` the check 2
  // < 2 fails, so the quote length stays 1.
  if (i + 2 < literal.size() && literal[i + 1] == literal[i] && literal[i + 2] == literal[i]) {
    p.quote_length = 3;
  }
  return p;
}

// Returns 0 to 15 for a hex digit and -1 for anything else; the escape decoder uses -1 as its "not
// a hex digit" test.
auto hex_value(char c) -> int {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

// Appends the decoded body to out without clearing it, so adjacent literals accumulate in one
// buffer. Every error range is literal_range_, which callers set to the current token before
// calling. With fstring set, brace pairs are also collapsed.
void Parser::decode_literal_text(std::string_view body, bool raw, bool bytes, std::string& out,
                                 std::uint32_t offset, bool fstring) {
  std::size_t i = 0;
  std::size_t n = body.size();
  // CPython reports a bad literal as a whole, from its prefix to its closing quote.
  auto error_range = [&](std::size_t, std::size_t) -> Range { return literal_range_; };
  (void)offset;
  while (i < n) {
    // Most of a literal stands for itself: copy the run up to the next byte that may not.
    std::size_t run = i;
    // Stops at the first byte that needs handling. Braces count only in f-string text, and high
    // bytes count only in bytes literals.
    while (run < n) {
      const char b = body[run];
      if (b == '\\' || b == '\r' || (fstring && (b == '{' || b == '}')) ||
          (bytes && static_cast<unsigned char>(b) >= 0x80)) {
        break;
      }
      ++run;
    }
    out.append(body.data() + i, run - i);
    i = run;
    if (i == n) {
      break;
    }
    char c = body[i];
    // Both CR and CRLF become a single LF, so "a\r\nb" decodes to "a\nb".
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (fstring && (c == '{' || c == '}')) {
      out += c;
      // A doubled brace yields one brace and consumes two bytes; a single brace is copied and
      // consumes one.
      i += (i + 1 < n && body[i + 1] == c) ? 2 : 1;
      continue;
    }
    if (bytes && static_cast<unsigned char>(c) >= 0x80) {
      fail("bytes can only contain ASCII literal characters", error_range(i, i + 1));
    }
    // Raw literals and non-backslash bytes are copied unchanged. Advancing by one before a CR
    // leaves that CR for the translation branch on the next pass.
    if (c != '\\' || raw) {
      if (c == '\\' && i + 1 < n && body[i + 1] == '\r') {
        // A raw backslash keeps the line break after it, translated.
        out += '\\';
        ++i;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    // A backslash as the final byte has nothing to escape, so it is kept as written.
    if (i + 1 >= n) {
      out += '\\';
      ++i;
      continue;
    }
    char e = body[i + 1];
    std::size_t start = i;
    i += 2;
    switch (e) {
      // A backslash followed by LF, CR or CRLF is a line continuation and emits nothing.
      case '\n':
        break;
      case '\r':
        if (i < n && body[i] == '\n') {
          ++i;
        }
        break;
      case '\\':
        out += '\\';
        break;
      case '\'':
        out += '\'';
        break;
      case '"':
        out += '"';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      // Takes at most three octal digits in total. `\101` gives 65 ('A'). `\777` gives 511: in
      // bytes that is masked to 0xFF, and in text it becomes the UTF-8 encoding of U+01FF.
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        unsigned value = static_cast<unsigned>(e - '0');
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k) {
          value = value * 8 + static_cast<unsigned>(body[i] - '0');
          ++i;
        }
        if (bytes) {
          out += static_cast<char>(value & 0xFF);
        } else {
          append_utf8(out, value);
        }
        break;
      }
      case 'x':
      case 'u':
      case 'U': {
        if (bytes && e != 'x') {
          out += '\\';
          out += e;
          break;
        }
        int digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        char32_t value = 0;
        for (int k = 0; k < digits; ++k) {
          if (i >= n || hex_value(body[i]) < 0) {
            std::string message =
                bytes ? "(value error) invalid \\x escape at position " + std::to_string(start)
                      : "(unicode error) 'unicodeescape' codec can't decode bytes in position " +
                            std::to_string(start) + "-" + std::to_string(i - 1) + ": truncated \\" +
                            e + std::string(static_cast<std::size_t>(digits), 'X') + " escape";
            fail(std::move(message), error_range(start, i));
          }
          value = value * 16 + static_cast<char32_t>(hex_value(body[i]));
          ++i;
        }
        if (bytes) {
          // Two hex digits give at most 0xFF, so the value fits in one byte.
          out += static_cast<char>(value);
        } else {
          // Eight hex digits can reach 0xFFFFFFFF; anything above the last code point, 0x10FFFF,
          // is rejected.
          if (value > 0x10FFFF) {
            fail("(unicode error) 'unicodeescape' codec can't decode bytes in position " +
                     std::to_string(start) + "-" + std::to_string(i - 1) +
                     ": illegal Unicode character",
                 error_range(start, i));
          }
          append_utf8(out, value);
        }
        break;
      }
      // Takes the name between `{` and the next `}`. A missing `{` or `}`, an empty name, or an
      // unknown name is an error. On success, i moves past the `}`.
      case 'N': {
        if (bytes) {
          out += "\\N";
          break;
        }
        std::size_t close = i < n && body[i] == '{' ? body.find('}', i) : std::string_view::npos;
        char32_t value = 0;
        if (close == std::string_view::npos || close == i + 1 ||
            !lookup_unicode_name(body.substr(i + 1, close - i - 1), value)) {
          std::string message =
              "(unicode error) 'unicodeescape' codec can't decode bytes in position " +
              std::to_string(start) + "-" +
              std::to_string((close == std::string_view::npos ? i : close + 1) - 1) + ": " +
              (close == std::string_view::npos ? "malformed \\N character escape"
                                               : "unknown Unicode character name");
          fail(std::move(message), error_range(start, i));
        }
        append_utf8(out, value);
        i = close + 1;
        break;
      }
      // An unknown escape keeps both the backslash and the character, so `\q` stays `\q`.
      default:
        out += '\\';
        if (fstring && (e == '{' || e == '}')) {
          // `\{` is a backslash, then the brace handled as text.
          i -= 1;
          break;
        }
        out += e;
        break;
    }
  }
}

// Turns the text gathered so far into a Str constant and clears the buffer. Empty text makes no
// node. An end before the start is clamped so the range never runs backwards.
void Parser::flush_text(std::vector<Expr*>& values, std::string& pending, std::uint32_t start,
                        std::uint32_t end) {
  if (pending.empty()) {
    return;
  }
  auto* c = node<Constant>({start, end < start ? start : end});
  c->type = Constant::Str;
  c->value = arena_.copy_string(pending);
  values.push_back(c);
  pending.clear();
}

// Fast path first, then a general path that concatenates every adjacent string, f-string and
// t-string token into one node. Decoded text builds up in pending. Fields and part records go onto
// the shared exprs_ and string_parts_ stacks, and the marks tell finish where this literal's
// entries begin.
auto Parser::parse_strings() -> Expr* {
  std::size_t first = pos_;
  if (at(TokenKind::String) && kind_at(1) != TokenKind::String &&
      kind_at(1) != TokenKind::FStringStart && kind_at(1) != TokenKind::TStringStart) {
    // A lone literal without escapes or line breaks to translate is its own value.
    const Token& t = tok();
    std::string_view literal = text(t);
    Prefix prefix = read_prefix(literal);
    std::size_t body_start = prefix.prefix_length + prefix.quote_length;
    std::string_view body =
        literal.substr(body_start, literal.size() - body_start - prefix.quote_length);
    bool bytes = prefix.part.type == StringPart::Bytes;
    // The tokenizer saw whether the body holds a backslash or a carriage return; only raw
    // literals that do, and bytes (which must be ASCII), are looked at again.
    bool simple = (t.flags & TokenFlagBackslashOrCr) == 0;
    // Raw literals keep backslashes as written, so only a CR forces them through the decoder.
    // Non-raw literals with either byte stay on the slow path.
    if (!simple && prefix.part.raw) {
      simple = body.find('\r') == std::string_view::npos;
    }
    // A bytes literal with a non-ASCII byte goes to the slow path, where the decoder reports it.
    if (simple && bytes) {
      simple = std::none_of(body.begin(), body.end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    if (simple) {
      ++pos_;
      prefix.part.range = {t.start, t.end};
      auto* part = arena_.make<StringPart>(prefix.part);
      auto* c = node<Constant>({t.start, t.end});
      c->type = bytes ? Constant::Bytes : Constant::Str;
      c->kind_u = literal[0] == 'u';  // CPython marks only a lower-case prefix
      // The constant points straight at the body in the source text, so no copy is made.
      c->value = body;
      c->parts = StringParts(part, 1);
      return c;
    }
  }
  auto parts_mark = string_parts_.size();
  auto values_mark = exprs_.size();
  std::string pending;
  std::uint32_t pending_start = tok().start;
  bool has_bytes = false;
  bool has_text = false;
  bool has_f = false;
  bool has_t = false;
  while (at(TokenKind::String) || at(TokenKind::FStringStart) || at(TokenKind::TStringStart)) {
    const Token& t = tok();
    std::string_view literal = text(t);
    Prefix prefix = read_prefix(literal);
    if (t.kind == TokenKind::String) {
      ++pos_;
      prefix.part.range = {t.start, t.end};
      string_parts_.push_back(prefix.part);
      bool bytes = prefix.part.type == StringPart::Bytes;
      (bytes ? has_bytes : has_text) = true;
      std::size_t body_start = prefix.prefix_length + prefix.quote_length;
      std::size_t body_length = literal.size() - body_start - prefix.quote_length;
      // A run of text starts at the first literal that adds to it. In `"" "a"`, the empty first
      // literal leaves pending empty, so the start moves to `"a"`.
      if (pending.empty()) {
        pending_start = t.start;
      }
      literal_range_ = {t.start, t.end};
      decode_literal_text(literal.substr(body_start, body_length), prefix.part.raw, bytes, pending,
                          t.start + static_cast<std::uint32_t>(body_start), false);
      continue;
    }
    bool template_string = t.kind == TokenKind::TStringStart;
    (template_string ? has_t : has_f) = true;
    std::size_t part_index = string_parts_.size();
    string_parts_.push_back(prefix.part);
    if (pending.empty()) {
      pending_start = t.start;
    }
    ++pos_;
    // Text from preceding plain literals is still in pending, so `"a" f"b{x}"` yields the constant
    // "ab" followed by the field.
    parse_fstring(exprs_, pending, pending_start, template_string, prefix.part.raw);
    string_parts_[part_index].range = {t.start, last_end()};
  }
  Range range = range_from(first);
  StringParts parts = finish(string_parts_, parts_mark);
  // The t-string check runs first, so a t-string mixed with bytes reports the t-string message.
  if (has_t && (has_bytes || has_text || has_f)) {
    fail("cannot mix t-string literals with string or bytes literals", range);
  }
  if (has_bytes && (has_text || has_f)) {
    // This error points at the token after the last literal.
    fail("cannot mix bytes and nonbytes literals", {tok().start, tok().end});
  }
  // Without f- or t-strings, the whole group is one constant. The u-marker is read from the first
  // literal's first source character.
  if (!has_f && !has_t) {
    auto* c = node<Constant>(range);
    c->type = has_bytes ? Constant::Bytes : Constant::Str;
    c->kind_u = source_[parts[0].range.start] == 'u';  // only a lower-case prefix counts
    c->value = arena_.copy_string(pending);
    c->parts = parts;
    return c;
  }
  // Any text after the last replacement field becomes the trailing constant.
  flush_text(exprs_, pending, pending_start, range.end);
  if (has_t) {
    auto* n = node<TemplateStr>(range);
    n->values = finish(exprs_, values_mark);
    n->parts = parts;
    return n;
  }
  auto* n = node<JoinedStr>(range);
  n->values = finish(exprs_, values_mark);
  n->parts = parts;
  return n;
}

// Consumes tokens up to and including the matching end token. Text tokens are decoded into pending
// with brace collapsing, and each `{` starts a field. Any other token is a syntax error.
void Parser::parse_fstring(std::vector<Expr*>& values, std::string& pending,
                           std::uint32_t& pending_start, bool template_string, bool raw) {
  TokenKind middle = template_string ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  TokenKind end = template_string ? TokenKind::TStringEnd : TokenKind::FStringEnd;
  while (true) {
    if (at(middle)) {
      if (pending.empty()) {
        pending_start = tok().start;
      }
      literal_range_ = {tok().start, tok().end};
      decode_literal_text(text(tok()), raw, false, pending, tok().start, true);
      ++pos_;
    } else if (at(TokenKind::LBrace)) {
      parse_replacement_field(values, pending, pending_start, template_string, raw, middle);
    } else if (accept(end)) {
      return;
    } else {
      fail_unexpected();
    }
  }
}

void Parser::parse_replacement_field(std::vector<Expr*>& values, std::string& pending,
                                     std::uint32_t& pending_start, bool template_string, bool raw,
                                     TokenKind middle) {
  DepthGuard guard(*this);
  const std::string_view kind_name = template_string ? "t-string" : "f-string";
  std::size_t open = pos_++;
  // A field that opens directly with `}`, `!`, `:` or `=` has no expression.
  if (at(TokenKind::RBrace) || at(TokenKind::Exclamation) || at(TokenKind::Colon) ||
      at(TokenKind::Equal)) {
    fail_here(std::string(kind_name) + ": valid expression required before '" +
              std::string(text(tok())) + "'");
  }
  // Parameters are parsed only to find where they stop. If they stop at a colon, the lambda is
  // unparenthesized. Otherwise pos_ rewinds so the expression parser reads the lambda again from
  // the start.
  if (at(TokenKind::KwLambda)) {
    // The `:` of a lambda would open the format spec; CPython asks for parentheses.
    std::size_t lambda = pos_++;
    parse_parameters(TokenKind::Colon, true);
    if (at(TokenKind::Colon)) {
      fail(std::string(kind_name) + ": lambda expressions are not allowed without parentheses",
           {tokens_[lambda].start, tok().end});
    }
    pos_ = lambda;
  }
  Expr* value = parse_annotated_rhs();
  std::uint32_t expression_end = last_end();
  bool debug = false;
  // A debug `=` puts the expression's source text, plus the `=` and the spaces around it, into the
  // literal text. For `f"{x = }"`, the loop gathers the gaps and tokens up to, but not including,
  // the `}` at pos_, which gives "x = ".
  if (at(TokenKind::Equal)) {
    ++pos_;
    debug = true;
    if (pending.empty()) {
      // The debug text starts right after the `{`.
      pending_start = tokens_[open].end;
    }
    // The expression's text as written, without its comments: only the gaps between
    // tokens can hold one, and it runs to the end of its line.
    std::string debug_text;
    std::uint32_t gap_start = tokens_[open].end;
    for (std::size_t i = open + 1; i <= pos_; ++i) {
      for (std::uint32_t k = gap_start; k < tokens_[i].start; ++k) {
        if (source_[k] == '#') {
          while (k < tokens_[i].start && source_[k] != '\n' && source_[k] != '\r') {
            ++k;
          }
          // If the comment reaches the next token, the gap is done. Otherwise the line break that
          // ended it is kept.
          if (k == tokens_[i].start) {
            break;
          }
        }
        debug_text += source_[k];
      }
      if (i < pos_) {
        debug_text.append(source_.substr(tokens_[i].start, tokens_[i].end - tokens_[i].start));
      }
      gap_start = tokens_[i].end;
    }
    // Line breaks in the copied text get the same CR and CRLF translation as literal text.
    for (std::size_t i = 0; i < debug_text.size(); ++i) {
      if (debug_text[i] == '\r') {
        pending += '\n';
        if (i + 1 < debug_text.size() && debug_text[i + 1] == '\n') {
          ++i;
        }
      } else {
        pending += debug_text[i];
      }
    }
  }
  // Holds the character code of s, r or a, or -1 for no conversion.
  int conversion = -1;
  if (at(TokenKind::Exclamation)) {
    std::size_t bang = pos_++;
    if (!at(TokenKind::Name)) {
      fail_here(std::string(kind_name) + ": missing conversion character");
    }
    // The name must start exactly where `!` ends, so `! r` is rejected.
    if (tok().start != last_end()) {
      fail(std::string(kind_name) + ": conversion type must come right after the exclamation mark",
           {tokens_[bang].start, tok().end});
    }
    std::string_view conv = text(tok());
    if (conv != "s" && conv != "r" && conv != "a") {
      fail_here(std::string(kind_name) + ": invalid conversion character '" + std::string(conv) +
                "': expected 's', 'r', or 'a'");
    }
    conversion = conv[0];
    ++pos_;
  }
  Expr* format_spec = nullptr;
  // Text pieces and nested fields of the spec are pushed onto values after spec_mark, then
  // gathered into a JoinedStr that spans from the colon to the `}`.
  if (at(TokenKind::Colon)) {
    std::size_t colon = pos_++;
    auto spec_mark = values.size();
    std::string spec_pending;
    std::uint32_t spec_start = tokens_[colon].end;
    while (!at(TokenKind::RBrace)) {
      if (at(middle)) {
        if (spec_pending.empty()) {
          spec_start = tok().start;
        }
        literal_range_ = {tok().start, tok().end};
        decode_literal_text(text(tok()), raw, false, spec_pending, tok().start, true);
        ++pos_;
      } else if (at(TokenKind::LBrace)) {
        // A field nested in a format spec is formatted at once, even in a t-string.
        parse_replacement_field(values, spec_pending, spec_start, false, raw, middle);
      } else {
        fail_unexpected();
      }
    }
    // Spec text after the last nested field becomes its final constant.
    flush_text(values, spec_pending, spec_start, tok().start);
    auto* spec = node<JoinedStr>({tokens_[colon].start, tok().start});
    spec->values = finish(values, spec_mark);
    format_spec = spec;
  }
  if (!at(TokenKind::RBrace)) {
    if (at(TokenKind::EndMarker) || at(TokenKind::FStringEnd) || at(TokenKind::TStringEnd)) {
      fail_here(std::string(kind_name) + ": expecting '}'");
    }
    fail_here(std::string(kind_name) + ": expecting '}'");
  }
  ++pos_;
  // A debug field with neither a conversion nor a spec defaults to repr: `f"{x=}"` gets 'r', while
  // `f"{x=:>5}"` keeps -1.
  if (debug && conversion == -1 && format_spec == nullptr) {
    conversion = 'r';
  }
  // Text before the field, including any debug text, is emitted first so that values stay in
  // source order.
  flush_text(values, pending, pending_start, tokens_[open].start);
  Range range = range_from(open);
  if (template_string) {
    auto* n = node<Interpolation>(range);
    n->value = value;
    // str is the source text from just after `{` to the end of the expression, including any
    // leading spaces.
    n->str = source_.substr(tokens_[open].end, expression_end - tokens_[open].end);
    n->conversion = conversion;
    n->format_spec = format_spec;
    values.push_back(n);
  } else {
    auto* n = node<FormattedValue>(range);
    n->value = value;
    n->conversion = conversion;
    n->format_spec = format_spec;
    values.push_back(n);
  }
  // Text that follows starts at the end of the closing `}`.
  pending_start = last_end();
}

}  // namespace zorvik::syntax::detail
