/*
 * Checks syntax::tokenize on Python text: whole token streams, byte offsets, keyword kinds, error
 * messages in the strict mode and in the lenient tokenize_module mode, nesting limits, and
 * survival on huge, cut-off and random inputs. render turns a TokenizeResult into one line of text
 * using oracle_name for kind names, and lex chains tokenize and render, so each expected stream is
 * a single string. The odd-input test only requires that tokenizing ends in an end marker or an
 * error, with every token inside the text.
 */
#include "syntax/tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "source/source_text.h"
#include "syntax/token.h"

namespace zorvik::syntax {
namespace {

using std::literals::operator""sv;

// Tokens as `NAME:x =:= NUMBER:1 NEWLINE` (text after ':' for tokens that cover text,
// layout tokens bare, ENDMARKER left out).
auto render(std::string_view text, const TokenizeResult& result) -> std::string {
  // Operators and error tokens print as "OP:" plus their text. Layout tokens print bare, with "/0"
  // when they cover no bytes, as for a NEWLINE made up at the end of text or a DEDENT. Every other
  // kind prints its name, ":" and the covered text, which is nothing for an empty format spec.
  std::string out;
  for (const auto& token : result.tokens) {
    if (token.kind == TokenKind::EndMarker) {
      continue;
    }
    if (!out.empty()) {
      out += ' ';
    }
    // Token offsets are bytes into text, with the end exclusive.
    std::string_view slice = text.substr(token.start, token.end - token.start);
    if (is_operator(token.kind) || token.kind == TokenKind::ErrorToken) {
      out += "OP:";
      out += slice;
      continue;
    }
    out += oracle_name(token.kind);
    switch (token.kind) {
      case TokenKind::Newline:
      case TokenKind::Nl:
      case TokenKind::Indent:
      case TokenKind::Dedent:
        if (token.start == token.end) {
          out += "/0";
        }
        break;
      default:
        out += ':';
        out += slice;
    }
  }
  if (result.error) {
    out += " ERROR:" + result.error->message;
  }
  return out;
}

// module_mode turns on tokenize_module, the lenient mode the error test compares against.
auto lex(std::string_view text, bool module_mode = false) -> std::string {
  return render(text, tokenize(text, {.tokenize_module = module_mode}));
}

struct Case {
  const char* text;
  const char* tokens;
};

// Text with no final line break still gets a zero-width NEWLINE. Blank-only text gives a
// zero-width NL, and empty text gives only the end marker. Inside brackets, line breaks become NL
// and indentation is ignored. A backslash continuation gives no token, "\r\n" and a lone "\r" both
// end a line, and a leading mark or form feed yields nothing.
TEST(Tokenizer, TokenStreams) {
  // In f-strings, literal text comes as FSTRING_MIDDLE, and a doubled brace leaves one brace in
  // its middle. A ":" in a field starts a format spec that is a middle even when empty, and
  // doubled braces inside a spec are separate operators. "=" before "}" stays an operator, and
  // ":=" is read as a spec unless it is inside parentheses. Raw prefixes keep a backslash as text,
  // and a "t" prefix gives TSTRING kinds.
  const Case cases[] = {
      {"x = f(1, k='\xC3\xA9')  # c\n",
       "NAME:x OP:= NAME:f OP:( NUMBER:1 OP:, NAME:k OP:= STRING:'\xC3\xA9' OP:) COMMENT:# c "
       "NEWLINE"},
      {"", ""},
      {"\n", "NL"},
      {"x", "NAME:x NEWLINE/0"},
      {"   ", "NL/0"},
      {"x = 1\n# c", "NAME:x OP:= NUMBER:1 NEWLINE COMMENT:# c NL/0"},
      // Blank and comment lines do not dedent; the DEDENT waits for the next code line.
      {"if x:\n  y\n  # c\n\nz\n",
       "NAME:if NAME:x OP:: NEWLINE INDENT NAME:y NEWLINE COMMENT:# c NL NL DEDENT/0 NAME:z "
       "NEWLINE"},
      {"if x:\n  if y:\n    z",
       "NAME:if NAME:x OP:: NEWLINE INDENT NAME:if NAME:y OP:: NEWLINE "
       "INDENT NAME:z NEWLINE/0 DEDENT/0 DEDENT/0"},
      {"(a,\n\n b)\n", "OP:( NAME:a OP:, NL NL NAME:b OP:) NEWLINE"},
      {"x = 1 + \\\n  2\n", "NAME:x OP:= NUMBER:1 OP:+ NUMBER:2 NEWLINE"},
      {"a\r\nb\rc\n", "NAME:a NEWLINE NAME:b NEWLINE NAME:c NEWLINE"},
      {"\xEF\xBB\xBFx\n", "NAME:x NEWLINE"},
      {"\fx\n", "NAME:x NEWLINE"},
      {"if x:\n\tif y:\n\t\tz\n",
       "NAME:if NAME:x OP:: NEWLINE INDENT NAME:if NAME:y OP:: NEWLINE INDENT NAME:z NEWLINE "
       "DEDENT/0 DEDENT/0"},
      {"a **= b // c ... -> := != <> @= >>= <<= ! ~",
       "NAME:a OP:**= NAME:b OP:// NAME:c OP:... OP:-> OP::= OP:!= OP:<> OP:@= OP:>>= OP:<<= "
       "OP:! OP:~ NEWLINE/0"},
      {"x = $ ? `", "NAME:x OP:= OP:$ OP:? OP:` NEWLINE/0"},
      {"0x_fF 0o17 0b1_0 1_000.5e-3j .5 1. 1e5 0 00 0_0 1J",
       "NUMBER:0x_fF NUMBER:0o17 NUMBER:0b1_0 NUMBER:1_000.5e-3j NUMBER:.5 NUMBER:1. "
       "NUMBER:1e5 NUMBER:0 NUMBER:00 NUMBER:0_0 NUMBER:1J NEWLINE/0"},
      {"1if x else 2", "NUMBER:1 NAME:if NAME:x NAME:else NUMBER:2 NEWLINE/0"},
      {"1ifx 1or(2)", "NUMBER:1 NAME:ifx NUMBER:1 NAME:or OP:( NUMBER:2 OP:) NEWLINE/0"},
      {"rb'a' BR\"b\" u'c' R'''d\n''' '\\'' \"a\\\nb\"",
       "STRING:rb'a' STRING:BR\"b\" STRING:u'c' STRING:R'''d\n''' STRING:'\\'' "
       "STRING:\"a\\\nb\" NEWLINE/0"},
      {"'''a '2' \"b\" '''", "STRING:'''a '2' \"b\" ''' NEWLINE/0"},
      {"rbx ur", "NAME:rbx NAME:ur NEWLINE/0"},
      {"caf\xC3\xA9 = \xEF\xAC\x81le", "NAME:caf\xC3\xA9 OP:= NAME:\xEF\xAC\x81le NEWLINE/0"},
      // f-strings: literal text, fields, conversions, format specs with nested fields.
      {"f'a{x!r:>{w}}b'",
       "FSTRING_START:f' FSTRING_MIDDLE:a OP:{ NAME:x OP:! NAME:r OP:: FSTRING_MIDDLE:> OP:{ "
       "NAME:w OP:} FSTRING_MIDDLE: OP:} FSTRING_MIDDLE:b FSTRING_END:' NEWLINE/0"},
      {"f'a{{b}}c'",
       "FSTRING_START:f' FSTRING_MIDDLE:a{ FSTRING_MIDDLE:b} FSTRING_MIDDLE:c "
       "FSTRING_END:' NEWLINE/0"},
      {"f'{x:}'", "FSTRING_START:f' OP:{ NAME:x OP:: FSTRING_MIDDLE: OP:} FSTRING_END:' NEWLINE/0"},
      {"f'{x:{{}}>10}'",
       "FSTRING_START:f' OP:{ NAME:x OP:: FSTRING_MIDDLE: OP:{ OP:{ OP:} OP:} FSTRING_MIDDLE:>10 "
       "OP:} FSTRING_END:' NEWLINE/0"},
      {"f'\\N{BULLET} {x = }'",
       "FSTRING_START:f' FSTRING_MIDDLE:\\N{BULLET} FSTRING_MIDDLE:  OP:{ NAME:x OP:= OP:} "
       "FSTRING_END:' NEWLINE/0"},
      {"f'{'a'}{f\"{b}\"}'",
       "FSTRING_START:f' OP:{ STRING:'a' OP:} OP:{ FSTRING_START:f\" OP:{ NAME:b OP:} "
       "FSTRING_END:\" OP:} FSTRING_END:' NEWLINE/0"},
      {"f'''{\n  x  # c\n}'''",
       "FSTRING_START:f''' OP:{ NL NAME:x COMMENT:# c NL OP:} FSTRING_END:''' NEWLINE/0"},
      {"f'{x:=1}' f'{(y:=1)}'",
       "FSTRING_START:f' OP:{ NAME:x OP:: FSTRING_MIDDLE:=1 OP:} FSTRING_END:' FSTRING_START:f' "
       "OP:{ OP:( NAME:y OP::= NUMBER:1 OP:) OP:} FSTRING_END:' NEWLINE/0"},
      {"rf'\\{x}' Rt'{y}'",
       "FSTRING_START:rf' FSTRING_MIDDLE:\\ OP:{ NAME:x OP:} FSTRING_END:' TSTRING_START:Rt' "
       "OP:{ NAME:y OP:} TSTRING_END:' NEWLINE/0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lex(c.text), c.tokens) << "text: " << c.text;
  }
}

TEST(Tokenizer, OffsetsCountTheByteOrderMarkAndRealLineBreaks) {
  // Offsets count the text as given: the three mark bytes put "x" at 3, NEWLINE covers both bytes
  // of "\r\n" (8 to 10), the lone "\r" covers 11 to 12, and the end marker sits empty at 12.
  std::string text = "\xEF\xBB\xBFx = 1\r\ny\r";
  auto result = tokenize(text);
  ASSERT_FALSE(result.error);
  std::vector<std::tuple<TokenKind, std::uint32_t, std::uint32_t>> got;
  for (const auto& t : result.tokens) {
    got.emplace_back(t.kind, t.start, t.end);
  }
  std::vector<std::tuple<TokenKind, std::uint32_t, std::uint32_t>> want = {
      {TokenKind::Name, 3, 4},       {TokenKind::Equal, 5, 6},  {TokenKind::Number, 7, 8},
      {TokenKind::Newline, 8, 10},   {TokenKind::Name, 10, 11}, {TokenKind::Newline, 11, 12},
      {TokenKind::EndMarker, 12, 12}};
  EXPECT_EQ(got, want);
}

TEST(Tokenizer, KeywordsAreTheirOwnKindsAndSoftKeywordsStayNames) {
  // Hard keywords get their own kinds, while match, case, type, "_" and print stay Name.
  // oracle_name prints a keyword kind as NAME and an operator kind as its text, which is what
  // render depends on.
  auto result = tokenize("assert async await lambda nonlocal match case type _ print");
  std::vector<TokenKind> kinds;
  for (const auto& t : result.tokens) {
    kinds.push_back(t.kind);
  }
  std::vector<TokenKind> want = {TokenKind::KwAssert, TokenKind::KwAsync,    TokenKind::KwAwait,
                                 TokenKind::KwLambda, TokenKind::KwNonlocal, TokenKind::Name,
                                 TokenKind::Name,     TokenKind::Name,       TokenKind::Name,
                                 TokenKind::Name,     TokenKind::Newline,    TokenKind::EndMarker};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(oracle_name(TokenKind::KwAssert), "NAME");
  EXPECT_EQ(oracle_name(TokenKind::LessEqual), "<=");
}

struct ErrorCase {
  std::string_view text;
  const char* message;  // CPython's parser's message
  bool module_accepts;  // CPython's tokenize module lets it through
};

// Every case must fail in the default mode with exactly this message and an error range whose
// start is not after its end. module_accepts says whether lenient mode lets the case through, as
// it does for bad number suffixes, leading zeros, unmatched brackets and characters not allowed in
// names.
TEST(Tokenizer, RefusesWhatCPythonRefuses) {
  const ErrorCase cases[] = {
      {"x = 'abc\n", "unterminated string literal (detected at line 1)", false},
      {"x = '''abc\n\n", "unterminated triple-quoted string literal (detected at line 2)", false},
      {"x = '''abc", "unterminated triple-quoted string literal (detected at line 1)", false},
      {"x = f'''abc\r\ny\r\n", "unterminated triple-quoted f-string literal (detected at line 2)",
       false},
      {"f'{x'\n", "f-string: expecting '}'", false},
      {"f'abc\n", "unterminated f-string literal (detected at line 1)", false},
      {"f'a}b'\n", "f-string: single '}' is not allowed", false},
      {"f'{x:\n}'\n",
       "f-string: newlines are not allowed in format specifiers for single quoted f-strings",
       false},
      {"f'{x:{y:{z:{w}}}}'\n", "f-string: expressions nested too deeply", false},
      {"x = 0x\n", "invalid hexadecimal literal", false},
      {"x = 1__0\n", "invalid decimal literal", false},
      {"x = 1_\n", "invalid decimal literal", false},
      {"x = 0b12\n", "invalid digit '2' in binary literal", false},
      {"x = 0o8\n", "invalid digit '8' in octal literal", false},
      {"x = 1e+\n", "invalid decimal literal", false},
      {"x = \x01\n", "invalid non-printable character U+0001", false},
      {"x = \v1\n", "invalid non-printable character U+000B", false},
      {"x\0\n"sv, "source code cannot contain null bytes", false},
      {"if x:\n    y\n  z\n", "unindent does not match any outer indentation level", false},
      {"if x:\n\ty\n        z\n", "inconsistent use of tabs and spaces in indentation", false},
      {"x = 1 \\ 2\n", "unexpected character after line continuation character", false},
      {"x = 1 \\\n", "unexpected EOF while parsing", false},
      {"x = (1,\n", "'(' was never closed", false},
      {"ub'x'\n", "'u' and 'b' prefixes are incompatible", false},
      {"ft'x'\n", "'f' and 't' prefixes are incompatible", false},
      // Left to the parser by CPython's tokenize module.
      {"x = 0777\n",
       "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
       "octal integers",
       true},
      {"x = 1abc\n", "invalid decimal literal", true},
      {"x = 1e\n", "invalid decimal literal", true},
      {"x = 1elsewhere\n", "invalid decimal literal", true},
      {"x = 0x1forx\n", "invalid hexadecimal literal", true},
      {"x)\n", "unmatched ')'", true},
      {"(x]\n", "closing parenthesis ']' does not match opening parenthesis '('", true},
      {"\xE2\x82\xAC = 1\n", "invalid character '\xE2\x82\xAC' (U+20AC)", true},
      {"x\xC2\xB2 = 1\n", "invalid character '\xC2\xB2' (U+00B2)", true},
  };
  for (const auto& c : cases) {
    auto result = tokenize(c.text);
    ASSERT_TRUE(result.error) << "text: " << c.text;
    EXPECT_EQ(result.error->message, c.message) << "text: " << c.text;
    EXPECT_LE(result.error->start, result.error->end);
    // For lenient mode, only whether an error occurred is compared.
    auto lenient = tokenize(c.text, {.tokenize_module = true});
    EXPECT_EQ(!lenient.error, c.module_accepts) << "text: " << c.text;
  }
}

TEST(Tokenizer, NestingLimitsAreCPythons) {
  // 200 levels of parentheses pass and 201 are refused.
  auto nested = [](int depth) { return std::string(depth, '(') + std::string(depth, ')'); };
  EXPECT_FALSE(tokenize(nested(200)).error);
  ASSERT_TRUE(tokenize(nested(201)).error);
  EXPECT_EQ(tokenize(nested(201)).error->message, "too many nested parentheses");

  // indented(depth) writes depth nested "if" lines with "y" one level deeper, so 99 levels pass
  // and 100 are refused.
  auto indented = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
      text += std::string(i, ' ') + "if x:\n";
    }
    return text + std::string(depth, ' ') + "y\n";
  };
  EXPECT_FALSE(tokenize(indented(99)).error);
  ASSERT_TRUE(tokenize(indented(100)).error);
  EXPECT_EQ(tokenize(indented(100)).error->message, "too many levels of indentation");

