// The parser's own additions to CPython's tree (identifier ranges, elif, string pieces,
// decoded values), its entry points, and inputs deep enough to threaten the stack.
#include "syntax/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast_dump.h"
#include "syntax/walker.h"

namespace zorvik::syntax {
namespace {

// Returns the bytes a half-open range [start, end) covers. For example, range {4, 7} over "x =
// foo" gives "foo". Tests use it to check that a node's stored range slices back to the exact
// source text. It relies on end not being before start.
auto slice(std::string_view text, Range range) -> std::string_view {
  return text.substr(range.start, range.end - range.start);
}

// Parses text as a module and moves the result out. A failure is reported with the input and the
// parser's own message, so a broken test names the text that broke it.
auto parse_ok(std::string_view text) -> ParseResult {
  auto parsed = parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
  return std::move(*parsed);
}

// Checks that each identifier the parser keeps as its own piece gets a range that slices back to
// its source spelling: import names and aliases, function, parameter, global, keyword, class,
// type-parameter and except names.
TEST(Parser, IdentifierRangesOfBareNames) {
  std::string text =
      "import os.path as p\n"
      "from .pkg.mod import name as alias\n"
      "@deco\n"
      "async def run(self, /, value: int = 1, *args, key, **kw) -> None:\n"
      "    global counter\n"
      "    call(flag=True)\n"
      "class Box[T](Base):\n"
      "    pass\n"
      "try:\n"
      "    pass\n"
      "except E as err:\n"
      "    pass\n";
  ParseResult parse = parse_ok(text);
  auto body = parse.body();
  // There are five top-level statements, not six: the decorator belongs to the function
  // definition, and the global and call statements sit inside its body.
  ASSERT_EQ(body.size(), 5U);

  const auto* import = body[0]->as<Import>();
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(slice(text, import->names[0]->name.range), "os.path");
  EXPECT_EQ(import->names[0]->name.id, "os.path");
  EXPECT_EQ(slice(text, import->names[0]->asname.range), "p");
  // An alias's range runs from its dotted name through its `as` name.
  EXPECT_EQ(slice(text, import->names[0]->range), "os.path as p");

  const auto* from = body[1]->as<ImportFrom>();
  ASSERT_NE(from, nullptr);
  // The level counts leading dots, so one dot gives 1, and the module's range starts after the
  // dot.
  EXPECT_EQ(from->level, 1U);
  EXPECT_EQ(slice(text, from->module.range), "pkg.mod");
  EXPECT_EQ(slice(text, from->names[0]->name.range), "name");
  EXPECT_EQ(from->names[0]->asname.text, "alias");

  const auto* def = body[2]->as<FunctionDef>();
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(def->is_async);
  // The definition's range starts at `async`, on the line after the decorator, not at the `@`.
  EXPECT_EQ(slice(text, def->range).substr(0, 9), "async def");
  EXPECT_EQ(slice(text, def->name.range), "run");
  // `self` lands in posonlyargs because the bare `/` follows it.
  EXPECT_EQ(def->args->posonlyargs[0]->arg.text, "self");
  EXPECT_EQ(slice(text, def->args->args[0]->arg.range), "value");
  EXPECT_EQ(slice(text, def->args->args[0]->range), "value: int");
  EXPECT_EQ(def->args->vararg->arg.text, "args");
  EXPECT_EQ(def->args->kwonlyargs[0]->arg.text, "key");
  // A keyword-only parameter with no default gets a null entry, which keeps kw_defaults aligned
  // index for index with kwonlyargs.
  EXPECT_EQ(def->args->kw_defaults[0], nullptr);
  EXPECT_EQ(def->args->kwarg->arg.text, "kw");
  const auto* global = def->body[0]->as<Global>();
  ASSERT_NE(global, nullptr);
  // Global names are identifiers held by value, not node pointers, so they are read with `.`
  // rather than `->`.
  EXPECT_EQ(slice(text, global->names[0].range), "counter");
  const auto* call = def->body[1]->as<ExprStmt>()->value->as<Call>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(slice(text, call->keywords[0]->arg.range), "flag");
  EXPECT_EQ(slice(text, call->keywords[0]->range), "flag=True");

  const auto* cls = body[3]->as<ClassDef>();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(slice(text, cls->name.range), "Box");
  EXPECT_EQ(slice(text, cls->type_params[0]->name.range), "T");

  // A handler's range starts at the `except` keyword and includes its `as` name, which has its own
  // range.
  const auto* handler = body[4]->as<Try>()->handlers[0];
  EXPECT_EQ(slice(text, handler->name.range), "err");
  EXPECT_EQ(slice(text, handler->range).substr(0, 6), "except");
}

// The parser notes which statements hold a comprehension (their own, or one in a statement
// inside them); a statement it misses would hide a comprehension's stores from a rule.
TEST(Parser, NotesStatementsThatHoldAComprehension) {
  struct Case {
    std::string_view source;
    std::vector<bool> noted;  // per top-level statement
  };
  // Statements separated by `;` on one line count separately, so the first case has three entries.
  // A comprehension inside an else branch, a decorator's arguments or an f-string's field marks
  // the enclosing top-level statement. `match = [1]` is a plain assignment to a name, and a lambda
  // holds nothing to note.
  const std::vector<Case> cases = {
      {"a = [x for x in y]; b = 1\nc = (x for x in y)\n", {true, false, true}},
      {"d = {k: v for k, v in m}\ne = {x for x in y}\nf = [x, y]\n", {true, true, false}},
      {"if t:\n    pass\nelse:\n    g = [x for x in y]\n", {true}},
      {"if t: g = 1; h = f(x for x in y)\nwhile u: pass\n", {true, false}},
      {"@dec([x for x in y])\ndef f(): pass\nclass C:\n    def m(self): pass\n", {true, false}},
      {"match s:\n    case 1:\n        v = [x for x in y]\nmatch = [1]\n", {true, false}},
      {"lambda: 0\nf'{[x for x in y]}'\n", {false, true}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_module(c.source);
    ASSERT_TRUE(parsed.has_value()) << c.source;
    std::vector<bool> noted;
    for (const Stmt* statement : parsed->body()) {
      // `notes` is a bit set, so the flag is tested by masking, not by equality.
      noted.push_back((statement->notes & kHoldsComprehension) != 0);
    }
    EXPECT_EQ(noted, c.noted) << c.source;
  }
}

// Both `elif b:` and `else:` followed by a nested `if` yield an If as the only orelse statement.
// Only is_elif tells them apart.
TEST(Parser, ElifIsToldFromElseIf) {
  std::string text =
      "if a:\n    pass\nelif b:\n    pass\n"
      "if c:\n    pass\nelse:\n    if d:\n        pass\n";
  ParseResult parse = parse_ok(text);
  const auto* first = parse.body()[0]->as<If>();
  const auto* second = parse.body()[1]->as<If>();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->orelse.size(), 1U);
  EXPECT_TRUE(first->orelse[0]->as<If>()->is_elif);
  // The elif's range starts at the `elif` keyword and stops before the block's final newline.
  EXPECT_EQ(slice(text, first->orelse[0]->range), "elif b:\n    pass");
  ASSERT_EQ(second->orelse.size(), 1U);
  EXPECT_FALSE(second->orelse[0]->as<If>()->is_elif);
}

TEST(Parser, StringPiecesAndDecodedValues) {
  std::string text =
      "x = 'a\\n' r\"\\d\" u'\\N{BULLET}\\x41'\ny = b'\\x00' rb'\\\\'\nz = f'{x}' 'q'\n";
  ParseResult parse = parse_ok(text);
  const auto* plain = parse.body()[0]->as<Assign>()->value->as<Constant>();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->type, Constant::Str);
  // The value is the decoded text of all pieces in order. The first gives `a` and a newline, the
  // raw piece keeps its backslash and `d`, and the last decodes its two escapes. The C++ literal
  // is split before "A" because a C++ `\x` escape would otherwise swallow the following hex digit.
  EXPECT_EQ(plain->value,
            "a\n\\d\xE2\x80\xA2"
            "A");
  ASSERT_EQ(plain->parts.size(), 3U);
  // Parts follow source order. The raw and unicode flags come from each piece's own prefix, not
  // from the whole literal.
  EXPECT_TRUE(plain->parts[1].raw);
  EXPECT_TRUE(plain->parts[2].unicode);
  EXPECT_EQ(slice(text, plain->parts[1].range), "r\"\\d\"");

