/*
 * Parses TOML text in one pass into a flat tree. Reader walks the text line by line and turns each
 * header or key/value pair into NodeRecords appended to DocumentData::nodes, each pointing to its
 * parent by index. Table entries are looked up through an ordered set keyed by parent and key
 * bytes, and array elements through first/next links. Key bytes and kept string contents share one
 * pool. Only strings under the kept key path are stored, and closed arrays and inline tables
 * outside it are cut back to a single node. The first error ends the walk and is returned by read;
 * otherwise Document and Node read the finished tables by index.
 */
#include "support/toml.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "support/assert.h"
#include "support/utf8.h"

namespace zorvik::toml {
namespace detail {

// Marks an absent link or index. run refuses texts of kNone bytes or more, so offsets and sizes
// held in 32 bits stay below it.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// How a node came to be; it decides what may later be added to it.
enum class Origin : std::uint8_t {
  value,            // written after "=" or inside an array: closed once read
  implicit,         // a table made on the way to a header's own table
  header,           // a table defined by a header, or an element of an array of tables
  dotted,           // a table made, or entered, by a dotted key
  array_of_tables,  // made by [[...]] headers
};

// Where a node lies relative to the kept key path.
enum class Region : std::uint8_t { outside, path, inside };

// One node per table entry, array element or the root, stored at its index in DocumentData::nodes.
// The root is index 0. An entry starts as a string placeholder, and the value reader then
// overwrites its type.
struct NodeRecord {
  std::uint32_t parent = kNone;
  // Elements of an array, in order; table entries live in the key index instead.
  std::uint32_t first_child = kNone;
  std::uint32_t last_child = kNone;
  std::uint32_t next_sibling = kNone;
  std::uint32_t key_begin = 0;  // in `strings`
  std::uint32_t key_size = 0;
  std::uint32_t text_begin = 0;  // string contents, in `strings`
  std::uint32_t text_size = 0;
  std::uint32_t path_depth = 0;  // parts of the kept path matched, for Region::path
  Position key_position;
  Position position;
  Type type = Type::table;
  Origin origin = Origin::value;
  Region region = Region::outside;
  // True only for table entries, which are the nodes held in the key index. Array elements and the
  // root are never in it, so close_value erases only keyed nodes from the index.
  bool keyed = false;
  // Only the member that matches type holds a value. Node's scalar accessors read the member
  // directly, so callers must check type() first.
  union {
    std::int64_t integer;
    double floating_point;
    bool boolean;
    DateTime date_time;
  } scalar{.integer = 0};
};

struct DocumentData;

// A (parent, key) pair the index can compare against without a NodeRecord, so a lookup never has
// to build or insert a node.
struct KeyProbe {
  std::uint32_t parent;
  std::string_view key;
};

// Orders table entries by parent, then by key bytes. An ordered index rather than a hash:
// no crafted set of keys can make its lookups slow, and it lists each table's entries in
// key order for free.
struct KeyOrder {
  using is_transparent = void;
  // The DocumentData that owns the set. The comparator reads keys through it, so it must stay at
  // the same address for the set's whole life.
  const DocumentData* data;

  [[nodiscard]] auto probe(std::uint32_t index) const -> KeyProbe;
  // Parent comes first, so each table's entries form one contiguous run in the set, sorted by key
  // bytes. For example, (3, "b") sorts before (4, "a").
  static auto less(const KeyProbe& a, const KeyProbe& b) -> bool {
    return a.parent != b.parent ? a.parent < b.parent : a.key < b.key;
  }
  auto operator()(std::uint32_t a, std::uint32_t b) const -> bool {
    return less(probe(a), probe(b));
  }
  auto operator()(std::uint32_t a, const KeyProbe& b) const -> bool { return less(probe(a), b); }
  auto operator()(const KeyProbe& a, std::uint32_t b) const -> bool { return less(a, probe(b)); }
};

struct DocumentData {
  DocumentData() = default;
  // Copying is refused because the index's comparator holds this object's address; a copy's set
  // would still read the original's nodes.
  DocumentData(const DocumentData&) = delete;
  auto operator=(const DocumentData&) -> DocumentData& = delete;

  [[nodiscard]] auto key(const NodeRecord& node) const -> std::string_view {
    return {strings.data() + node.key_begin, node.key_size};
  }