  // fstrings(depth) nests depth f-strings, each field holding the next; 149 pass and 150 are
  // refused.
  auto fstrings = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
      text += "f'{";
    }
    text += "x";
    for (int i = 0; i < depth; ++i) {
      text += "}'";
    }
    return text;
  };
  EXPECT_FALSE(tokenize(fstrings(149)).error);
  ASSERT_TRUE(tokenize(fstrings(150)).error);
  EXPECT_EQ(tokenize(fstrings(150)).error->message, "too many nested f-strings or t-strings");
}

// Inputs chosen to break bounds: every one must end in tokens or an error (the sanitizer
// build runs these).
TEST(Tokenizer, OddInputsEndInTokensOrAnError) {
  // Both modes run. Without an error, the tokens must end in the end marker; with or without one,
  // every token must start no later than it ends and end inside the text.
  auto survives = [](std::string_view text) {
    for (bool module_mode : {false, true}) {
      auto result = tokenize(text, {.tokenize_module = module_mode});
      if (!result.error) {
        EXPECT_FALSE(result.tokens.empty());
        EXPECT_EQ(result.tokens.back().kind, TokenKind::EndMarker);
      }
      bool in_bounds = true;
      for (const auto& token : result.tokens) {
        in_bounds &= token.start <= token.end && token.end <= text.size();
      }
      EXPECT_TRUE(in_bounds);
    }
  };
  // These go far past the nesting limit of 200; whatever comes back must stay in bounds.
  survives(std::string(100000, '('));
  survives(std::string(100000, '['));
  survives(std::string(100000, '{'));
  survives(std::string(100000, ')'));
  // One field opened with 100000 more braces, then 2000 f-strings that are never closed, far past
  // the limit of 150.
  survives("f'{" + std::string(100000, '{'));
  std::string deep_f;
  for (int i = 0; i < 2000; ++i) {
    deep_f += "f'{";
  }
  survives(deep_f);

  // 50 MB on one line: long tokens keep the count (and the debug build's time) down.
  std::string long_line;
  // The 256 spare bytes cover the last chunk's overshoot past 50 MiB plus the final "0", so the
  // appends never reallocate the buffer; the "0" gives the trailing "*" an operand.
  long_line.reserve((50U << 20) + 256);
  while (long_line.size() < (50U << 20)) {
    long_line +=
        "some_long_identifier_name_for_a_long_line + 'a string literal that is fairly "
        "long, too' * ";
  }
  long_line += "0";
  survives(long_line);
  // The same line again, first as one comment and then as a string that is never closed.
  survives("#" + long_line);
  survives("'" + long_line);

  const std::string samples[] = {
      "def f(a, *, b=1) -> int:\n    return f'{a!r:>{b}}' + rb'\\x00'\n",
      "x = '''doc\r\n'''\r\nif x:\r\n\ty = [1,\r\n 2]\r\n",
      "class C:\n    \"\"\"d\"\"\"\n    async def g(self): await x; yield 0x_1\n",
      "t'{x:{y}}' f\"{'a' 'b'}\" \\\n u'\xC3\xA9'  # \xE2\x82\xAC\n",
  };
  for (const auto& sample : samples) {
    // Every prefix is tried, the empty one and the full sample included, so input ends inside
    // strings, escapes, f-string fields, "\r\n" pairs and multi-byte characters.
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
      survives(std::string_view(sample).substr(0, cut));
    }
  }

  // The fixed seed makes all 3000 rounds the same on every run. Every third round uses any byte,
  // and the others draw from characters the tokenizer treats specially. Lengths run from 0 to 59.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string alphabet = "(){}[]'\"\\\n\r\t\f #:!=fFrRbBtTuU0x_.e{}1a\xC3\xA9";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int length = round % 60;
    for (int i = 0; i < length; ++i) {
      text += (round % 3 == 0) ? static_cast<char>(byte(rng)) : alphabet[pick(rng)];
    }
    // Texts that are not valid UTF-8 are skipped, so random bytes reach tokenize only when they
    // happen to form valid UTF-8.
    if (!find_invalid_utf8(text)) {
      survives(text);
    }
  }
}

}  // namespace
}  // namespace zorvik::syntax
