/*
 * Tests JsonWriter, which appends to a string owned by the caller, and append_json_string. Nested
 * containers are printed with two spaces of indentation per level, commas between siblings and
 * "key": value pairs. Empty containers collapse to [] or {}, and no trailing newline is written.
 * Strings escape quotes, backslashes and control characters, pass other bytes through unchanged,
 * and replace invalid UTF-8 with U+FFFD.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zorvik {
namespace {

TEST(JsonWriter, PrettyPrintsNestedContainers) {
  std::string out;
  JsonWriter json(out);
  json.begin_array();
  json.begin_object();
  json.key("a");
  json.null();
  json.key("b");
  json.begin_object();
  json.key("row");
  json.number(120);
  json.key("column");
  json.number(0);
  json.end_object();
  json.key("empty_array");
  json.begin_array();
  json.end_array();
  json.key("empty_object");
  json.begin_object();
  json.end_object();
  json.end_object();
  json.string("x");
  // The largest 64-bit unsigned value must appear as its full twenty digits, without rounding or
  // exponent form.
  json.number(18446744073709551615ull);
  json.end_array();
  EXPECT_EQ(out,
            "[\n"
            "  {\n"
            "    \"a\": null,\n"
            "    \"b\": {\n"
            "      \"row\": 120,\n"
            "      \"column\": 0\n"
            "    },\n"
            "    \"empty_array\": [],\n"
            "    \"empty_object\": {}\n"
            "  },\n"
            "  \"x\",\n"
            "  18446744073709551615\n"
            "]");
}

TEST(JsonWriter, EmptyTopLevelArray) {
  std::string out;
  JsonWriter json(out);
  json.begin_array();
  json.end_array();
  EXPECT_EQ(out, "[]");
}

// A multibyte sequence cut short, such as "\xe6\x97" before a newline, becomes one replacement
// character, and the newline after it is still escaped.
TEST(JsonWriter, EscapesStrings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"a/b `c` \x7f", "\"a/b `c` \x7f\""},  // slash, backticks, DEL unchanged
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},  // keeps the document valid UTF-8
      {"cut\xe6\x97\n", "\"cut\xef\xbf\xbd\\n\""},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    append_json_string(out, value);
    EXPECT_EQ(out, expected) << testing::PrintToString(value);
  }
}

}  // namespace
}  // namespace zorvik