  std::vector<NodeRecord> nodes;
  // The shared pool of key bytes and kept string contents. Nodes hold offsets into it, so it only
  // grows at the end or is cut back from the end, as close_value does.
  std::string strings;
  std::set<std::uint32_t, KeyOrder> index{KeyOrder{this}};
};

auto KeyOrder::probe(std::uint32_t index) const -> KeyProbe {
  const NodeRecord& node = data->nodes[index];
  return {node.parent, data->key(node)};
}

}  // namespace detail

namespace {

using detail::DocumentData;
using detail::kNone;
using detail::NodeRecord;
using detail::Origin;
using detail::Region;

constexpr std::string_view kTooDeep = "keys, tables and arrays nested more than 128 levels deep";
constexpr std::string_view kNonAscii =
    "non-ASCII character outside a string or comment (quote the key or value)";
static_assert(kMaxDepth == 128, "kTooDeep names the limit");

auto is_digit(char c) -> bool { return c >= '0' && c <= '9'; }
auto is_hex_digit(char c) -> bool {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
auto is_octal_digit(char c) -> bool { return c >= '0' && c <= '7'; }
auto is_binary_digit(char c) -> bool { return c == '0' || c == '1'; }
auto is_bare_key_char(char c) -> bool {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
}
// Control characters other than tab, which no string or comment may hold as they are.
auto is_forbidden_control(unsigned char c) -> bool { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Callers check is_hex_digit first. OR-ing with 0x20 lowers 'A' to 'F' into 'a' to 'f', so both
// 'C' and 'c' give 12.
auto hex_value(char c) -> unsigned {
  if (is_digit(c)) {
    return static_cast<unsigned>(c - '0');
  }
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// A character as messages show it.
auto describe_char(unsigned char c) -> std::string {
  switch (c) {
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    default:
      break;
  }
  // Other controls are shown by code point, so ESC comes out as "U+001B". Callers deal with bytes
  // from 0x80 up before they get here.
  if (c < 0x20 || c == 0x7F) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string text = "U+00";
    text += kHex[c >> 4];
    text += kHex[c & 0xF];
    return text;
  }
  return std::string("'") + static_cast<char>(c) + "'";
}

// `text` in single quotes, as messages quote what was written; a long text is cut short (at
// a character's start), since a key or a number can be as long as the document.
auto quoted(std::string_view text) -> std::string {
  constexpr std::size_t kLongest = 60;
  std::string result = "'";
  if (text.size() <= kLongest) {
    result.append(text);
  } else {
    std::size_t cut = kLongest;
    // Moves back while text[cut] is a continuation byte, so the cut lands on a character's first
    // byte and the kept prefix never ends inside a UTF-8 sequence.
    while (cut > 0 && is_utf8_continuation(static_cast<unsigned char>(text[cut]))) {
      --cut;
    }
    result.append(text.substr(0, cut)).append("...");
  }
  result += '\'';
  return result;
}

// Used in redefinition messages. The origin tells an inline table (a value) from a table, and an
// array of tables from an ordinary array.
auto type_word(const NodeRecord& node) -> std::string_view {
  switch (node.type) {
    case Type::table:
      return node.origin == Origin::value ? "inline table" : "table";
    case Type::array:
      return node.origin == Origin::array_of_tables ? "array of tables" : "array";
    case Type::string:
      return "string";
    case Type::integer:
      return "integer";
    case Type::floating_point:
      return "float";
    case Type::boolean:
      return "boolean";
    case Type::offset_date_time:
    case Type::local_date_time:
      return "date-time";
    case Type::local_date:
      return "date";
    case Type::local_time:
      return "time";
  }
  return "value";
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
auto is_leap_year(int year) -> bool {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
// month must be between 1 and 12. date_time_value tests month == 0 first and two_digits caps it at
// 12.
auto days_in_month(int year, int month) -> int {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The value of a decimal float (digits, '.', 'e', signs; no underscores) that a double cannot
// hold: too large reads as infinity and too small as zero, as IEEE 754 rounding has it. The
// decimal exponent of the first significant digit tells which.
auto overflowed_float(std::string_view digits) -> double {
  // number_value writes the exponent marker as lower-case 'e' whatever the text had, so one search
  // finds it.
  const std::size_t e = std::min(digits.find('e'), digits.size());
  long long exponent = 0;
  if (e < digits.size()) {
    std::string_view text = digits.substr(e + 1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      text.remove_prefix(1);
    }
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), exponent);
    if (status == std::errc::result_out_of_range) {
      // An exponent too long for long long still only has to tip the sign of lead + exponent. Half
      // the maximum leaves room for adding lead without overflow.
      exponent = std::numeric_limits<long long>::max() / 2;
    }
    if (negative) {
      exponent = -exponent;
    }
  }
  const std::string_view mantissa = digits.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  // A mantissa with no non-zero digit is zero whatever its exponent, so magnitude stays 0.0.
  const std::size_t significant = mantissa.find_first_of("123456789");
  double magnitude = 0.0;
  if (significant != std::string_view::npos) {
    // lead is the power of ten in 0.d x 10^lead. For "123.4", significant is 0 and point is 3, so
    // lead is 3; "123.4e306" gives 309 > 0, which is infinity. For "0.001", significant is 4 and
    // point is 1, so lead is -2; "0.001e-400" gives -402, which is zero.
    const long long lead = significant < point ? static_cast<long long>(point - significant)
                                               : -static_cast<long long>(significant - point - 1);
    if (lead + exponent > 0) {
      magnitude = std::numeric_limits<double>::infinity();
    }
  }
  // A negative number's digit text starts with '-', so the sign is taken from there.
  return !digits.empty() && digits.front() == '-' ? -magnitude : magnitude;
}

// One part of a key being read: its decoded bytes in `Reader::key_chars_`, and where it is.
struct KeyPart {
  std::uint32_t begin;
  std::uint32_t size;
  // Offset of the part's first character in the text, used to give positions for keys and
  // messages.
  std::size_t offset;
};

// A single-pass recursive-descent reader over text_ with cursor i_. Each step returns false after
// recording an error through fail_at, and every caller returns at once on false, so the first
// error ends the run.
class Reader {
 public:
  Reader(std::string_view text, std::span<const std::string_view> kept, DocumentData& doc)
      : text_(text), kept_(kept), doc_(doc) {}

  auto run() -> std::optional<Error>;

 private:
  // --- Characters -------------------------------------------------------------------------
  [[nodiscard]] auto at_end() const -> bool { return i_ >= text_.size(); }
  // The byte `ahead` of the current one; NUL past the end, which no rule accepts anyway.
  [[nodiscard]] auto peek(std::size_t ahead = 0) const -> char {
    return i_ + ahead < text_.size() ? text_[i_ + ahead] : '\0';
  }
  [[nodiscard]] auto byte() const -> unsigned char { return static_cast<unsigned char>(peek()); }
  // The bounds check comes first, so this can look ahead without reading past the text.
  [[nodiscard]] auto digits_at(std::size_t at, std::size_t count) const -> bool {
    if (at + count > text_.size()) {
      return false;
    }
    for (std::size_t k = at; k < at + count; ++k) {
      if (!is_digit(text_[k])) {
        return false;
      }
    }
    return true;
  }
  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') {
      ++i_;
    }
  }
  // A line break at the current position: its length, or 0.
  [[nodiscard]] auto newline_length() const -> std::size_t {
    if (peek() == '\n') {
      return 1;
    }
    return peek() == '\r' && peek(1) == '\n' ? 2 : 0;
  }

  // --- Positions and errors ---------------------------------------------------------------
  auto position_at(std::size_t offset) -> Position;
  auto fail_at(std::size_t offset, std::string description) -> bool;
  // Builds "Error while parsing <context>: <problem>". It returns false like fail_at, so callers
  // can write return fail(...).
  auto fail(std::string_view context, std::string_view problem, std::size_t offset) -> bool {
    std::string description = "Error while parsing ";
    description.append(context).append(": ").append(problem);
    return fail_at(offset, std::move(description));
  }
  auto unexpected(std::string_view context, std::string_view expected) -> bool;
  auto too_deep() -> bool { return fail_at(i_, std::string(kTooDeep)); }

  // --- Lexical parts ----------------------------------------------------------------------
  auto comment() -> bool;
  auto end_of_line(std::string_view context) -> bool;
  auto array_space() -> bool;
  auto utf8_char(std::string* out, std::string_view context) -> bool;
  auto escape(std::string& out, bool multi_line) -> bool;
  auto unicode_escape(std::string& out, std::size_t digits) -> bool;
  auto basic_string(std::string& out) -> bool;
  auto literal_string(std::string& out) -> bool;
  auto multi_line_string(std::string& out, char quote) -> bool;
  auto key(std::string_view context, std::size_t base_depth) -> bool;
  [[nodiscard]] auto part(std::size_t k) const -> std::string_view {
    return {key_chars_.data() + parts_[k].begin, parts_[k].size};
  }
  [[nodiscard]] auto written_key(std::size_t count) const -> std::string;

  // --- Values -----------------------------------------------------------------------------
  auto value(std::uint32_t node, std::size_t depth) -> bool;
  auto string_value(std::uint32_t node) -> bool;
  auto boolean_value(std::uint32_t node) -> bool;
  auto number_value(std::uint32_t node) -> bool;
  auto digit_run(bool (*accept)(char), std::string& digits, std::string_view context) -> bool;
  auto date_time_value(std::uint32_t node) -> bool;
  auto time_of_day(DateTime& out, std::string_view context) -> bool;
  auto two_digits(std::uint8_t& out, int high, std::string_view context, std::string_view what)
      -> bool;
  auto array(std::uint32_t node, std::size_t depth) -> bool;
  auto inline_table(std::uint32_t node, std::size_t depth) -> bool;
  void close_value(std::uint32_t node, std::size_t strings_mark);

  // --- The document's tree ----------------------------------------------------------------
  auto node(std::uint32_t index) -> NodeRecord& { return doc_.nodes[index]; }
  auto find(std::uint32_t parent, std::string_view key) -> std::uint32_t;
  auto add_entry(std::uint32_t parent, std::string_view key, Position key_position,
                 Position position, Type type, Origin origin) -> std::uint32_t;
  auto add_element(std::uint32_t array, Position position, Type type, Origin origin)
      -> std::uint32_t;
  auto header() -> bool;
  auto key_value() -> bool;
  auto define_key(std::uint32_t table, std::string_view context) -> std::uint32_t;

  std::string_view text_;
  // The key path whose subtree keeps its values. When it is empty, the root is already inside and
  // the whole document is kept.
  std::span<const std::string_view> kept_;
  DocumentData& doc_;
  std::size_t i_ = 0;
  // Holds only the first failure; later fail_at calls leave it as it is.
  std::optional<Error> error_;

  // Positions are asked for in increasing order, so each is counted on from the last.
  std::size_t position_offset_ = 0;
  Position position_{};

  std::uint32_t section_ = 0;  // the table that key/value lines go to
  // The nesting of section_, which key and value depth limits add to. An array-of-tables element
  // counts one more than its header's parts.
  std::size_t section_depth_ = 0;
  // Decoded bytes of every part of the key being read; parts_ slices them.
  std::string key_chars_;
  std::vector<KeyPart> parts_;
  // Holds the contents of the string being read. They are copied into the pool only when the node
  // is kept.
  std::string scratch_;
  // The number's text with underscores removed and its exponent marker lower-cased, ready for
  // from_chars.
  std::string digits_;
};

auto Reader::position_at(std::size_t offset) -> Position {
  offset = std::min(offset, text_.size());
  // An earlier offset restarts counting from the document's start. Offsets normally only grow, so
  // the document is scanned about once overall.
  if (offset < position_offset_) {
    position_offset_ = 0;
    position_ = Position{};
  }
  for (std::size_t k = position_offset_; k < offset; ++k) {
    const auto c = static_cast<unsigned char>(text_[k]);
    if (c == '\n') {
      ++position_.line;
      position_.column = 1;
    } else if (!is_utf8_continuation(c)) {
      ++position_.column;
    }
  }
  position_offset_ = offset;
  return position_;
}

auto Reader::fail_at(std::size_t offset, std::string description) -> bool {
  // Keeps the first error; a failure reported later while callers unwind does not replace it.
  if (error_) {
    return false;
  }
  // The end of the text is shown just after its last character, on a line that exists.
  if (offset >= text_.size() && !text_.empty()) {
    offset = text_.size() - 1;
    // Steps back from the last byte to the first byte of the last character, so the column after
    // it counts whole characters.
    while (offset > 0 && is_utf8_continuation(static_cast<unsigned char>(text_[offset]))) {
      --offset;
    }
    Position position = position_at(offset);
    ++position.column;
    error_ = Error{std::move(description), position};
    return false;
  }
  error_ = Error{std::move(description), position_at(offset)};
  return false;
}

auto Reader::unexpected(std::string_view context, std::string_view expected) -> bool {
  if (at_end()) {
    return fail(context, "encountered end-of-file", i_);
  }
  if (i_ == 0 && text_.starts_with("\xEF\xBB\xBF")) {
    // Editors on some systems save one; named, it is fixed in a moment, where "non-ASCII
    // character" at the first column of a file that looks right leaves the reader guessing.
    return fail_at(i_, "byte-order mark (U+FEFF) at the start of the file (save it without one)");
  }
  // A non-ASCII byte here lies outside any string or comment. It gets its own message, because
  // describe_char would print a raw byte.
  if (byte() >= 0x80) {
    return fail_at(i_, std::string(kNonAscii));
  }
  std::string problem = "expected ";
  problem.append(expected).append(", saw ").append(describe_char(byte()));
  return fail(context, problem, i_);
}

// The comment stops at the line break without consuming it, so the caller ends the line. A '\r'
// not followed by '\n' falls through to the control check and is refused.
auto Reader::comment() -> bool {
  ++i_;  // "#"
  while (!at_end()) {
    const unsigned char c = byte();
    if (c == '\n' || (c == '\r' && peek(1) == '\n')) {
      return true;
    }
    if (c >= 0x80) {
      if (!utf8_char(nullptr, "comment")) {
        return false;
      }
      continue;
    }
    if (is_forbidden_control(c)) {
      return fail("comment", "control character " + describe_char(c) + " in a comment", i_);
    }
    ++i_;
  }
  return true;
}

auto Reader::end_of_line(std::string_view context) -> bool {
  skip_blanks();
  if (peek() == '#' && !comment()) {
    return false;
  }
  if (at_end()) {
    return true;
  }
  if (const std::size_t length = newline_length(); length != 0) {
    i_ += length;
    return true;
  }
  // A '\r' not followed by '\n' is reported at the byte after it, the one that should have been
  // '\n'.
  if (peek() == '\r') {
    return fail(context, "expected '\\n' after '\\r', saw " + describe_char(peek(1)), i_ + 1);
  }
  return unexpected(context, "a comment or a new line");
}

// White space, line breaks and comments, as arrays allow between their elements.
auto Reader::array_space() -> bool {
  while (true) {
    skip_blanks();
    if (peek() == '#') {
      if (!comment()) {
        return false;
      }
      continue;
    }
    const std::size_t length = newline_length();
    if (length == 0) {
      return true;
    }
    i_ += length;
  }
}

// One non-ASCII character, checked and appended to `out`.
auto Reader::utf8_char(std::string* out, std::string_view context) -> bool {
  // Passing a null out only checks the character, as comment() does.
  const DecodedChar decoded = decode_utf8_char(text_, i_);
  if (!decoded.valid) {
    return fail(context, "invalid UTF-8", i_);
  }
  if (out != nullptr) {
    out->append(text_.substr(i_, decoded.length));
  }
  i_ += decoded.length;
  return true;
}

auto Reader::unicode_escape(std::string& out, std::size_t digits) -> bool {
  const std::size_t start = i_ - 2;  // the backslash
  char32_t code_point = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    if (!is_hex_digit(peek())) {
      return unexpected("unicode escape", "a hexadecimal digit");
    }
    // Eight hex digits fill exactly 32 bits, so the value cannot wrap before the range check.
    // "\U00110000" reaches the check and is refused as above 0x10FFFF.
    code_point = (code_point << 4) | hex_value(peek());
    ++i_;
  }
  // Surrogate halves and anything past U+10FFFF cannot be encoded as UTF-8 scalar values, so they
  // are refused before append_utf8.
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    return fail("unicode escape",
                quoted(text_.substr(start, digits + 2)) + " is not a Unicode scalar value", start);
  }
  append_utf8(out, code_point);
  return true;
}

auto Reader::escape(std::string& out, bool multi_line) -> bool {
  ++i_;  // the backslash
  if (at_end()) {
    return fail("string", "encountered end-of-file", i_);
  }
  const char c = peek();
  char replacement = 0;
  switch (c) {
    case 'b':
      replacement = '\b';
      break;
    case 't':
      replacement = '\t';
      break;
    case 'n':
      replacement = '\n';
      break;
    case 'f':
      replacement = '\f';
      break;
    case 'r':
      replacement = '\r';
      break;
    case '"':
      replacement = '"';
      break;
    case '\\':
      replacement = '\\';
      break;
    case 'u':
      ++i_;
      return unicode_escape(out, 4);
    case 'U':
      ++i_;
      return unicode_escape(out, 8);
    default:
      break;
  }
  // Every mapped escape has a non-zero replacement, so 0 can mean "not one of these".
  if (replacement != 0) {
    out += replacement;
    ++i_;
    return true;
  }
  if (multi_line && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
    // A line-ending backslash: it, the line break and all white space after it vanish.
    skip_blanks();
    const std::size_t length = newline_length();
    // If anything other than a line break follows the blanks, the backslash was followed by white
    // space in mid-line, which is refused.
    if (length == 0) {
      return unexpected("string",
                        "only white space after a line-ending backslash up to the line's end");
    }
    i_ += length;
    // Blank lines after the break vanish as well, so a backslash, two empty lines and then "x"
    // read as just "x".
    while (true) {
      skip_blanks();
      const std::size_t more = newline_length();
      if (more == 0) {
        return true;
      }
      i_ += more;
    }
  }
  if (static_cast<unsigned char>(c) >= 0x80) {
    return fail_at(i_, "invalid escape sequence (a backslash before a non-ASCII character)");
  }
  // '\e' and '\x' get a message that names them, apart from other unknown escapes.
  if (c == 'e' || c == 'x') {
    return fail("string", std::string("escape sequence '\\") + c + "' is not supported in TOML 1.0",
                i_ - 1);
  }
  // Any other printable ASCII after a backslash is an unknown escape, reported at the backslash.
  if (c > ' ' && c < 0x7F) {
    return fail("string", std::string("unknown escape sequence '\\") + c + "'", i_ - 1);
  }
  // What is left is a control character or, outside multi-line strings, a space, tab or line
  // break.
  return fail("string",
              "a backslash before " + describe_char(static_cast<unsigned char>(c)) +
                  " is no escape sequence",
              i_ - 1);
}

auto Reader::basic_string(std::string& out) -> bool {
  ++i_;  // opening quote
  while (true) {
    const std::size_t start = i_;
    // Plain bytes are gathered and appended in one go; the loop stops only at bytes that need
    // handling.
    while (!at_end()) {
      const unsigned char c = byte();
      if (c == '"' || c == '\\' || c >= 0x80 || is_forbidden_control(c)) {
        break;
      }
      ++i_;
    }
    out.append(text_.substr(start, i_ - start));
    if (at_end()) {
      return fail("string", "encountered end-of-file", i_);
    }
    const unsigned char c = byte();
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      if (!escape(out, false)) {
        return false;
      }
    } else if (c >= 0x80) {
      if (!utf8_char(&out, "string")) {
        return false;
      }
    } else if (c == '\n' || c == '\r') {
      return fail("string", "expected a closing '\"' before the end of the line", i_);
    } else {
      return fail("string", "control character " + describe_char(c) + " in a string", i_);
    }
  }
}

