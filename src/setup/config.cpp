#include "setup/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "setup/selection.h"
#include "source/source_text.h"
#include "support/long_path.h"
#include "support/output.h"
#include "support/terminal_text.h"
#include "support/utf8.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "pyproject.toml";

auto current_directory() -> Result<fs::path> {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) {
    return fail("Failed to read current directory: " + ec.message());
  }
  return cwd;
}

// Makes `directory` absolute without resolving anything: ".." and symbolic links stay as
// written, so the upward search follows the path the user wrote. "." components and empty
// ones (from doubled or trailing separators) name no directory and are dropped, which keeps
// the search from reading one file twice and keeps the configuration's directory comparable
// with absolute per-file-ignore keys.
auto lexically_absolute(const fs::path& directory) -> Result<fs::path> {
  fs::path result;
  if (directory.is_absolute()) {
    result = directory.root_path();
  } else {
    auto cwd = current_directory();
    if (!cwd) {
      return std::unexpected(cwd.error());
    }
    result = std::move(*cwd);
  }
  for (const fs::path& component : directory.relative_path()) {
    if (!component.empty() && component != ".") {
      result /= component;
    }
  }
  return result;
}

// The largest configuration file read. Real ones are a few kilobytes; the bound keeps a
// device such as /dev/zero, or a file that is not meant as configuration, from taking all
// memory before the reader could refuse it.
constexpr std::size_t kMaxConfigSize = std::size_t{16} << 20;

// Reads a whole file as UTF-8 text. Only regular files are read: opening does not wait for
// a FIFO's writer, and a device or FIFO is refused before any read.
auto read_text_file(const fs::path& path) -> Result<std::string> {
  const auto failure = [&](std::string_view why) {
    return fail("Failed to read " + path.string() + ": " + std::string(why));
  };
  const auto text = read_whole_file(path, {.max_size = kMaxConfigSize, .regular_only = true});
  if (!text) {
    switch (text.error().kind) {
      case FileReadFailure::not_regular:
        return failure("Not a regular file");
      case FileReadFailure::too_large:
        return failure("File too large (the limit is " + std::to_string(kMaxConfigSize) +
                       " bytes)");
      case FileReadFailure::system:
        break;
    }
    return failure(std::strerror(text.error().error));
  }
  if (find_invalid_utf8(text->text())) {
    return failure("stream did not contain valid UTF-8");
  }
  return std::string(text->text());
}

// Files deeper than PATH_MAX are found by the walk, so their configuration is looked up at
// the same depth.
auto is_regular_file_at_any_depth(const fs::path& path) -> bool {
  struct stat info {};
  return stat_long(path, info) == 0 && S_ISREG(info.st_mode);
}

// A configuration file that another user left in a directory everyone may write to and only
// owners may delete from (a shared temporary directory: world-writable with the sticky bit).
// The upward search reaches such directories from any project below them, and anyone on the
// machine can put a file there: its per-file ignores could silence every check of a project
// that is not theirs. Files of root or of the running user are trusted as elsewhere.
auto is_foreign_in_shared_directory(const fs::path& directory, const fs::path& file) -> bool {
  struct stat dir_info {};
  struct stat file_info {};
  if (stat_long(directory, dir_info) != 0 || stat_long(file, file_info) != 0) {
    return false;
  }
  const bool shared = (dir_info.st_mode & S_ISVTX) != 0 && (dir_info.st_mode & S_IWOTH) != 0;
  return shared && file_info.st_uid != 0 && file_info.st_uid != ::geteuid();
}

// Says once per file and run that a configuration file was passed over, and why.
void warn_skipped_foreign(const fs::path& file) {
  static std::set<std::string> warned;
  if (!warned.insert(file.native()).second) {
    return;
  }
  std::string text = "warning: Skipping ";
  append_terminal_safe(text, file.native());
  text += ": owned by another user in a shared directory\n";
  (void)write_all(STDERR_FILENO, text);
}

// A linear pass over a configuration text before it goes to the TOML reader, which has two
// faults on hostile input: it recurses once per part of a dotted key or table name, with no
// limit (a header of some 40,000 parts overflows the stack), and it reaches undefined
// behaviour on some non-ASCII characters where a key is expected. The pass follows the
// document's structure (keys, strings, arrays, inline tables, comments) and refuses nesting
// deeper than `kMaxTomlDepth` and any non-ASCII character outside strings and comments,
// which TOML 1.0 does not allow there anyway. Where it meets anything it does not expect it
// stops and leaves the verdict to the reader, which reads sequentially and reports the same
// syntax error no later than that point (a non-ASCII character at that point is refused).
constexpr std::size_t kMaxTomlDepth = 128;