  const auto* bytes = parse.body()[1]->as<Assign>()->value->as<Constant>();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->type, Constant::Bytes);
  // `b'\x00'` decodes to one zero byte, and the raw piece keeps both backslashes, giving three
  // bytes. The explicit length is needed because a literal starting with NUL would otherwise read
  // as empty.
  EXPECT_EQ(bytes->value, std::string("\0\\\\", 3));
  EXPECT_EQ(bytes->parts[1].type, StringPart::Bytes);

  // Once any piece is an f-string, the value becomes a JoinedStr rather than a Constant, yet it
  // still lists every piece with its own kind.
  const auto* joined = parse.body()[2]->as<Assign>()->value->as<JoinedStr>();
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->parts.size(), 2U);
  EXPECT_EQ(joined->parts[0].type, StringPart::FString);
  EXPECT_EQ(joined->parts[1].type, StringPart::Plain);
  EXPECT_EQ(slice(text, joined->range), "f'{x}' 'q'");
}

// `id.text` keeps the source bytes, while `id.id` holds the name after Python's NFKC identifier
// normalisation. The ligature folds to two ASCII letters, so the name compares equal to "file".
TEST(Parser, NonAsciiIdentifiersKeepTheirTextAndNormalisedName) {
  std::string text = "\xEF\xAC\x81le = 1\n";  // the ligature "ﬁ" then "le"
  ParseResult parse = parse_ok(text);
  const auto* name = parse.body()[0]->as<Assign>()->targets[0]->as<Name>();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->id.text, "\xEF\xAC\x81le");
  EXPECT_EQ(name->id.id, "file");
}