// Literal strings have no escapes: a backslash is an ordinary byte and stays in the contents.
auto Reader::literal_string(std::string& out) -> bool {
  ++i_;  // opening quote
  while (true) {
    const std::size_t start = i_;
    while (!at_end()) {
      const unsigned char c = byte();
      if (c == '\'' || c >= 0x80 || is_forbidden_control(c)) {
        break;
      }
      ++i_;
    }
    out.append(text_.substr(start, i_ - start));
    if (at_end()) {
      return fail("string", "encountered end-of-file", i_);
    }
    const unsigned char c = byte();
    if (c == '\'') {
      ++i_;
      return true;
    }
    if (c >= 0x80) {
      if (!utf8_char(&out, "string")) {
        return false;
      }
    } else if (c == '\n' || c == '\r') {
      return fail("string", "expected a closing \"'\" before the end of the line", i_);
    } else {
      return fail("string", "control character " + describe_char(c) + " in a string", i_);
    }
  }
}

// A multi-line string of either kind, from its opening delimiter. Line breaks in it read as
// "\n" whether written so or as "\r\n".
auto Reader::multi_line_string(std::string& out, char quote) -> bool {
  const bool basic = quote == '"';
  i_ += 3;
  i_ += newline_length();  // a line break right after the delimiter is not part of it
  while (true) {
    const std::size_t start = i_;
    while (!at_end()) {
      const unsigned char c = byte();
      if (c == static_cast<unsigned char>(quote) || (basic && c == '\\') || c >= 0x80 ||
          (is_forbidden_control(c) && c != '\n')) {
        break;
      }
      ++i_;
    }
    out.append(text_.substr(start, i_ - start));
    if (at_end()) {
      return fail("string", "encountered end-of-file", i_);
    }
    const unsigned char c = byte();
    if (c == static_cast<unsigned char>(quote)) {
      // One or two quotes in a row are contents, not a closing delimiter.
      if (peek(1) != quote || peek(2) != quote) {
        out += quote;
        ++i_;
        continue;
      }
      // After the closing three quotes, up to two more belong to the contents. For example,
      // """a"""" reads as a" followed by the closing delimiter.
      i_ += 3;
      // Up to two more quotes belong to the contents.
      for (int k = 0; k < 2 && peek() == quote; ++k) {
        out += quote;
        ++i_;
      }
      return true;
    }
    if (c == '\\') {
      if (!escape(out, true)) {
        return false;
      }
    } else if (c >= 0x80) {
      if (!utf8_char(&out, "string")) {
        return false;
      }
    } else if (c == '\r' && peek(1) == '\n') {
      out += '\n';
      i_ += 2;
    } else {
      return fail("string", "control character " + describe_char(c) + " in a string", i_);
    }
  }
}