struct TomlPrescanFault {
  std::string description;
  std::size_t offset = 0;
};

class TomlPrescan {
 public:
  explicit TomlPrescan(std::string_view text) : text_(text) {}

  auto run() -> std::optional<TomlPrescanFault> {
    std::size_t table_depth = 0;
    while (!stopped()) {
      skip_blank_lines();
      if (at_end()) {
        break;
      }
      if (peek() == '[') {
        const bool array_of_tables = peek(1) == '[';
        i_ += array_of_tables ? 2 : 1;
        const std::size_t parts = key_path();
        table_depth = parts + (array_of_tables ? 1 : 0);
        check_depth(table_depth);
        skip_spaces();
        if (!take(']') || (array_of_tables && !take(']'))) {
          stop();
        }
      } else {
        const std::size_t parts = key_path();
        check_depth(table_depth + parts);
        skip_spaces();
        if (!take('=')) {
          stop();
          break;
        }
        value(table_depth + parts);
      }
      end_of_line();
    }
    refuse_unreadable_rest();
    return std::move(fault_);
  }

 private:
  [[nodiscard]] auto stopped() const -> bool { return stopped_ || fault_.has_value(); }
  // The reader goes no further than where the pass stops, but it does reach that character,
  // so a non-ASCII one there is refused like any other outside a string.
  void stop() {
    check_ascii();
    if (!stopped_) {
      stop_at_ = i_;
    }
    stopped_ = true;
  }

  // The reader may look a little past the point where the pass stopped (a date reads on to a
  // possible time), so an invalid text that still holds a character the reader cannot
  // classify is refused at that point rather than handed on.
  void refuse_unreadable_rest() {
    if (!stopped_ || fault_) {
      return;
    }
    for (std::size_t k = stop_at_; k < text_.size(); ++k) {
      if (static_cast<unsigned char>(text_[k]) >= 0xC0 && breaks_blank_test(code_point_at(k))) {
        refuse("invalid TOML", stop_at_);
        return;
      }
    }
  }
  [[nodiscard]] auto at_end() const -> bool { return i_ >= text_.size(); }
  [[nodiscard]] auto peek(std::size_t ahead = 0) const -> char {
    return i_ + ahead < text_.size() ? text_[i_ + ahead] : '\0';
  }
  auto take(char c) -> bool {
    if (!stopped() && peek() == c && !at_end()) {
      ++i_;
      return true;
    }
    return false;
  }

  void refuse(std::string description, std::size_t offset) {
    if (!fault_) {
      fault_ = TomlPrescanFault{std::move(description), offset};
    }
  }
  void check_depth(std::size_t depth) {
    if (depth > kMaxTomlDepth) {
      refuse("keys, tables and arrays nested more than " + std::to_string(kMaxTomlDepth) +
                 " levels deep",
             i_);
    }
  }
  void check_ascii() {
    if (static_cast<unsigned char>(peek()) >= 0x80) {
      refuse("non-ASCII character outside a string or comment (quote the key or value)", i_);
    }
  }

  void skip_spaces() {
    while (!stopped() && (peek() == ' ' || peek() == '\t')) {
      ++i_;
    }
  }
  void skip_comment() {
    if (peek() == '#') {
      while (!at_end() && peek() != '\n') {
        ++i_;
      }
    }
  }
  auto take_newline() -> bool {
    if (peek() == '\r' && peek(1) == '\n') {
      i_ += 2;
      return true;
    }
    return take('\n');
  }
  void skip_blank_lines() {
    while (!stopped() && !at_end()) {
      skip_spaces();
      skip_comment();
      if (!take_newline()) {
        return;
      }
    }
  }
  // White space, comments and line breaks, as allowed between array elements.
  void skip_array_space() {
    while (!stopped() && !at_end()) {
      skip_spaces();
      skip_comment();
      if (!take_newline()) {
        return;
      }
    }
  }
  void end_of_line() {
    if (stopped()) {
      return;
    }
    skip_spaces();
    skip_comment();
    if (!at_end() && !take_newline()) {
      stop();
    }
  }