TEST(Parser, RefusesWhatCPythonRefuses) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A null message means only the refusal is checked, not its wording.
  const Case cases[] = {
      {"print \"x\"\n", nullptr},
      {"f(**a, *b)\n", "iterable argument unpacking follows keyword argument unpacking"},
      {"a + 1 = 2\n", "cannot assign to expression here. Maybe you meant '==' instead of '='?"},
      {"del f()\n", "cannot delete function call"},
      {"(a, b) += 1\n", "'tuple' is an illegal expression for augmented assignment"},
      {"x = b'a' 'b'\n", "cannot mix bytes and nonbytes literals"},
      {"from __future__ import braces\n", "not a chance"},
      {"f(a=1, b)\n", "positional argument follows keyword argument"},
      {"def f(a=1, b): pass\n", "parameter without a default follows parameter with a default"},
      {"f(x for x in y, 1)\n", "Generator expression must be parenthesized"},
      {"x = 'a' t'b'\n", "cannot mix t-string literals with string or bytes literals"},
      {"try:\n    pass\nexcept A, B as e:\n    pass\n",
       "multiple exception types must be parenthesized when using 'as'"},
      {"f'{}'\n", "f-string: valid expression required before '}'"},
      {"a, b: int\n", "only single target (not tuple) can be annotated"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_module(c.text);
    // ASSERT stops at the first input that parses, since reading error() from a success would be
    // meaningless.
    ASSERT_FALSE(parsed.has_value()) << c.text;
    if (c.message != nullptr) {
      EXPECT_EQ(parsed.error().message, c.message) << c.text;
    }
  }
}