// A dotted key into `parts_`, white space after it included. `base_depth` is the nesting the
// key starts at; parts and base together may not pass the limit.
auto Reader::key(std::string_view context, std::size_t base_depth) -> bool {
  parts_.clear();
  key_chars_.clear();
  while (true) {
    skip_blanks();
    const std::size_t start = i_;
    const auto begin = static_cast<std::uint32_t>(key_chars_.size());
    const char c = peek();
    if (c == '"' || c == '\'') {
      // A triple quote is refused before reading, since a basic_string call would take the first
      // two quotes as an empty key.
      if (peek(1) == c && peek(2) == c) {
        return fail(context, "a multi-line string cannot be a key", i_);
      }
      if (!(c == '"' ? basic_string(key_chars_) : literal_string(key_chars_))) {
        return false;
      }
    } else if (is_bare_key_char(c)) {
      while (is_bare_key_char(peek())) {
        ++i_;
      }
      key_chars_.append(text_.substr(start, i_ - start));
    } else {
      return unexpected(context, "a key");
    }
    parts_.push_back({begin, static_cast<std::uint32_t>(key_chars_.size() - begin), start});
    // Checked on each part so that a key of endless dots cannot grow parts_ without bound before
    // the final depth check.
    if (parts_.size() > kMaxDepth) {
      return too_deep();
    }
    skip_blanks();
    if (peek() != '.') {
      break;
    }
    ++i_;
  }
  // base_depth is the depth the key starts at. With section_depth_ 127, the key "a.b" reaches 129,
  // which is over the limit of 128.
  if (base_depth + parts_.size() > kMaxDepth) {
    return too_deep();
  }
  return true;
}

