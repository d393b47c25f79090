#include "support/json_writer.h"

#include <charconv>

#include "support/utf8.h"

namespace zorvik {

void JsonWriter::newline_and_indent() {
  out_.push_back('\n');
  out_.append(2 * members_.size(), ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (members_.empty()) {
    return;
  }
  if (members_.back()++ > 0) {
    out_.push_back(',');
  }
  newline_and_indent();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  members_.push_back(0);
}

void JsonWriter::close(char bracket) {
  const std::size_t members = members_.back();
  members_.pop_back();
  if (members > 0) {
    newline_and_indent();
  }
  out_.push_back(bracket);
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.append(": ");
  after_key_ = true;
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

namespace {

// `value` is valid UTF-8 here, so every byte from 0x80 up belongs to a character written
// unchanged.
void append_escaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of characters that need no escape are copied in one piece.
  std::size_t clean_start = 0;
  for (std::size_t pos = 0; pos < value.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(value[pos]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      continue;
    }
    out.append(value.substr(clean_start, pos - clean_start));
    clean_start = pos + 1;
    // Each character that has an escape of its own, followed by the letter that writes it.
    static constexpr std::string_view kNamed = "\"\"\\\\\bb\tt\nn\ff\rr";
    std::size_t named = 0;
    while (named < kNamed.size() && kNamed[named] != value[pos]) {
      named += 2;
    }
    out.push_back('\\');
    if (named < kNamed.size()) {
      out.push_back(kNamed[named + 1]);
    } else {
      out.append("u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(value.substr(clean_start));
  out.push_back('"');
}

}  // namespace

void append_json_string(std::string& out, std::string_view value) {
  if (find_invalid_utf8(value)) {
    append_escaped(out, to_valid_utf8(value));
  } else {
    append_escaped(out, value);
  }
}

}  // namespace zorvik