// CPython reads the rest of the file after its parser fails: a tokenizer error there wins,
// and a bracket left open at the end wins once the parser had read past the bracket's line.
TEST(Parser, TokenizerErrorsLaterInTheFileWinAsInCPython) {
  struct Case {
    const char* text;
    const char* message;
    std::uint32_t start;
  };
  // `start` is a byte offset. For example, "f(**a, *b)\n" is 11 bytes, and "x = " adds 4, so the
  // unterminated string begins at 15. Likewise "print 'x'\n" plus "y = " puts the literal at 14,
  // and the brackets sit at 9 in "values = [" and at 4 in "x = (".
  const Case cases[] = {
      {"f(**a, *b)\nx = 'abc\n", "unterminated string literal (detected at line 2)", 15},
      {"print 'x'\ny = 0777\n",
       "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
       "octal integers",
       14},
      {"values = [1, 2\ntotal = sum(values)\n", "'[' was never closed", 9},
      {"x = (1 2\ny = 3\n", "'(' was never closed", 4},
      {"x = (1,\ny = 2 3\n", "'(' was never closed", 4},
  };
  for (const Case& c : cases) {
    auto parsed = parse_module(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
    EXPECT_EQ(parsed.error().start, c.start) << c.text;
  }
}

// Message, row and column of the first error, as CPython 3.14 reports them (taken from it):
// its grammar's error rules, the positions of its tokenizer's errors, and which of a parser
// error and a later tokenizer error it reports. A null message: CPython accepts the text.
TEST(Parser, SyntaxErrorsAsCPythonReportsThem) {
  // Rows and columns are 1-based, and the column counts bytes from the line's start.
  struct Case {
    const char* text;
    const char* message;
    std::size_t row;
    std::size_t column;
  };
  // Some texts carry a second fault after the first one. Those cases fix which of the two errors
  // is reported, and the null-message cases are ones that must parse.
  const Case cases[] = {
      {"if name x '__dict__':\n    pass\n", "invalid syntax", 1, 9},
      {"if x\n    y\n", "expected ':'", 1, 5},
      {"else x:\n", "invalid syntax", 1, 1},
      {"if x:\npass\n", "expected an indented block after 'if' statement on line 1", 2, 1},
      {"def f(a, b=None None): pass\n", "invalid syntax. Perhaps you forgot a comma?", 1, 12},
      {"d = {1: 2, 3 4: 5}\n", "':' expected after dictionary key", 1, 12},
      {"d = {3 4: 5}\n", "invalid syntax. Perhaps you forgot a comma?", 1, 6},
      {"d = {1: a b}\n", "invalid syntax. Perhaps you forgot a comma?", 1, 9},
      {"d = {'k': 1,\n     'x'\n     'y'}\n", "':' expected after dictionary key", 2, 8},
      {"d = {1: 2, 3 if 4}\n", "':' expected after dictionary key", 1, 12},
      {"x = 0xFFL\n", "invalid hexadecimal literal", 1, 8},
      {"x = 199506L\n", "invalid decimal literal", 1, 10},
      {"x = 1_\n", "invalid decimal literal", 1, 6},
      {"x = 1e+\n", "invalid decimal literal", 1, 7},
      {"x = 0o8\n", "invalid digit '8' in octal literal", 1, 7},
      {"x = 0b\n", "invalid binary literal", 1, 6},
      {"x = 0777\n",
       "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal "
       "integers",
       1, 5},
      {"if a:\n        x = 1\n    y = 2  # c\n",
       "unindent does not match any outer indentation level", 3, 15},
      {"if a:\n\tx = 1\n        y = 2\n", "inconsistent use of tabs and spaces in indentation", 3,
       1},
      {"x = 1 \\ y\n", "unexpected character after line continuation character", 1, 8},
      {"if a:\n        x = = 1\n    y = 2\n", "invalid syntax", 2, 13},
      {"class C(B.x:\n    pass\n", "invalid syntax", 1, 12},
      {"x = (1,\n  2 3)\ny = 'open\n", "unterminated string literal (detected at line 3)", 3, 5},
      {"f(a b)\nx = f'{1 +}' \n", "invalid syntax. Perhaps you forgot a comma?", 1, 3},
      {"if x = 1:\n    pass\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1,
       4},
      {"if f() = 1:\n    pass\n",
       "cannot assign to function call here. Maybe you meant '==' instead of '='?", 1, 4},
      {"f() = 1\n", "cannot assign to function call here. Maybe you meant '==' instead of '='?", 1,
       1},
      {"[x for x in y] = 1\n",
       "cannot assign to list comprehension here. Maybe you meant '==' instead of '='?", 1, 1},
      {"x.y = 1 2\n", "invalid syntax", 1, 9},
      {"(a = 1)\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 2},
      {"from __future__ import braces\nprint 'x'\n",
       "Missing parentheses in call to 'print'. Did you mean print(...)?", 2, 1},
      {"import os\nfrom __future__ import braces\n", nullptr, 0, 0},
      {"def f(/, a): pass\n", "at least one argument must precede /", 1, 7},
      {"def f(a, /, b, /): pass\n", "/ may appear only once", 1, 16},
      {"def f(*a=1): pass\n", "var-positional argument cannot have default value", 1, 9},
      {"def f(**a=1): pass\n", "var-keyword argument cannot have default value", 1, 10},
      {"def f(*, *a): pass\n", "* argument may appear only once", 1, 10},
      {"def f(*a, /): pass\n", "/ must be ahead of *", 1, 11},
      {"def f(a=1, /*): pass\n", "expected comma between / and *", 1, 13},
      {"def f(*): pass\n", "named arguments must follow bare *", 1, 7},
      {"def f(**a, b): pass\n", "arguments cannot follow var-keyword argument", 1, 12},
      {"def f(**a, *b): pass\n", "arguments cannot follow var-keyword argument", 1, 12},
      {"def f(a=1, b): pass\n", "parameter without a default follows parameter with a default", 1,
       12},
      {"def f((a, b)): pass\n", "Function parameters cannot be parenthesized", 1, 7},
      {"lambda /, a: 1\n", "at least one argument must precede /", 1, 8},
      {"lambda *a=1: 1\n", "var-positional argument cannot have default value", 1, 10},
      {"lambda **a=1: 1\n", "var-keyword argument cannot have default value", 1, 11},
      {"lambda *: 1\n", "named arguments must follow bare *", 1, 9},
      {"lambda **a, b: 1\n", "arguments cannot follow var-keyword argument", 1, 13},
      {"lambda (a): 1\n", "Lambda expression parameters cannot be parenthesized", 1, 8},
      {"match x:\n    case a as None:\n        pass\n", "cannot use None as pattern target", 2, 15},
      {"match x:\n    case a as 1:\n        pass\n", "cannot use literal as pattern target", 2, 15},
      {"match x:\n    case a as b.c:\n        pass\n", "cannot use attribute as pattern target", 2,
       15},
      {"x = yield = 1\n", "assignment to yield expression not possible", 1, 5},
      {"f(**x for x in y)\n", "invalid syntax", 1, 7},
      {"def f(a, *, b=1, *c): pass\n", "* argument may appear only once", 1, 18},
      {"f'{x!'\n", "f-string: expecting '}'", 1, 6},
      {"def f(a=): pass\n", "expected default value expression", 1, 8},
      {"f(a=)\n", "expected argument value expression", 1, 3},
      {"for x in range(3) if x: pass\n", "invalid syntax", 1, 23},
      {"for f() in y: pass\n", "cannot assign to function call", 1, 5},
      {"[x for 1 in y]\n", "cannot assign to literal", 1, 8},
      {"[x for a b in y]\n", "'in' expected after for-loop variables", 1, 10},
      {"print(1 + not x)\n", "'not' after an operator must be parenthesized", 1, 11},
      {"x = -not y\n", "'not' after an operator must be parenthesized", 1, 6},
      {"import\n", "Expected one or more names after 'import'", 1, 7},
      {"from x import\n", "Expected one or more names after 'import'", 1, 14},
      {"import a as b.c\n", "cannot use attribute as import target", 1, 13},
      {"from a import b as 1\n", "cannot use literal as import target", 1, 20},
      {"x = *\n", "invalid syntax", 1, 6},
      {"f(*)\n", "Invalid star expression", 1, 4},
      {"[*]\n", "Invalid star expression", 1, 3},
      {"x = yield = 1\n", "assignment to yield expression not possible", 1, 5},
      {"def f( (self, *a):\n    pass\n", "invalid syntax", 1, 8},
      {"def f(self, (a, b)):\n    pass\n", "Function parameters cannot be parenthesized", 1, 13},
      {"def f(self) -> :\n    pass\n", "expected ':'", 1, 13},
      {"x = 1  # c\ny = = 2  # d\n", "invalid syntax", 2, 5},
      {"x = (a not b)\n", "invalid syntax. Perhaps you forgot a comma?", 1, 6},
      {"f(a, *, b)\n", "Invalid star expression", 1, 7},
      {"x = [1,\n     async]\n", "invalid syntax", 2, 6},
      // After an unparenthesised tuple CPython reads more items with its rules for `=`.
      {"a, b c = d\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 6},
      {"a, b, c d = e\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 9},
      {"a, b c + d = e\n", "cannot assign to expression here. Maybe you meant '==' instead of '='?",
       1, 6},
      {"a, b c if d\n", "expected 'else' after 'if' expression", 1, 6},
      {"a, b c: int\n", "only single target (not tuple) can be annotated", 1, 1},
      {"a, b c(1 2)\n", "invalid syntax", 1, 6},
      {"x = a, b c = d\n", "invalid syntax", 1, 10},
      // A key cut short by a dangling operator or a failing bracket is the part before it.
      {"x = {1: 2,\n    0x2d- : 3}\n", "':' expected after dictionary key", 2, 8},
      {"x = {1: 2, a. \"b\"}\n", "':' expected after dictionary key", 1, 12},
      {"x = {1: 2, a is : 3}\n", "':' expected after dictionary key", 1, 12},
      {"x = {1: 2, f(a b.) : 3}\n", "':' expected after dictionary key", 1, 12},
      {"x = {1: 2, - : 3}\n", "invalid syntax", 1, 14},
      // Targets that read as operands without an 'in' after them.
      {"x = (\"a\" for \"b\" \"c\"\n)\n", "'in' expected after for-loop variables", 2, 1},
      {"x = [a for b c in d]\n", "'in' expected after for-loop variables", 1, 14},
      {"x = [a for b, c d]\n", "'in' expected after for-loop variables", 1, 17},
      {"x = [a for 1 in d]\n", "cannot assign to literal", 1, 12},
      {"x = [a for [b for 1 in c] in d]\n", "cannot assign to literal", 1, 19},
      // A positional argument after a keyword one needs only its start to be named.
      {"f(a=1, b - = 2)\n", "positional argument follows keyword argument", 1, 12},
      {"f(a=1, b -> 2)\n", "positional argument follows keyword argument", 1, 10},
      {"f(**a, b == , c)\n", "positional argument follows keyword argument unpacking", 1, 13},
      {"f(a=1, b c)\n", "invalid syntax. Perhaps you forgot a comma?", 1, 8},
      // A match statement's subject earns the hints for a mistaken `=`.
      {"match x = 1\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 7},
      {"match x.y = 1\n", "cannot assign to attribute here. Maybe you meant '==' instead of '='?",
       1, 7},
      {"match (x).y = 1\n", nullptr, 0, 0},
      {"match x = 1 = 2\n", "invalid syntax", 1, 9},
      // A name between two strings in brackets.
      {"f('a' x 'b')\n", "invalid syntax. Is this intended to be part of the string?", 1, 7},
      {"f('a'_ 'b')\n", "invalid syntax. Is this intended to be part of the string?", 1, 6},
      {"f('a'type)\n", "invalid syntax. Perhaps you forgot a comma?", 1, 3},
      {"f('a' 'b' x 'c')\n", "invalid syntax. Perhaps you forgot a comma?", 1, 3},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    auto parsed = parse_module(text);
    if (c.message == nullptr) {
      EXPECT_TRUE(parsed.has_value()) << text;
      continue;
    }
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().message, c.message) << text;
    std::string_view before = text.substr(0, parsed.error().start);
    // The error's byte offset becomes a row by counting the newlines before it. For example, "if
    // x\n    y\n" with the error at offset 4 has none before it, so the row is 1.
    std::size_t row = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    // The line starts one byte past the last newline before the error, or at 0 on the first line.
    // In the example above, column = 4 - 0 + 1 = 5.
    std::size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    EXPECT_EQ(row, c.row) << text;
    EXPECT_EQ(before.size() - line_start + 1, c.column) << text;  // the texts are ASCII
  }
}

// Identifiers and `\N{...}` names follow CPython 3.14's Unicode 16 tables: new letters, name
// aliases, stored names in any case, computed names in upper case only.
TEST(Parser, UnicodeSixteenIdentifiersAndNames) {
  EXPECT_TRUE(parse_module("\U000105C0 = 1\n").has_value());  // TODHRI LETTER A
  auto folded = parse_module("x\U0001CCF0 = 1\n");            // OUTLINED DIGIT ZERO, new in 16
  ASSERT_TRUE(folded.has_value());
  // The new outlined digit normalises to an ASCII digit, so the stored name is "x0" while the
  // source keeps the original character.
  EXPECT_EQ(folded->body()[0]->as<Assign>()->targets[0]->as<Name>()->id.id, "x0");
  // Returns the decoded value of a one-literal assignment, or "refused" when parsing fails, so
  // accepted and refused escapes compare in one form.
  auto value = [](std::string_view literal) -> std::string {
    auto parsed = parse_module("x = " + std::string(literal) + "\n");
    if (!parsed) {
      return "refused";
    }
    return std::string(parsed->body()[0]->as<Assign>()->value->as<Constant>()->value);
  };
  EXPECT_EQ(value("'\\N{LINE FEED}\\N{byte order mark}'"), "\n\uFEFF");
  EXPECT_EQ(value("'\\N{todhri letter a}'"), "\U000105C0");
  EXPECT_EQ(value("'\\N{CJK UNIFIED IDEOGRAPH-31350}\\N{HANGUL SYLLABLE GAG}'"),
            "\U00031350\uAC01");
  // Lower-case spellings of computed names are refused, even though the stored name on the line
  // above is found in lower case.
  EXPECT_EQ(value("'\\N{cjk unified ideograph-4E00}'"), "refused");
  EXPECT_EQ(value("'\\N{hangul syllable ga}'"), "refused");
  EXPECT_EQ(value("'\\N{LINE FEED (LF)}'"), "refused");
}

TEST(Parser, AcceptsWhatOnlyTheCompilerRefuses) {
  // Each text breaks a rule the compiler checks rather than the grammar: return, await or break at
  // module level, nonlocal at module level, a repeated parameter, or starred targets and values.
  // So the parser must accept every one of them.
  for (const char* text : {"return 1\n", "nonlocal x\n", "await x\n", "def f(a, a): pass\n",
                           "x = *a\n", "*a, *b = c\n", "break\n"}) {
    EXPECT_TRUE(parse_module(text).has_value()) << text;
  }
}

TEST(Parser, ParseExpressionForQuotedAnnotations) {
  // parse_expression reads one expression; its result is reached through expr() rather than
  // body().
  auto parsed = parse_expression("ClassVar[int]");
  ASSERT_TRUE(parsed.has_value());
  const auto* subscript = parsed->expr().as<Subscript>();
  ASSERT_NE(subscript, nullptr);
  EXPECT_EQ(subscript->value->as<Name>()->id.id, "ClassVar");
  // An unparenthesised tuple is accepted, while an assignment, an unclosed bracket and empty text
  // are refused.
  EXPECT_TRUE(parse_expression("a, b").has_value());
  EXPECT_FALSE(parse_expression("list[int").has_value());
  EXPECT_FALSE(parse_expression("x = 1").has_value());
  EXPECT_FALSE(parse_expression("").has_value());
}

// Leading indentation is refused as CPython's expression mode refuses it; what only looks
// like indentation (a form feed, a blank line or a joined line before an unindented
// expression) is not.
TEST(Parser, ParseExpressionRefusesLeadingIndentation) {
  struct Case {
    const char* text;
    std::uint32_t start;
  };
  // `start` is the byte offset the error points at. For example, in "\\\n x" the joined line puts
  // the space at offset 2.
  const Case refused[] = {{" ClassVar[int]", 0}, {"\tx", 0},        {" (ClassVar[int])", 0},
                          {"\n x", 1},           {"\x0c x", 1},     {"\\\n x", 2},
                          {"x\n y", 2},          {"\\\n\\\n  x", 5}};
  for (const Case& c : refused) {
    auto parsed = parse_expression(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, "unexpected indent") << c.text;
    EXPECT_EQ(parsed.error().start, c.start) << c.text;
  }
  // A form feed alone, blank lines, a backslash-joined line, a trailing newline and a continuation
  // inside brackets each precede or follow an expression without indenting its start, so all are
  // accepted.
  for (const char* text : {"\x0cx", "\n\nx", "\\\nx", "x\n", "(x\n   )"}) {
    EXPECT_TRUE(parse_expression(text).has_value()) << text;
  }
}

TEST(Parser, IrrefutablePatterns) {
  std::string text =
      "match x:\n"
      "    case [a]: pass\n"
      "    case 1 | b: pass\n"
      "    case (_ as c): pass\n"
      "    case d: pass\n";
  ParseResult parse = parse_ok(text);
  const auto* match = parse.body()[0]->as<Match>();
  ASSERT_NE(match, nullptr);
  // A sequence pattern can fail to match, so it is refutable. An or-pattern ending in a bare
  // capture, a wildcard bound with `as`, and a bare capture all match anything.
  EXPECT_FALSE(is_irrefutable(*match->cases[0]->pattern));
  EXPECT_TRUE(is_irrefutable(*match->cases[1]->pattern));
  EXPECT_TRUE(is_irrefutable(*match->cases[2]->pattern));
  EXPECT_TRUE(is_irrefutable(*match->cases[3]->pattern));
}

// Counts every expression, to show a walk reaches the bottom of a deep tree.
class ExprCounter : public Walker<ExprCounter> {
 public:
  // Returning true lets the walk continue into each expression's children. The exact counts in the
  // deep-input test depend on reaching every node.
  auto visit_expr(const Expr&) -> bool {
    ++count;
    return true;
  }
  // Grows once per expression visited, across the whole walk.
  std::size_t count = 0;
};

TEST(Parser, DeepInputsEndInATreeOrAnError) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the deep inputs are ten times smaller to keep the run time bearable.
  // The expected counts divide by the same scale.
  const int scale = 10;
#else
  const int scale = 1;
#endif
  {
    std::string text = "x = a";
    // Builds "x = a + a + ... + a" with n = 1000000 / scale names. For example, n = 3 gives 1
    // target, 2 BinOps and 3 names, which is 6 = 2 * 3.
    for (int i = 1; i < 1000000 / scale; ++i) {
      text += " + a";
    }
    text += "\n";
    ParseResult parse = parse_ok(text);
    ExprCounter counter;
    counter.walk(parse.body());
    EXPECT_EQ(counter.count, 2U * (1000000 / scale));  // the target, then n-1 BinOps, n names
  }
  {
    // Each `elif` nests one more `If`; the chain must not cost native stack per branch.
    std::string chain = "if x:\n    pass\n";
    for (int i = 0; i < 200000 / scale; ++i) {
      chain += "elif x:\n    pass\n";
    }
    chain += "else:\n    y\n";
    ParseResult parse = parse_ok(chain);
    ASSERT_EQ(parse.body().size(), 1U);
    const auto* branch = parse.body()[0]->as<If>();
    std::size_t branches = 0;
    for (; branch != nullptr; ++branches) {
      // Each If in the chain ends at the last byte before the final newline, that is, at the `y`
      // of the else block. So every nested elif's range stretches to the end of the whole chain.
      EXPECT_EQ(branch->range.end, chain.size() - 1);
      const auto* next = branch->orelse[0]->as<If>();
      if (next == nullptr) {
        EXPECT_EQ(branch->orelse[0]->range.start, chain.size() - 2);  // `y`
      }
      branch = next;
    }
    // The chain has one branch per `elif` plus the opening `if`.
    EXPECT_EQ(branches, 200000U / scale + 1);
    ExprCounter counter;
    counter.walk(parse.body());
    // Each branch contributes its test `x`, and the else block adds the single `y`.
    EXPECT_EQ(counter.count, branches + 1);
  }
  // Each of these inputs must finish as an error rather than exhaust the stack: 100000 nested
  // parentheses, 100000 `not`s, 100000 unary minuses, and 10000 nested blocks.
  auto refused = [](const std::string& text) {
    auto parsed = parse_module(text);
    EXPECT_FALSE(parsed.has_value());
  };
  refused("x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n");
  std::string nots = "x = ";
  for (int i = 0; i < 100000; ++i) {
    nots += "not ";
  }
  refused(nots + "a\n");
  refused("x = " + std::string(100000, '-') + "a\n");
  std::string blocks;
  for (int i = 0; i < 10000; ++i) {
    // Each line is indented one space more than the one before, so the blocks nest 10000 deep.
    blocks += std::string(static_cast<std::size_t>(i), ' ') + "if x:\n";
  }
  refused(blocks + std::string(10000, ' ') + "pass\n");
}

TEST(Parser, ABigFileParses) {
  std::string unit =
      "def handler(request, *args, **kwargs):\n"
      "    if request.method == 'POST' and not request.user:\n"
      "        return [x * 2 for x in range(10) if x % 3]\n"
      "    return {'status': f'{request.path!r:>10}', **kwargs}\n";
#if defined(__SANITIZE_ADDRESS__)
  // The file is grown to at least this many bytes, 5 MiB under the sanitizer and 50 MiB otherwise.
  const std::size_t target = 5 * 1024 * 1024;
#else
  const std::size_t target = 50 * 1024 * 1024;
#endif
  std::string text;
  text.reserve(target + unit.size());
  while (text.size() < target) {
    text += unit;
  }
  ParseResult parse = parse_ok(text);
  // The text is a whole number of units, each a single function definition, so the division is
  // exact.
  EXPECT_EQ(parse.body().size(), text.size() / unit.size());
  // Tree and tokens stay within a small multiple of the text (real code averages about
  // ten; this one is dense with tokens).
  EXPECT_LT(parse.memory_bytes(), 24 * text.size());
}

TEST(Parser, UnclosedBracketsAreReadAheadOnce) {
  // A line of unclosed brackets, each holding a long run of items and then an expression
  // where a comma or the closing bracket should be. The error rules read ahead at every
  // level; the tree and tokens must stay within what valid code of that size takes, not
  // grow with levels times line length (which once took two thousand bytes a byte).
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t items = 200;
#else
  const std::size_t items = 1000;
#endif
  struct Shape {
    std::string open;  // a level: its bracket, then `items` items
    std::string item;
    std::string last;  // what ends each level, before the next one opens
  };
  // Each shape reaches the failing `a b` through a different construct: set, list, call, dict, a
  // keyword-like `=`, generator, subscript, f-string field and lambda body.
  const Shape shapes[] = {
      {"{", "a, ", "a "},       {"[", "a, ", "a "},    {"f(", "a, ", "a "},
      {"{", "a: a, ", "a: a "}, {"{", "a, ", "a = "},  {"(", "a, ", "a for a in "},
      {"x[", "a, ", "a "},      {"f\"{", "a, ", "a "}, {"[", "a, ", "lambda: "},
  };
  // What valid code of this kind takes: the same levels, each closed.
  std::string valid = "x = ";
  // The baseline nests 150 lists of `items` items each and closes them all, giving a valid text of
  // similar size and depth.
  for (int i = 0; i < 150; ++i) {
    valid += "[";
    for (std::size_t j = 0; j < items; ++j) {
      valid += "a, ";
    }
  }
  valid += "a" + std::string(150, ']') + "\n";
  // Bytes per byte of valid text is the yardstick the broken shapes are held to.
  const std::size_t valid_bytes = parse_ok(valid).memory_bytes();
  for (const Shape& shape : shapes) {
    std::string level = shape.open;
    for (std::size_t i = 0; i < items; ++i) {
      level += shape.item;
    }
    level += shape.last;
    std::string text = "x = ";
    for (int i = 0; i < 150; ++i) {
      text += level;
    }
    // `a b`, a missing comma at the innermost level, makes the whole line fail.
    text += "a b\n";
    // A workspace is passed in so its memory_bytes reflects the memory of this failed parse.
    ParseWorkspace workspace;
    const auto parsed = parse_module(text, workspace);
    ASSERT_FALSE(parsed.has_value()) << shape.open << shape.last;
    // Memory per source byte for the failing text must stay under twice that of the valid
    // baseline.
    EXPECT_LT(workspace.memory_bytes() / text.size(), 2 * valid_bytes / valid.size())
        << shape.open << shape.last;
  }
  ParseWorkspace workspace;
  // The error is the one CPython gives: no level can close, so its missing-comma rule fails
  // everywhere and the generic error lands where the second level opens.
  std::string text = "x = ";
  // Each level is a brace, 3 * items spaces and then `a `. With items = 1000 that is 3003 bytes.
  std::string level = "{" + std::string(items * 3, ' ') + "a ";
  for (int i = 0; i < 150; ++i) {
    text += level;
  }
  text += "a b\n";
  const auto parsed = parse_module(text, workspace);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message, "invalid syntax");
  // "x = " takes 4 bytes and the first level takes level.size(), so the error sits at the second
  // brace. With items = 1000 that is offset 3007.
  EXPECT_EQ(parsed.error().start, 4 + level.size());
}

TEST(Parser, AWorkspaceServesFileAfterFile) {
  // Each parse into a reused workspace equals a fresh one, whatever came before it (a larger
  // file, a syntax error, a tokenizer error), and a file too large to keep the memory of
  // does not leave the workspace holding it.
  std::string big;
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t big_size = 2 * 1024 * 1024;
#else
  const std::size_t big_size = 8 * 1024 * 1024;
#endif
  while (big.size() < big_size) {
    // Repeats a definition that exercises many token kinds, with a comment, until the text reaches
    // big_size.
    big += "def f(a, *b):\n    return [x.y for x in a if x] or {'k': f'{b!r}'}  # c\n";
  }
  // The texts mix a small file, the big one, syntax errors, a tokenizer error, a comment-only file
  // with leading bytes, an empty file and a loop. So each reuse follows a different kind of
  // previous parse.
  const std::string texts[] = {
      "import os\nx = os.path.join('a', \"b\")\n",
      big,
      "class C:\n    def m(self):\n        pass\n",
      "x = (1,\ny = 2\n",
      "def g(:\n    pass\n",
      "s = 'unterminated\n",
      "\xEF\xBB\xBF# only a comment",
      "",
      "while True:\n    break\n",
  };
  ParseWorkspace workspace;
  for (const std::string& text : texts) {
    // A parse without a workspace is the reference each reused parse must match.
    const auto fresh = parse_module(text);
    const auto reused = parse_module(text, workspace);
    ASSERT_EQ(fresh.has_value(), reused.has_value()) << text.substr(0, 40);
    if (!fresh) {
      EXPECT_EQ(fresh.error().message, reused.error().message);
      EXPECT_EQ(fresh.error().start, reused.error().start);
      continue;
    }
    std::string fresh_dump;
    std::string reused_dump;
    append_ast_json(fresh_dump, *fresh, text);
    append_ast_json(reused_dump, *reused, text);
    EXPECT_TRUE(fresh_dump == reused_dump) << text.substr(0, 40);
    // Tokens are compared by kind and byte span only.
    EXPECT_TRUE(std::ranges::equal(fresh->tokens(), reused->tokens(), [](Token a, Token b) {
      return a.kind == b.kind && a.start == b.start && a.end == b.end;
    }));
    // The tree's names are views into the caller's text, not into a copy of it.
    if (!reused->body().empty()) {
      if (const auto* cls = reused->body().front()->as<ClassDef>()) {
        // Offset 6 is just past "class ", so the name's pointer must lie inside `text` itself.
        // Only the class text starts with a class definition.
        EXPECT_EQ(cls->name.text.data(), text.data() + 6);
      }
    }
    // A padded text is read in place, with the same result.
    const PaddedText padded(text);
    const auto in_place = parse_module(padded, workspace);
    ASSERT_TRUE(in_place.has_value());
    std::string in_place_dump;
    append_ast_json(in_place_dump, *in_place, padded.text());
    EXPECT_TRUE(in_place_dump == fresh_dump);
  }
#if !defined(__SANITIZE_ADDRESS__)
  // 4 << 20 is 4 MiB, half of the 8 MiB big file, so the workspace must have released that file's
  // memory. The check is compiled only outside sanitizer builds, where the big file has that size.
  EXPECT_LT(workspace.memory_bytes(), std::size_t{4} << 20);
#endif
}

}  // namespace
}  // namespace zorvik::syntax