// The first `count` parts of the key as written in messages.
auto Reader::written_key(std::size_t count) const -> std::string {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) {
      text += '.';
    }
    const std::string_view name = part(k);
    // An empty name or one with any non-bare byte is quoted, so an empty part shows as "" and "a
    // b" shows as "a b" in quotes.
    bool bare = !name.empty();
    for (const char c : name) {
      bare = bare && is_bare_key_char(c);
    }
    if (bare) {
      text.append(name);
    } else {
      text += '"';
      for (const char c : name) {
        if (c == '"' || c == '\\') {
          text += '\\';
        }
        text += c;
      }
      text += '"';
    }
  }
  return text;
}

auto Reader::find(std::uint32_t parent, std::string_view key) -> std::uint32_t {
  const auto found = doc_.index.find(detail::KeyProbe{parent, key});
  return found == doc_.index.end() ? kNone : *found;
}

auto Reader::add_entry(std::uint32_t parent, std::string_view key, Position key_position,
                       Position position, Type type, Origin origin) -> std::uint32_t {
  const auto index = static_cast<std::uint32_t>(doc_.nodes.size());
  NodeRecord record;
  record.parent = parent;
  record.key_begin = static_cast<std::uint32_t>(doc_.strings.size());
  record.key_size = static_cast<std::uint32_t>(key.size());
  record.key_position = key_position;
  record.position = position;
  record.type = type;
  record.origin = origin;
  record.keyed = true;
  const NodeRecord& owner = doc_.nodes[parent];
  // Region is inherited from the parent. With kept ["tool", "zorvik"], the entry "tool" under the
  // root gets path_depth 1, "zorvik" under it reaches depth 2, the path's length, and becomes
  // inside. Keys that do not match stay outside.
  if (owner.region == Region::inside) {
    record.region = Region::inside;
  } else if (owner.region == Region::path && key == kept_[owner.path_depth]) {
    record.path_depth = owner.path_depth + 1;
    record.region = record.path_depth == kept_.size() ? Region::inside : Region::path;
  }
  doc_.strings.append(key);
  doc_.nodes.push_back(record);
  // Inserted only after push_back, because the comparator reads the new key through
  // doc_.nodes[index].
  doc_.index.insert(index);
  return index;
}

auto Reader::add_element(std::uint32_t array, Position position, Type type, Origin origin)
    -> std::uint32_t {
  const auto index = static_cast<std::uint32_t>(doc_.nodes.size());
  NodeRecord record;
  record.parent = array;
  record.position = position;
  record.key_position = position;
  record.type = type;
  record.origin = origin;
  // The kept path is made of keys only, so an element is inside only when its array is inside;
  // otherwise it is outside.
  record.region = doc_.nodes[array].region == Region::inside ? Region::inside : Region::outside;
  doc_.nodes.push_back(record);
  // The owner reference is taken after push_back, since push_back may have moved the vector's
  // storage.
  NodeRecord& owner = doc_.nodes[array];
  if (owner.last_child == kNone) {
    owner.first_child = index;
  } else {
    doc_.nodes[owner.last_child].next_sibling = index;
  }
  owner.last_child = index;
  return index;
}

// A closed array or inline table outside the kept path keeps only its type and position.
// Its contents are the newest nodes and strings, so dropping them is a truncation.
void Reader::close_value(std::uint32_t index, std::size_t strings_mark) {
  if (node(index).region != Region::outside) {
    return;
  }
  // Walks from the newest node down, removing keyed nodes from the index while their records can
  // still be read by the comparator, before resize drops them.
  for (auto k = static_cast<std::uint32_t>(doc_.nodes.size()); k-- > index + 1;) {
    if (doc_.nodes[k].keyed) {
      doc_.index.erase(k);
    }
  }
  doc_.nodes.resize(index + 1);
  // Cuts the pool back to its size when the value began, which removes its keys and any strings
  // stored under it.
  doc_.strings.resize(strings_mark);
  node(index).first_child = kNone;
  node(index).last_child = kNone;
}

// [table] and [[array of tables]].
auto Reader::header() -> bool {
  const std::size_t start = i_;
  // "[[" starts an array-of-tables header. Its element adds a level, so the key starts one level
  // deeper.
  const bool array_of_tables = peek(1) == '[';
  i_ += array_of_tables ? 2 : 1;
  if (!key("table header", array_of_tables ? 1 : 0)) {
    return false;
  }
  // The closing brackets are checked with no blanks skipped between them, so "]]" must be written
  // as one token.
  for (int k = array_of_tables ? 2 : 1; k > 0; --k) {
    if (peek() != ']') {
      return unexpected("table header", array_of_tables ? "']]'" : "']'");
    }
    ++i_;
  }
  const Position where = position_at(start);
  const std::size_t count = parts_.size();
  // `parts` of the header name `existing`, which cannot become or hold the header's table.
  const auto refuse = [&](std::uint32_t existing, std::size_t parts, std::string_view as) {
    std::string problem = "cannot redefine existing ";
    problem.append(type_word(node(existing))).append(" ").append(quoted(written_key(parts)));
    problem.append(as);
    return fail("table header", problem, start);
  };
  std::uint32_t table = 0;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    std::uint32_t next = find(table, part(k));
    if (next == kNone) {
      // A missing part becomes an implicit table, which a later header of its own may still define
      // once.
      next = add_entry(table, part(k), position_at(parts_[k].offset), where, Type::table,
                       Origin::implicit);
    } else if (node(next).origin == Origin::array_of_tables) {
      // A part naming an array of tables goes into its newest element. After [[a]], the header
      // [a.b] puts b in that last a.
      next = node(next).last_child;
    } else if (node(next).type != Type::table || node(next).origin == Origin::value) {
      return refuse(next, k + 1, " as table");
    }
    table = next;
  }
  const std::string_view name = part(count - 1);
  std::uint32_t existing = find(table, name);
  if (!array_of_tables) {
    if (existing == kNone) {
      existing = add_entry(table, name, position_at(parts_[count - 1].offset), where, Type::table,
                           Origin::header);
    } else if (node(existing).type == Type::table && node(existing).origin == Origin::implicit) {
      node(existing).origin = Origin::header;
      node(existing).position = where;
    } else {
      return refuse(existing, count, node(existing).type == Type::table ? "" : " as table");
    }
    section_ = existing;
    section_depth_ = count;
    return true;
  }
  if (existing == kNone) {
    existing = add_entry(table, name, position_at(parts_[count - 1].offset), where, Type::array,
                         Origin::array_of_tables);
  } else if (node(existing).origin != Origin::array_of_tables) {
    return refuse(existing, count, " as an array of tables");
  }
  // Each [[...]] appends a fresh table element, which becomes the section for the lines that
  // follow.
  section_ = add_element(existing, where, Type::table, Origin::header);
  section_depth_ = count + 1;
  return true;
}

