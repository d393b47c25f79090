// The TOML reader's values, errors and positions. Acceptance as a whole is held to the TOML
// test suite and to CPython's tomllib (tests/toml); these pin what those cannot see: the
// wording and place of errors, positions, and what is kept outside the kept key path.
#include "support/toml.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorvik::toml {
namespace {

// Reads the text with only the given key path kept, and records a failure that shows the text and
// the reader's description if it was refused; the document is moved out of the result.
auto must_read(std::string_view text, std::span<const std::string_view> kept = {}) -> Document {
  auto document = read(text, kept);
  EXPECT_TRUE(document.has_value()) << text << ": " << document.error().description;
  return std::move(*document);
}

// Looks up one key in a table node and records a failure naming the key when it is absent, so a
// missing key is reported here rather than as a bare lookup failure in the test.
auto at(const Node& table, std::string_view key) -> Node {
  const auto found = table.find(key);
  EXPECT_TRUE(found.has_value()) << key;
  return *found;
}

// One document holds each kind of value, so a single successful read covers integers in all bases,
// floats at and past the double range, every string form, all four date and time types and a
// boolean.
TEST(TomlRead, Values) {
  const Document document = must_read(
      "i = [9223372036854775807, -9223372036854775808, 0x7fff_FFFF, 0o17, 0b101, +1_000]\n"
      "f = [1e400, -1e400, 1e-400, -0.0, 6.25e-2, inf, -nan]\n"
      "s = [\"a\\tb\\u00e9\\U0001F600\", 'c:\\d', \"\"\"\r\nx\r\n\"\"\"\", '''''y''''']\n"
      "ml = \"\"\"a \\\r\n\r\n   b\"\"\"\n"
      "d = [1979-05-27T07:32:00.123456789999-07:30, 2000-02-29 23:59:59, 2024-01-02, 00:00:01]\n"
      "b = true\n");
  const Node root = document.root();
  std::vector<std::int64_t> integers;
  for (const Node& n : at(root, "i").elements()) {
    integers.push_back(n.integer());
  }
  // Both 64-bit bounds read exactly, underscores and mixed-case hex digits are accepted, 0o17 is
  // 15, 0b101 is 5 and the leading plus in +1_000 still gives 1000.
  EXPECT_EQ(integers, (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max(),
                                                 std::numeric_limits<std::int64_t>::min(),
                                                 0x7fffffff, 15, 5, 1000}));
  const std::vector<Node> floats = at(root, "f").elements();
  ASSERT_EQ(floats.size(), 7U);
  // 1e400 is past the largest double and reads as infinity, while 1e-400 below it falls to zero
  // rather than failing.
  EXPECT_EQ(floats[0].floating_point(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(floats[1].floating_point(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(floats[2].floating_point(), 0.0);
  // Negative zero compares equal to 0.0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(floats[3].floating_point()));
  EXPECT_EQ(floats[4].floating_point(), 0.0625);
  EXPECT_TRUE(std::isinf(floats[5].floating_point()));
  // NaN compares unequal to everything, so only its kind is checked and not its sign.
  EXPECT_TRUE(std::isnan(floats[6].floating_point()));
  std::vector<std::string_view> strings;
  for (const Node& n : at(root, "s").elements()) {
    strings.push_back(n.string());
  }
  // A line break right after the opening delimiter is dropped, "\r\n" reads as "\n", and up
  // to two quotes before the closing delimiter belong to the string.
  EXPECT_EQ(strings, (std::vector<std::string_view>{"a\tb\xC3\xA9\xF0\x9F\x98\x80", "c:\\d",
                                                    "x\n\"", "''y''"}));
  // The backslash at the end of the line removes the "\r\n", the blank line and the spaces before
  // "b", leaving "a " followed by "b".
  EXPECT_EQ(at(root, "ml").string(), "a b");
  const std::vector<Node> moments = at(root, "d").elements();
  ASSERT_EQ(moments.size(), 4U);
  EXPECT_EQ(moments[0].type(), Type::offset_date_time);
  const DateTime first = moments[0].date_time();
  EXPECT_EQ(first.year, 1979);
  // Only nine fractional digits are kept and the rest are cut, not rounded: .123456789999 gives
  // 123456789, where rounding would give 123456790.
  EXPECT_EQ(first.nanosecond, 123456789U);
  // An offset of -07:30 is stored as minutes: -(7 × 60 + 30) = -450.
  EXPECT_EQ(first.offset_minutes, -450);
  EXPECT_EQ(moments[1].type(), Type::local_date_time);
  // A space in place of the 'T' between date and time is accepted.
  EXPECT_EQ(moments[1].date_time().second, 59);
  EXPECT_EQ(moments[2].type(), Type::local_date);
  EXPECT_EQ(moments[3].type(), Type::local_time);
  EXPECT_TRUE(at(root, "b").boolean());
  // RFC 3339 has a year 0, and it is a leap year.
  EXPECT_TRUE(read("y = 0000-02-29\n").has_value());
}

// Each expected text is "line:column description" with 1-based positions; for "a = [1,,2]" the
// second comma is at column 8.
TEST(TomlRead, ErrorsNameTheProblemAndItsPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Redefinitions, each reported where the second definition starts.
      {"a = 1\na = 2\n",
       "2:1 Error while parsing key-value pair: cannot redefine existing "
       "integer 'a'"},
      {"[a]\nb = 1\n[a.b]\n",
       "3:1 Error while parsing table header: cannot redefine existing "
       "integer 'a.b' as table"},
      {"a.b = 1\n[a]\n",
       "2:1 Error while parsing table header: cannot redefine existing table "
       "'a'"},
      {"[[a]]\n[a]\n",
       "2:1 Error while parsing table header: cannot redefine existing array of "
       "tables 'a' as table"},
      {"a = []\n[[a]]\n",
       "2:1 Error while parsing table header: cannot redefine existing array "
       "'a' as an array of tables"},
      {"a = {b = 1}\n[a.c]\n",
       "2:1 Error while parsing table header: cannot redefine existing "
       "inline table 'a' as table"},
      {"[a.b.c]\n[a]\nb.c.d = 1\n",
       "3:3 Error while parsing key-value pair: cannot add keys to "
       "existing table 'b.c' with a dotted key"},
      {"a = {b.c = 1, b = 2}\n",
       "1:15 Error while parsing inline table: cannot redefine "
       "existing table 'b'"},
      // Syntax.
      {"a = [1,,2]\n", "1:8 Error while parsing value: expected a value, saw ','"},
      {"a = {b = 1,}\n", "1:12 Error while parsing inline table: expected a key, saw '}'"},
      {"a = {b = 1\n}\n", "1:11 Error while parsing inline table: expected ',' or '}', saw '\\n'"},
      {"a = \"x", "1:7 Error while parsing string: encountered end-of-file"},
      {"a = 'x\ny'\n",
       "1:7 Error while parsing string: expected a closing \"'\" before the end "
       "of the line"},
      {"a = 1\rb = 2\n",
       "1:7 Error while parsing key-value pair: expected '\\n' after '\\r', "
       "saw 'b'"},
      {"a = 1 # \x01\n",
       "1:9 Error while parsing comment: control character U+0001 in a "
       "comment"},
      {"a = \"\xFF\"\n", "1:6 Error while parsing string: invalid UTF-8"},
      {"\xEF\xBB\xBF"
       "a = 1\n",
       "1:1 byte-order mark (U+FEFF) at the start of the file (save it without one)"},
      // Past the start, the same character is an ordinary stray one.
      {"a = 1\n\xEF\xBB\xBF",
       "2:1 non-ASCII character outside a string or comment (quote the key or value)"},
      {"a = 07\n", "1:5 Error while parsing integer: leading zeros are not allowed"},
      {"a = 1__0\n", "1:7 Error while parsing number: expected a digit after '_', saw '_'"},
      {"a = 9223372036854775808\n",
       "1:5 Error while parsing integer: '9223372036854775808' is "
       "not representable in 64 bits"},
      {"a = 2023-02-29\n", "1:5 Error while parsing date: '2023-02-29' is not a date"},
      {"a = 12:60:00\n",
       "1:8 Error while parsing time: expected minute between 00 and 59, saw "
       "60"},
      {"a = 1979-05-27 07:32\n", "1:21 Error while parsing date-time: expected ':', saw '\\n'"},
      {"a = \"\\ud800\"\n",
       "1:6 Error while parsing unicode escape: '\\ud800' is not a Unicode "
       "scalar value"},
      // TOML 1.1 is not read.
      {"a = \"\\e\"\n",
       "1:6 Error while parsing string: escape sequence '\\e' is not supported "
       "in TOML 1.0"},
      {"a = {b = 1,\n}\n", "1:12 Error while parsing inline table: expected a key, saw '\\n'"},
  };
  for (const auto& [text, expected] : cases) {
    const auto document = read(text);
    ASSERT_FALSE(document.has_value()) << text;
    const Error& error = document.error();
    // Position and description are joined into one string so that a mismatch shows both at once.
    EXPECT_EQ(std::to_string(error.position.line) + ":" + std::to_string(error.position.column) +
                  " " + error.description,
              expected)
        << text;
  }
}

// The key counts as one level, so 127 brackets make 128 levels and are read, while 128 brackets go
// one past the bound.
TEST(TomlRead, NestingIsBoundedAt128Levels) {
  const auto nested = [](std::size_t levels) {
    return "a = " + std::string(levels, '[') + std::string(levels, ']') + "\n";
  };
  EXPECT_TRUE(read(nested(127)).has_value());  // the key is one level
  const auto deep = read(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().description, "keys, tables and arrays nested more than 128 levels deep");
  // "a = " takes four columns, so the 128th '[' is at column 4 + 128 = 132, the bracket that first
  // passes the bound.
  EXPECT_EQ(deep.error().position.column, 132U);
}

TEST(TomlRead, EntriesComeInKeyOrderWithTheirPositions) {
  // Key "b" comes before "a" in the text and "c" is only made implicitly by the header [t.c.d],
  // yet all appear in the table.
  const Document document = must_read("[t]\nb = 1\n\"a\" = 2\n[t.c.d]\n[t.e]\nf.g = 3\n");
  const Node table = at(document.root(), "t");
  std::vector<std::string_view> keys;
  for (const Entry& entry : table.entries()) {
    keys.push_back(entry.key);
  }
  // Entries are listed in key order, not in the order they were written, and the quoted key "a"
  // reads as plain a.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"a", "b", "c", "e"}));
  const Entry a = table.entries()[0];
  EXPECT_EQ(a.key_position.line, 3U);
  // In `"a" = 2` the quotes and the key take columns 1 to 3, and the value 2 sits at column 7.
  EXPECT_EQ(a.value.position().column, 7U);
  // A table made by a header is where that header starts; one made by a dotted key is where
  // that part of the key is.
  EXPECT_EQ(at(table, "c").position().line, 4U);
  EXPECT_EQ(at(table, "c").position().column, 1U);
  const Node f = at(at(table, "e"), "f");
  EXPECT_EQ(f.position().line, 6U);
  EXPECT_EQ(f.position().column, 1U);
}

TEST(TomlRead, OutsideTheKeptPathOnlyShapesAreKept) {
  // Only tables under tool.zorvik keep their values; everything else keeps its type and nesting
  // only.
  static constexpr std::array<std::string_view, 2> kKept = {"tool", "zorvik"};
  const Document document = must_read(
      "name = 'x'\nlist = [1, {a = 'b'}]\n[tool.other]\ns = 'y'\n"
      "[tool.zorvik]\ns = 'z'\nlist = [{a = 'b'}]\n",
      kKept);
  const Node root = document.root();
  EXPECT_EQ(at(root, "name").type(), Type::string);
  // Outside the kept path a string keeps its type but not its text.
  EXPECT_EQ(at(root, "name").string(), "");
  EXPECT_EQ(at(root, "list").type(), Type::array);
  // An array outside the path keeps its type but none of its elements, so the inline table inside
  // it is gone as well.
  EXPECT_TRUE(at(root, "list").elements().empty());
  // Sharing the first part of the kept path is not enough: tool.other is still outside it.
  EXPECT_EQ(at(at(at(root, "tool"), "other"), "s").string(), "");
  const Node zorvik = at(at(root, "tool"), "zorvik");
  EXPECT_EQ(at(zorvik, "s").string(), "z");
  const std::vector<Node> list = at(zorvik, "list").elements();
  ASSERT_EQ(list.size(), 1U);
  // Inside the kept path, arrays keep their elements down to the contents of the inline tables
  // they hold.
  EXPECT_EQ(at(list[0], "a").string(), "b");
  // What was dropped still counts for the rules on redefinition.
  EXPECT_FALSE(read("a = {b = 1}\na.c = 2\n", kKept).has_value());
  // Appending [[a]] to an array written inline is refused, just as it would be inside the kept
  // path.
  EXPECT_FALSE(read("a = [{b = 1}]\n[[a]]\n", kKept).has_value());
}

}  // namespace
}  // namespace zorvik::toml
