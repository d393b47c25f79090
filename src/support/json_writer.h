// A pretty-printing JSON writer for the documents other programs read: the finding list and
// the rule documentation. Its layout is fixed and byte-exact: two spaces per level, ": "
// between key and value, "," closing every line but the last of a level, closing brackets
// on their own line, and "[]" / "{}" for empty containers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

/// Appends one JSON document to a caller-owned string. Calls must form a well-nested
/// document: inside an object every value is preceded by `key`.
/// Example: w.begin_object(); w.key("row"); w.number(3); w.end_object();  ->  {\n  "row": 3\n}
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name);
  void string(std::string_view value);
  void number(std::uint64_t value);
  void null();

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_and_indent();

  std::string& out_;
  // One entry per open container: how many members it holds so far.
  std::vector<std::size_t> members_;
  bool after_key_ = false;
};

/// Appends `value` as a JSON string literal: quotes, the escapes \" and \\, \b \t \n \f \r
/// for those controls, \u00xx (lower-case hex) for the other characters below U+0020, every
/// other character unchanged; bytes that are not UTF-8 become U+FFFD so the document stays
/// valid.
void append_json_string(std::string& out, std::string_view value);

}  // namespace zorvik