// The node a key/value pair's value goes to, below `table`; kNone after an error.
auto Reader::define_key(std::uint32_t table, std::string_view context) -> std::uint32_t {
  const std::size_t count = parts_.size();
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const Position where = position_at(parts_[k].offset);
    std::uint32_t next = find(table, part(k));
    // A missing part becomes a dotted table at the key part's own position.
    if (next == kNone) {
      next = add_entry(table, part(k), where, where, Type::table, Origin::dotted);
    } else if (node(next).type == Type::table &&
               (node(next).origin == Origin::dotted || node(next).origin == Origin::implicit)) {
      // A table made on the way to a header's may gain keys this way, but no longer be
      // defined by a header of its own.
      node(next).origin = Origin::dotted;
    } else {
      // The error is recorded here, and kNone tells the caller to stop.
      fail(context,
           "cannot add keys to existing " + std::string(type_word(node(next))) + " " +
               quoted(written_key(k + 1)) + " with a dotted key",
           parts_[k].offset);
      return kNone;
    }
    table = next;
  }
  const Position key_position = position_at(parts_[count - 1].offset);
  // Any existing entry under the final key is a redefinition, whatever its type.
  if (const std::uint32_t existing = find(table, part(count - 1)); existing != kNone) {
    fail(context,
         "cannot redefine existing " + std::string(type_word(node(existing))) + " " +
             quoted(written_key(count)),
         parts_[count - 1].offset);
    return kNone;
  }
  // The entry is a string placeholder positioned at the value's first byte (the blanks after '='
  // are already skipped). value() sets its real type.
  return add_entry(table, part(count - 1), key_position, position_at(i_), Type::string,
                   Origin::value);
}

auto Reader::key_value() -> bool {
  if (!key("key-value pair", section_depth_)) {
    return false;
  }
  // The depth of the value's key: the section's depth plus the key's parts, for the nesting limit
  // of arrays and inline tables.
  const std::size_t depth = section_depth_ + parts_.size();
  if (peek() != '=') {
    return unexpected("key-value pair", "'='");
  }
  ++i_;
  skip_blanks();
  const std::uint32_t target = define_key(section_, "key-value pair");
  return target != kNone && value(target, depth);
}

// A value into `node`, whose key is `depth` levels deep.
auto Reader::value(std::uint32_t target, std::size_t depth) -> bool {
  const char c = peek();
  switch (c) {
    case '"':
    case '\'':
      return string_value(target);
    case '[':
      return array(target, depth);
    case '{':
      return inline_table(target, depth);
    case 't':
    case 'f':
      return boolean_value(target);
    case 'i':
    case 'n': {
      // A value starting with 'i' or 'n' is accepted only as "inf" or "nan"; any other word is not
      // a value.
      const std::string_view word = text_.substr(i_, 3);
      return word == "inf" || word == "nan" ? number_value(target) : unexpected("value", "a value");
    }
    case '+':
    case '-':
      return number_value(target);
    default:
      break;
  }
  if (!is_digit(c)) {
    return unexpected("value", "a value");
  }
  // Four digits then '-' start a date ("1979-05-27"), and two digits then ':' start a time
  // ("07:32:00"). Other digits, like "1234", are numbers.
  if ((digits_at(i_, 4) && peek(4) == '-') || (digits_at(i_, 2) && peek(2) == ':')) {
    return date_time_value(target);
  }
  return number_value(target);
}

auto Reader::string_value(std::uint32_t target) -> bool {
  const char quote = peek();
  scratch_.clear();
  // Three identical quotes open a multi-line string; otherwise the quote picks basic or literal.
  const bool read = peek(1) == quote && peek(2) == quote ? multi_line_string(scratch_, quote)
                    : quote == '"'                       ? basic_string(scratch_)
                                                         : literal_string(scratch_);
  if (!read) {
    return false;
  }
  NodeRecord& record = node(target);
  record.type = Type::string;
  // Only nodes inside the kept path store their contents. Other strings are read only to check
  // them, and keep text_size 0, so Node::string gives an empty view.
  if (record.region == Region::inside) {
    record.text_begin = static_cast<std::uint32_t>(doc_.strings.size());
    record.text_size = static_cast<std::uint32_t>(scratch_.size());
    doc_.strings.append(scratch_);
  }
  return true;
}

auto Reader::boolean_value(std::uint32_t target) -> bool {
  const bool truth = peek() == 't';
  const std::string_view word = truth ? "true" : "false";
  // Compares the whole word, so "tru" or "fals" is refused at the first letter.
  if (text_.substr(i_, word.size()) != word) {
    return fail("boolean", truth ? "expected 'true'" : "expected 'false'", i_);
  }
  i_ += word.size();
  node(target).type = Type::boolean;
  node(target).scalar.boolean = truth;
  return true;
}

// Digits accepted by `accept`, single underscores allowed between them, into `digits`.
auto Reader::digit_run(bool (*accept)(char), std::string& digits, std::string_view context)
    -> bool {
  if (!accept(peek())) {
    return unexpected(context, "a digit");
  }
  while (true) {
    digits += peek();
    ++i_;
    // An underscore must be followed directly by an accepted digit, so "1__2" and "1_" both fail.
    // Underscores are never copied into digits.
    if (peek() == '_') {
      ++i_;
      if (!accept(peek())) {
        return unexpected(context, "a digit after '_'");
      }
    } else if (!accept(peek())) {
      return true;
    }
  }
}

