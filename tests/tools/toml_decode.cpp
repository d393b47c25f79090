// Reads TOML files with the configuration's TOML reader and prints, one line per file, either
// {"ok": true, "value": V} with V in the toml-test suite's JSON form (tables as objects,
// arrays as arrays, every other value as {"type": ..., "value": ...} with the value as text),
// or {"ok": false, "error": ..., "line": L, "column": C}. File names come from the command
// line, or one a line from standard input when the only argument is "-". The TOML test suite
// and the differential test against CPython's tomllib drive it.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_writer.h"
#include "support/toml.h"

namespace {

using zorvik::append_json_string;
namespace toml = zorvik::toml;

// Writes value as exactly two decimal digits with a leading zero, so 7 becomes "07" and 42 stays
// "42"; only values 0 to 99 come out as two digits.
void append_two(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// Builds the YYYY-MM-DD form: "%04d" pads the year to four digits, so year 979, month 5, day 27
// gives "0979-05-27".
void append_date(std::string& out, const toml::DateTime& moment) {
  std::array<char, 8> year{};
  std::snprintf(year.data(), year.size(), "%04d", moment.year);
  out += year.data();
  out += '-';
  append_two(out, moment.month);
  out += '-';
  append_two(out, moment.day);
}

// Builds HH:MM:SS and adds a fraction only when nanosecond is non-zero, so whole seconds print
// with no fraction at all.
void append_time(std::string& out, const toml::DateTime& moment) {
  append_two(out, moment.hour);
  out += ':';
  append_two(out, moment.minute);
  out += ':';
  append_two(out, moment.second);
  if (moment.nanosecond != 0) {
    std::array<char, 16> fraction{};
    // "%09u" keeps leading zeros so the fraction keeps its place value: 123000 ns becomes
    // ".000123000" and then ".000123"; 500000000 ns becomes ".5".
    std::snprintf(fraction.data(), fraction.size(), ".%09u", moment.nanosecond);
    std::string digits = fraction.data();
    // A non-zero nanosecond leaves at least one non-zero digit, so this loop stops before reaching
    // the dot.
    while (digits.back() == '0') {
      digits.pop_back();
    }
    out += digits;
  }
}

// Emits the toml-test tagged form {"type":T,"value":V}, with both parts JSON-escaped and the value
// always given as a string.
void append_scalar(std::string& out, std::string_view type, std::string_view text) {
  out += "{\"type\":";
  append_json_string(out, type);
  out += ",\"value\":";
  append_json_string(out, text);
  out += '}';
}

// Recurses over tables and arrays and keeps the order in which the reader hands back entries and
// elements. text is scratch space that only the scalar branches fill.
void append_value(std::string& out, const toml::Node& node) {
  std::string text;
  switch (node.type()) {
    case toml::Type::table: {
      out += '{';
      bool first = true;
      for (const toml::Entry& entry : node.entries()) {
        if (!first) {
          out += ',';
        }
        first = false;
        append_json_string(out, entry.key);
        out += ':';
        append_value(out, entry.value);
      }
      out += '}';
      return;
    }
    case toml::Type::array: {
      out += '[';
      bool first = true;
      for (const toml::Node& element : node.elements()) {
        if (!first) {
          out += ',';
        }
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case toml::Type::string:
      append_scalar(out, "string", node.string());
      return;
    case toml::Type::integer:
      append_scalar(out, "integer", std::to_string(node.integer()));
      return;
    case toml::Type::floating_point: {
      const double number = node.floating_point();
      // NaN and infinity are spelled "nan", "-inf" and "inf"; a NaN's sign is not written.
      if (std::isnan(number)) {
        text = "nan";
      } else if (std::isinf(number)) {
        text = number < 0 ? "-inf" : "inf";
      } else {
        std::array<char, 64> digits{};
        // to_chars with no format argument gives the shortest text that reads back to the same
        // double, e.g. 0.1 gives "0.1"; 64 characters leave ample room for any double.
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        text.assign(digits.data(), result.ptr);
      }
      append_scalar(out, "float", text);
      return;
    }
    case toml::Type::boolean:
      append_scalar(out, "bool", node.boolean() ? "true" : "false");
      return;
    case toml::Type::offset_date_time: {
      const toml::DateTime moment = node.date_time();
      append_date(text, moment);
      text += 'T';
      append_time(text, moment);
      // A zero offset is written as "Z"; otherwise the sign comes first and the hours and minutes
      // are split out, so -330 minutes gives "-05:30".
      if (moment.offset_minutes == 0) {
        text += 'Z';
      } else {
        const int minutes = std::abs(moment.offset_minutes);
        text += moment.offset_minutes < 0 ? '-' : '+';
        append_two(text, static_cast<unsigned>(minutes / 60));
        text += ':';
        append_two(text, static_cast<unsigned>(minutes % 60));
      }
      append_scalar(out, "datetime", text);
      return;
    }
    case toml::Type::local_date_time: {
      const toml::DateTime moment = node.date_time();
      append_date(text, moment);
      text += 'T';
      append_time(text, moment);
      append_scalar(out, "datetime-local", text);
      return;
    }
    case toml::Type::local_date:
      append_date(text, node.date_time());
      append_scalar(out, "date-local", text);
      return;
    case toml::Type::local_time:
      append_time(text, node.date_time());
      append_scalar(out, "time-local", text);
      return;
  }
}

auto decode(const std::string& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "{\"ok\":false,\"error\":\"cannot read the file\",\"line\":0,\"column\":0}";
  }
  // The extra parentheses make this a variable built from an iterator range, not a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto document = toml::read(text);
  std::string out;
  if (!document) {
    out = "{\"ok\":false,\"error\":";
    append_json_string(out, document.error().description);
    out += ",\"line\":" + std::to_string(document.error().position.line) +
           ",\"column\":" + std::to_string(document.error().position.column) + "}";
    return out;
  }
  out = "{\"ok\":true,\"value\":";
  append_value(out, document->root());
  out += '}';
  return out;
}

}  // namespace

// Reads paths from standard input only when "-" is the single argument; otherwise every argument,
// including a "-" among others, is taken as a file name. The exit status is 0 even when files
// fail, because failures are reported in the output lines.
auto main(int argc, char** argv) -> int {
  std::vector<std::string> paths;
  if (argc == 2 && std::string_view(argv[1]) == "-") {
    for (std::string line; std::getline(std::cin, line);) {
      paths.push_back(line);
    }
  } else {
    paths.assign(argv + 1, argv + argc);
  }
  for (const std::string& path : paths) {
    // Writes one result line per path, in input order, so a driver can pair each output line with
    // its input.
    const std::string line = decode(path) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