  // A dotted key; returns its number of parts.
  auto key_path() -> std::size_t {
    std::size_t parts = 0;
    while (!stopped()) {
      skip_spaces();
      const char c = peek();
      if (c == '"' || c == '\'') {
        if (peek(1) == c && peek(2) == c) {
          stop();  // a multi-line string is no key
          return parts;
        }
        string();
      } else {
        const std::size_t start = i_;
        while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) != 0 ||
                             peek() == '_' || peek() == '-')) {
          ++i_;
        }
        if (i_ == start) {
          check_ascii();
          stop();
          return parts;
        }
      }
      ++parts;
      check_depth(parts);
      skip_spaces();
      if (!take('.')) {
        break;
      }
    }
    return parts;
  }

  // The code point starting at `at`; an ill-formed sequence gives U+FFFD, which the reader's
  // own decoder refuses before it matters.
  [[nodiscard]] auto code_point_at(std::size_t at) const -> char32_t {
    return at < text_.size() ? decode_utf8_char(text_, at).code_point : U'\0';
  }

  // The reader's test for non-ASCII blanks (toml++ 3.3.0) reaches `__builtin_unreachable` for
  // these code points; it makes that test on the character after a backslash in a multi-line
  // basic string and on the first character after a line-ending backslash.
  [[nodiscard]] static auto breaks_blank_test(char32_t c) -> bool {
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) ||
           (c >= 0xFB26 && c <= 0xFEFE);
  }

  // A backslash in a basic string, at `i_`: a non-ASCII character after it is no escape, and
  // a line-ending backslash must not be followed by a character the reader cannot classify.
  void check_escape(bool multi_line) {
    if (static_cast<unsigned char>(peek(1)) >= 0x80) {
      refuse("invalid escape sequence (a backslash before a non-ASCII character)", i_ + 1);
      return;
    }
    if (!multi_line) {
      return;
    }
    std::size_t k = i_ + 1;
    while (k < text_.size() &&
           (text_[k] == ' ' || text_[k] == '\t' || text_[k] == '\r' || text_[k] == '\n')) {
      ++k;
    }
    if (k > i_ + 1 && breaks_blank_test(code_point_at(k))) {
      refuse(
          "this character cannot follow a line-ending backslash here (write it on the "
          "backslash's line or escape it as \\u)",
          k);
    }
  }

  // A string of any of the four kinds, from its opening quote.
  void string() {
    const char quote = peek();
    const bool multi_line = peek(1) == quote && peek(2) == quote;
    if (multi_line) {
      i_ += 3;
      while (!at_end()) {
        if (quote == '"' && peek() == '\\') {
          check_escape(true);
          i_ += 2;
          continue;
        }
        if (peek() == quote && peek(1) == quote && peek(2) == quote) {
          i_ += 3;
          // Up to two more quotes belong to the content.
          for (int k = 0; k < 2 && peek() == quote; ++k) {
            ++i_;
          }
          return;
        }
        ++i_;
      }
      stop();
      return;
    }
    ++i_;
    while (!at_end() && peek() != '\n') {
      if (quote == '"' && peek() == '\\') {
        check_escape(false);
        i_ += 2;
        continue;
      }
      if (peek() == quote) {
        ++i_;
        return;
      }
      ++i_;
    }
    stop();
  }

  // One value; `depth` is the nesting of the key it is assigned to.
  void value(std::size_t depth) {
    skip_spaces();
    const char c = peek();
    if (c == '"' || c == '\'') {
      string();
    } else if (c == '[') {
      array(depth + 1);
    } else if (c == '{') {
      inline_table(depth + 1);
    } else {
      // Numbers, booleans, dates and times: their exact form is the reader's business.
      const std::size_t start = i_;
      while (!at_end()) {
        const char d = peek();
        if (d == ',' || d == ']' || d == '}' || d == '#' || d == '\n' || d == '\r' ||
            ((d == ' ' || d == '\t') && !(start < i_ && is_date_time_gap()))) {
          break;
        }
        check_ascii();
        if (stopped()) {
          return;
        }
        ++i_;
      }
      if (i_ == start) {
        stop();
      }
    }
  }

  // A date and a time may be separated by one space ("1979-05-27 07:32:00").
  [[nodiscard]] auto is_date_time_gap() const -> bool {
    return peek() == ' ' && std::isdigit(static_cast<unsigned char>(peek(1))) != 0 &&
           std::isdigit(static_cast<unsigned char>(text_[i_ - 1])) != 0;
  }

  void array(std::size_t depth) {
    check_depth(depth);
    ++i_;  // "["
    skip_array_space();
    while (!stopped() && !take(']')) {
      value(depth);
      skip_array_space();
      if (take(']')) {
        return;
      }
      if (!take(',')) {
        stop();
        return;
      }
      skip_array_space();
    }
  }

  void inline_table(std::size_t depth) {
    check_depth(depth);
    ++i_;  // "{"
    skip_spaces();
    if (take('}')) {
      return;
    }
    while (!stopped()) {
      const std::size_t parts = key_path();
      check_depth(depth + parts);
      skip_spaces();
      if (!take('=')) {
        stop();
        return;
      }
      value(depth + parts);
      skip_spaces();
      if (take('}')) {
        return;
      }
      if (!take(',')) {
        stop();
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
  bool stopped_ = false;
  std::size_t stop_at_ = 0;
  std::optional<TomlPrescanFault> fault_;
};

// The reader's kind of position for an offset: 1-based line and column (in characters).
auto position_of(std::string_view text, std::size_t offset) -> toml::source_position {
  offset = std::min(offset, text.size());
  toml::source_position position{1, 1};
  for (std::size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n') {
      ++position.line;
      position.column = 1;
    } else if (!is_utf8_continuation(static_cast<unsigned char>(text[k]))) {
      ++position.column;
    }
  }
  return position;
}

auto type_name(const toml::node& node) -> std::string_view {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// A schema violation, described like the reader's own syntax errors: position first.
struct SchemaError {
  std::string description;
  toml::source_position position;
};

auto describe(std::string_view description, const toml::source_position& position) -> std::string {
  std::string text = "TOML parse error at line " + std::to_string(position.line) + ", column " +
                     std::to_string(position.column) + ": ";
  text.append(description);
  return text;
}

auto wrong_type(std::string_view what, std::string_view expected, const toml::node& node)
    -> std::unexpected<SchemaError> {
  std::string text = "invalid type for ";
  text.append(what);
  text.append(": expected ");
  text.append(expected);
  text.append(", found ");
  text.append(type_name(node));
  return std::unexpected(SchemaError{std::move(text), node.source().begin});
}

auto unknown_key(const toml::key& key, std::string_view table, std::string_view accepted)
    -> std::unexpected<SchemaError> {
  std::string text = "unknown field `" + std::string(key.str()) + "` in " + std::string(table) +
                     ", expected one of " + std::string(accepted);
  return std::unexpected(SchemaError{std::move(text), key.source().begin});
}

auto read_strings(const toml::node& node, std::string_view what)
    -> std::expected<std::vector<std::string>, SchemaError> {
  const toml::array* array = node.as_array();
  if (array == nullptr) {
    return wrong_type(what, "an array of strings", node);
  }
  std::vector<std::string> strings;
  strings.reserve(array->size());
  for (const toml::node& element : *array) {
    const auto* string = element.as_string();
    if (string == nullptr) {
      return wrong_type("an element of " + std::string(what), "a string", element);
    }
    strings.push_back(string->get());
  }
  return strings;
}

auto read_lint(const toml::table& table) -> std::expected<RawLintConfig, SchemaError> {
  RawLintConfig lint;
  for (const auto& [key, value] : table) {
    const std::string_view name = key.str();
    if (name == "select" || name == "ignore") {
      auto strings =
          read_strings(value, std::string("`").append(name).append("` in [tool.zorvik.lint]"));
      if (!strings) {
        return std::unexpected(strings.error());
      }
      (name == "select" ? lint.select : lint.ignore) = std::move(*strings);
    } else if (name == "per-file-ignores") {
      const toml::table* entries = value.as_table();
      if (entries == nullptr) {
        return wrong_type("`per-file-ignores` in [tool.zorvik.lint]", "a table", value);
      }
      for (const auto& [pattern, selectors] : *entries) {
        auto strings =
            read_strings(selectors, std::string("`")
                                        .append(pattern.str())
                                        .append("` in [tool.zorvik.lint.per-file-ignores]"));
        if (!strings) {
          return std::unexpected(strings.error());
        }
        lint.per_file_ignores.emplace_back(std::string(pattern.str()), std::move(*strings));
      }
    } else {
      return unknown_key(key, "[tool.zorvik.lint]", "`select`, `ignore`, `per-file-ignores`");
    }
  }
  return lint;
}

// The [tool.zorvik] table of a document, or nothing when the document has none.
auto read_document(const toml::table& document)
    -> std::expected<std::optional<RawConfig>, SchemaError> {
  const toml::node* tool = document.get("tool");
  if (tool == nullptr) {
    return std::nullopt;
  }
  if (!tool->is_table()) {
    return wrong_type("`tool`", "a table", *tool);
  }
  const toml::node* zorvik = tool->as_table()->get("zorvik");
  if (zorvik == nullptr) {
    return std::nullopt;
  }
  if (!zorvik->is_table()) {
    return wrong_type("`zorvik` in [tool]", "a table", *zorvik);
  }
  RawConfig raw;
  for (const auto& [key, value] : *zorvik->as_table()) {
    const std::string_view name = key.str();
    if (name == "lint") {
      if (!value.is_table()) {
        return wrong_type("`lint` in [tool.zorvik]", "a table", value);
      }
      auto lint = read_lint(*value.as_table());
      if (!lint) {
        return std::unexpected(lint.error());
      }
      raw.lint = std::move(*lint);
    } else if (name == "output-format") {
      const auto* string = value.as_string();
      if (string == nullptr) {
        return wrong_type("`output-format` in [tool.zorvik]", "a string", value);
      }
      raw.output_format = parse_output_format(string->get());
      if (!raw.output_format) {
        std::string names;
        for (const std::string& name : output_format_names()) {
          names += (names.empty() ? "`" : ", `") + name + "`";
        }
        return std::unexpected(SchemaError{
            "unknown variant `" + string->get() + "` for `output-format`, expected one of " + names,
            value.source().begin});
      }
    } else {
      return unknown_key(key, "[tool.zorvik]", "`lint`, `output-format`");
    }
  }
  return raw;
}

}  // namespace

auto parse_pyproject(std::string_view text, const fs::path& path)
    -> Result<std::optional<RawConfig>> {
  const std::string parse_failure = "Failed to parse " + path.string() + ": ";
  if (auto fault = TomlPrescan(text).run()) {
    return fail(parse_failure + describe(fault->description, position_of(text, fault->offset)));
  }
  toml::table document;
  try {
    document = toml::parse(text, path.string());
  } catch (const toml::parse_error& error) {
    return fail(parse_failure + describe(error.description(), error.source().begin));
  }
  auto raw = read_document(document);
  if (!raw) {
    return fail(parse_failure + describe(raw.error().description, raw.error().position));
  }
  return std::move(*raw);
}

namespace {

// Reads and parses one configuration file; `path` is how messages name it.
auto read_pyproject(const fs::path& path) -> Result<std::optional<RawConfig>> {
  auto text = read_text_file(path);
  if (!text) {
    return std::unexpected(text.error());
  }
  return parse_pyproject(*text, path);
}

}  // namespace

auto resolve_config(const fs::path& directory, RawConfig raw) -> Result<LoadedConfig> {
  if (auto ok = validate_selectors(raw.lint.select); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = validate_selectors(raw.lint.ignore); !ok) {
    return std::unexpected(ok.error());
  }
  LoadedConfig config;
  config.directory = directory;
  config.per_file_ignores.reserve(raw.lint.per_file_ignores.size());
  for (const auto& [key, selectors] : raw.lint.per_file_ignores) {
    auto entry = compile_per_file_ignore(directory, key, selectors);
    if (!entry) {
      return std::unexpected(entry.error());
    }
    config.per_file_ignores.push_back(std::move(*entry));
  }
  config.raw = std::move(raw);
  return config;
}

auto discover_config(const fs::path& directory) -> Result<std::optional<LoadedConfig>> {
  auto start = lexically_absolute(directory);
  if (!start) {
    return std::unexpected(start.error());
  }
  fs::path current = std::move(*start);
  while (true) {
    const fs::path candidate = current / kFileName;
    // A directory of that name, or none at all, is passed over.
    const bool present = is_regular_file_at_any_depth(candidate);
    if (present && is_foreign_in_shared_directory(current, candidate)) {
      warn_skipped_foreign(candidate);
    } else if (present) {
      auto raw = read_pyproject(candidate);
      if (!raw) {
        return std::unexpected(raw.error());
      }
      if (*raw) {
        auto config = resolve_config(current, std::move(**raw));
        if (!config) {
          return std::unexpected(config.error());
        }
        return std::optional<LoadedConfig>(std::move(*config));
      }
    }
    if (!current.has_relative_path()) {
      return std::optional<LoadedConfig>{};
    }
    current = current.parent_path();
  }
}

auto load_config_file(const fs::path& path) -> Result<LoadedConfig> {
  auto raw = read_pyproject(path);
  if (!raw) {
    return std::unexpected(raw.error());
  }
  if (!*raw) {
    return fail(path.string() + " does not contain [tool.zorvik]");
  }
  auto cwd = current_directory();
  if (!cwd) {
    return std::unexpected(cwd.error());
  }
  return resolve_config(*cwd, std::move(**raw));
}

}  // namespace zorvik