auto Reader::number_value(std::uint32_t target) -> bool {
  const std::size_t start = i_;
  NodeRecord& record = node(target);
  // The sign is noted before the special words are checked, so "+inf" and "-nan" are accepted.
  const char sign = peek() == '+' || peek() == '-' ? peek() : '\0';
  if (sign != '\0') {
    ++i_;
  }
  const std::string_view special = text_.substr(i_, 3);
  if (special == "inf" || special == "nan") {
    i_ += 3;
    record.type = Type::floating_point;
    const double magnitude = special == "inf" ? std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::quiet_NaN();
    record.scalar.floating_point = sign == '-' ? -magnitude : magnitude;
    return true;
  }
  digits_.clear();
  // Prefixed integers are read only without a sign; "-0x1" goes on as decimal and fails at 'x'.
  if (sign == '\0' && peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
    const char base_letter = peek(1);
    i_ += 2;
    const int base = base_letter == 'x' ? 16 : base_letter == 'o' ? 8 : 2;
    bool (*accept)(char) = base == 16 ? is_hex_digit : base == 8 ? is_octal_digit : is_binary_digit;
    if (!digit_run(accept, digits_, "integer")) {
      return false;
    }
    std::uint64_t magnitude = 0;
    const auto [end, status] =
        std::from_chars(digits_.data(), digits_.data() + digits_.size(), magnitude, base);
    // The magnitude may not exceed INT64_MAX, so "0xffffffffffffffff" is refused as too large for
    // 64 bits.
    if (status != std::errc() || end != digits_.data() + digits_.size() ||
        magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("integer",
                  quoted(text_.substr(start, i_ - start)) + " is not representable in 64 bits",
                  start);
    }
    record.type = Type::integer;
    record.scalar.integer = static_cast<std::int64_t>(magnitude);
    return true;
  }
  // '-' is kept because from_chars reads a leading minus. A '+' is dropped because from_chars does
  // not accept it.
  if (sign == '-') {
    digits_ += '-';
  }
  // A leading '0' may only stand alone before '.', 'e' or the value's end. "0.5" and "0e1" pass;
  // "01" and "0_1" are refused.
  if (peek() == '0') {
    digits_ += '0';
    ++i_;
    if (is_digit(peek()) || peek() == '_') {
      return fail("integer", "leading zeros are not allowed", start);
    }
  } else if (!digit_run(is_digit, digits_, "number")) {
    return false;
  }
  bool is_float = false;
  if (peek() == '.') {
    ++i_;
    digits_ += '.';
    is_float = true;
    if (!digit_run(is_digit, digits_, "float")) {
      return false;
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    // The exponent marker is stored as lower-case 'e' whatever the text had, which
    // overflowed_float relies on.
    digits_ += 'e';
    is_float = true;
    if (peek() == '+' || peek() == '-') {
      digits_ += peek();
      ++i_;
    }
    if (!digit_run(is_digit, digits_, "float")) {
      return false;
    }
  }
  const char* first = digits_.data();
  const char* last = first + digits_.size();
  if (!is_float) {
    std::int64_t number = 0;
    // Parsing the signed text directly covers the full range, down to -9223372036854775808.
    const auto [end, status] = std::from_chars(first, last, number);
    if (status != std::errc() || end != last) {
      return fail("integer",
                  quoted(text_.substr(start, i_ - start)) + " is not representable in 64 bits",
                  start);
    }
    record.type = Type::integer;
    record.scalar.integer = number;
    return true;
  }
  double number = 0;
  const auto [end, status] = std::from_chars(first, last, number);
  // A value too large or too small for a double is replaced by infinity or zero, as
  // overflowed_float decides, rather than refused.
  if (status == std::errc::result_out_of_range) {
    number = overflowed_float(digits_);
  }
  if ((status != std::errc() && status != std::errc::result_out_of_range) || end != last) {
    return fail("float", quoted(text_.substr(start, i_ - start)) + " is not a number", start);
  }
  record.type = Type::floating_point;
  record.scalar.floating_point = number;
  return true;
}

auto Reader::two_digits(std::uint8_t& out, int high, std::string_view context,
                        std::string_view what) -> bool {
  if (!digits_at(i_, 2)) {
    // When exactly one digit is present, the error points at the byte after it, the one that is
    // missing.
    i_ += is_digit(peek()) ? 1 : 0;
    return unexpected(context, "a digit");
  }
  const int number = (peek() - '0') * 10 + (peek(1) - '0');
  // With high 12, "13" gives "expected month between 00 and 12, saw 13". A zero month or day
  // passes here and is refused by date_time_value.
  if (number > high) {
    return fail(context,
                "expected " + std::string(what) + " between 00 and " + std::to_string(high) +
                    ", saw " + std::to_string(number),
                i_);
  }
  out = static_cast<std::uint8_t>(number);
  i_ += 2;
  return true;
}

auto Reader::time_of_day(DateTime& out, std::string_view context) -> bool {
  if (!two_digits(out.hour, 23, context, "hour")) {
    return false;
  }
  if (peek() != ':') {
    return unexpected(context, "':'");
  }
  ++i_;
  if (!two_digits(out.minute, 59, context, "minute")) {
    return false;
  }
  if (peek() != ':') {
    return unexpected(context, "':'");
  }
  ++i_;
  if (!two_digits(out.second, 59, context, "second")) {
    return false;
  }
  if (peek() != '.') {
    return true;
  }
  ++i_;
  if (!is_digit(peek())) {
    return unexpected(context, "a digit");
  }
  // Each fraction digit is added at its place value. From the tenth digit on, scale is 0 and the
  // digit adds nothing, so ".123456789123" adds 123456789 ns.
  std::uint32_t scale = 100'000'000;
  for (; is_digit(peek()); ++i_) {
    out.nanosecond += static_cast<std::uint32_t>(peek() - '0') * scale;
    scale /= 10;
  }
  return true;
}

auto Reader::date_time_value(std::uint32_t target) -> bool {
  DateTime moment;
  NodeRecord& record = node(target);
  // value() sent digits then ':' here, so this is a local time with no date.
  if (peek(2) == ':') {
    if (!time_of_day(moment, "time")) {
      return false;
    }
    record.type = Type::local_time;
    record.scalar.date_time = moment;
    return true;
  }
  const std::size_t start = i_;
  int year = 0;
  // value() has already checked four digits and a '-', so the year is read without further checks.
  for (int k = 0; k < 4; ++k) {
    year = year * 10 + (peek() - '0');
    ++i_;
  }
  ++i_;  // "-"
  if (!two_digits(moment.month, 12, "date", "month")) {
    return false;
  }
  if (peek() != '-') {
    return unexpected("date", "'-'");
  }
  ++i_;
  if (!two_digits(moment.day, 31, "date", "day")) {
    return false;
  }
  // Year 0 is a year here, as in RFC 3339 (CPython's tomllib cannot hold it).
  if (moment.month == 0 || moment.day == 0 || moment.day > days_in_month(year, moment.month)) {
    return fail("date", quoted(text_.substr(start, i_ - start)) + " is not a date", start);
  }
  moment.year = static_cast<std::int16_t>(year);
  // A space joins a date and a time only when a time follows it.
  const bool time_follows =
      peek() == 'T' || peek() == 't' || (peek() == ' ' && digits_at(i_ + 1, 2) && peek(3) == ':');
  if (!time_follows) {
    record.type = Type::local_date;
    record.scalar.date_time = moment;
    return true;
  }
  ++i_;
  if (!time_of_day(moment, "date-time")) {
    return false;
  }
  record.type = Type::local_date_time;
  // 'Z' means UTC and leaves the offset as it is. With no 'Z' and no offset, the value stays a
  // local date-time.
  if (peek() == 'Z' || peek() == 'z') {
    ++i_;
    record.type = Type::offset_date_time;
  } else if (peek() == '+' || peek() == '-') {
    const int sign = peek() == '-' ? -1 : 1;
    ++i_;
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    if (!two_digits(hours, 23, "date-time", "offset hour")) {
      return false;
    }
    if (peek() != ':') {
      return unexpected("date-time", "':'");
    }
    ++i_;
    if (!two_digits(minutes, 59, "date-time", "offset minute")) {
      return false;
    }
    // The sign applies to both parts: "-05:30" gives -330 minutes.
    moment.offset_minutes = static_cast<std::int16_t>(sign * (hours * 60 + minutes));
    record.type = Type::offset_date_time;
  }
  record.scalar.date_time = moment;
  return true;
}

auto Reader::array(std::uint32_t target, std::size_t depth) -> bool {
  // The array's elements sit one level deeper than its key, so the check comes before any element
  // is read.
  if (depth + 1 > kMaxDepth) {
    return too_deep();
  }
  // The pool size at the start, so close_value can drop whatever this array adds to it.
  const std::size_t strings_mark = doc_.strings.size();
  node(target).type = Type::array;
  ++i_;  // "["
  if (!array_space()) {
    return false;
  }
  while (peek() != ']') {
    const std::uint32_t element = add_element(target, position_at(i_), Type::string, Origin::value);
    // A trailing comma is allowed: after ',' and array space, the loop test sees ']' and ends.
    if (!value(element, depth + 1) || !array_space()) {
      return false;
    }
    if (peek() == ']') {
      break;
    }
    if (peek() != ',') {
      return unexpected("array", "',' or ']'");
    }
    ++i_;
    if (!array_space()) {
      return false;
    }
  }
  ++i_;  // "]"
  close_value(target, strings_mark);
  return true;
}

auto Reader::inline_table(std::uint32_t target, std::size_t depth) -> bool {
  const std::size_t table_depth = depth + 1;
  if (table_depth > kMaxDepth) {
    return too_deep();
  }
  const std::size_t strings_mark = doc_.strings.size();
  node(target).type = Type::table;
  ++i_;  // "{"
  // Only blanks are skipped, never line breaks, so an inline table must stay on one line.
  skip_blanks();
  if (peek() != '}') {
    while (true) {
      if (!key("inline table", table_depth)) {
        return false;
      }
      const std::size_t key_depth = table_depth + parts_.size();
      if (peek() != '=') {
        return unexpected("inline table", "'='");
      }
      ++i_;
      skip_blanks();
      const std::uint32_t entry = define_key(target, "inline table");
      if (entry == kNone || !value(entry, key_depth)) {
        return false;
      }
      skip_blanks();
      // A trailing comma is refused: after ',' the loop reads a key, and key() fails on '}'.
      if (peek() == '}') {
        break;
      }
      if (peek() != ',') {
        return unexpected("inline table", "',' or '}'");
      }
      ++i_;
      skip_blanks();
    }
  }
  ++i_;  // "}"
  close_value(target, strings_mark);
  return true;
}

auto Reader::run() -> std::optional<Error> {
  // Refusing texts of 4 GiB or more keeps every offset stored in 32 bits below kNone.
  if (text_.size() >= kNone) {
    return Error{"Error while parsing document: larger than 4 GiB", Position{}};
  }
  // The root is node 0 with header origin. Its region starts at inside or path depending on
  // whether a kept path was given.
  NodeRecord root;
  root.origin = Origin::header;
  root.region = kept_.empty() ? Region::inside : Region::path;
  doc_.nodes.push_back(root);
  while (true) {
    skip_blanks();
    if (at_end()) {
      break;
    }
    const char c = peek();
    if (const std::size_t length = newline_length(); length != 0) {
      i_ += length;
      continue;
    }
    bool read = true;
    if (c == '[') {
      read = header();
    } else if (is_bare_key_char(c) || c == '"' || c == '\'') {
      read = key_value();
    } else if (c != '#' && c != '\r') {
      read = unexpected("root table", "keys, tables, whitespace or comments");
    }
    // Every line, whatever it held, must end with blanks, an optional comment and a line break, or
    // with the end of the text.
    if (!read || !end_of_line(c == '[' ? "table header" : "key-value pair")) {
      ZORVIK_ASSERT(error_.has_value());
      return std::move(error_);
    }
  }
  return std::nullopt;
}

}  // namespace

Document::Document(std::unique_ptr<detail::DocumentData> data) : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
auto Document::operator=(Document&&) noexcept -> Document& = default;
Document::~Document() = default;

// Index 0 is the root, which Reader::run pushes first.
auto Document::root() const -> Node { return {data_.get(), 0}; }

auto Node::type() const -> Type { return data_->nodes[index_].type; }
auto Node::position() const -> Position { return data_->nodes[index_].position; }

auto Node::find(std::string_view key) const -> std::optional<Node> {
  const auto found = data_->index.find(detail::KeyProbe{index_, key});
  if (found == data_->index.end()) {
    return std::nullopt;
  }
  return Node(data_, *found);
}

// lower_bound with an empty key finds the table's first entry. The walk stops where the parent
// changes, so entries come in key byte order.
auto Node::entries() const -> std::vector<Entry> {
  std::vector<Entry> result;
  for (auto it = data_->index.lower_bound(detail::KeyProbe{index_, {}});
       it != data_->index.end() && data_->nodes[*it].parent == index_; ++it) {
    const NodeRecord& record = data_->nodes[*it];
    result.push_back({data_->key(record), record.key_position, Node(data_, *it)});
  }
  return result;
}

// Follows first_child and next_sibling, the links add_element keeps in document order.
auto Node::elements() const -> std::vector<Node> {
  std::vector<Node> result;
  for (std::uint32_t k = data_->nodes[index_].first_child; k != kNone;
       k = data_->nodes[k].next_sibling) {
    result.push_back(Node(data_, k));
  }
  return result;
}

auto Node::string() const -> std::string_view {
  const NodeRecord& record = data_->nodes[index_];
  return {data_->strings.data() + record.text_begin, record.text_size};
}
auto Node::integer() const -> std::int64_t { return data_->nodes[index_].scalar.integer; }
auto Node::floating_point() const -> double { return data_->nodes[index_].scalar.floating_point; }
auto Node::boolean() const -> bool { return data_->nodes[index_].scalar.boolean; }
auto Node::date_time() const -> DateTime { return data_->nodes[index_].scalar.date_time; }

auto read(std::string_view text, std::span<const std::string_view> kept)
    -> std::expected<Document, Error> {
  // The data lives on the heap, so its address, which the index's comparator holds, stays the same
  // when the Document is moved.
  auto data = std::make_unique<detail::DocumentData>();
  if (auto error = Reader(text, kept, *data).run()) {
    return std::unexpected(std::move(*error));
  }
  return Document(std::move(data));
}

}  // namespace zorvik::toml
