#include "setup/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
#include "support/toml.h"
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

auto type_name(const toml::Node& node) -> std::string_view {
  switch (node.type()) {
    case toml::Type::table:
      return "a table";
    case toml::Type::array:
      return "an array";
    case toml::Type::string:
      return "a string";
    case toml::Type::integer:
      return "an integer";
    case toml::Type::floating_point:
      return "a float";
    case toml::Type::boolean:
      return "a boolean";
    case toml::Type::local_date:
      return "a date";
    case toml::Type::local_time:
      return "a time";
    case toml::Type::offset_date_time:
    case toml::Type::local_date_time:
      return "a date-time";
  }
  return "nothing";
}

// A schema violation, described like the reader's own syntax errors: position first.
struct SchemaError {
  std::string description;
  toml::Position position;
};

auto describe(std::string_view description, const toml::Position& position) -> std::string {
  std::string text = "TOML parse error at line " + std::to_string(position.line) + ", column " +
                     std::to_string(position.column) + ": ";
  text.append(description);
  return text;
}

auto wrong_type(std::string_view what, std::string_view expected, const toml::Node& node)
    -> std::unexpected<SchemaError> {
  std::string text = "invalid type for ";
  text.append(what);
  text.append(": expected ");
  text.append(expected);
  text.append(", found ");
  text.append(type_name(node));
  return std::unexpected(SchemaError{std::move(text), node.position()});
}

auto unknown_key(const toml::Entry& entry, std::string_view table, std::string_view accepted)
    -> std::unexpected<SchemaError> {
  std::string text = "unknown field `" + std::string(entry.key) + "` in " + std::string(table) +
                     ", expected one of " + std::string(accepted);
  return std::unexpected(SchemaError{std::move(text), entry.key_position});
}

auto read_strings(const toml::Node& node, std::string_view what)
    -> std::expected<std::vector<std::string>, SchemaError> {
  if (node.type() != toml::Type::array) {
    return wrong_type(what, "an array of strings", node);
  }
  const std::vector<toml::Node> elements = node.elements();
  std::vector<std::string> strings;
  strings.reserve(elements.size());
  for (const toml::Node& element : elements) {
    if (element.type() != toml::Type::string) {
      return wrong_type("an element of " + std::string(what), "a string", element);
    }
    strings.emplace_back(element.string());
  }
  return strings;
}

// Tables are read in the byte order of their keys, so when a table has several faults the
// first key in that order is the one reported.
auto read_lint(const toml::Node& table) -> std::expected<RawLintConfig, SchemaError> {
  RawLintConfig lint;
  for (const toml::Entry& entry : table.entries()) {
    const std::string_view name = entry.key;
    if (name == "select" || name == "ignore") {
      auto strings = read_strings(entry.value,
                                  std::string("`").append(name).append("` in [tool.zorvik.lint]"));
      if (!strings) {
        return std::unexpected(strings.error());
      }
      (name == "select" ? lint.select : lint.ignore) = std::move(*strings);
    } else if (name == "per-file-ignores") {
      if (entry.value.type() != toml::Type::table) {
        return wrong_type("`per-file-ignores` in [tool.zorvik.lint]", "a table", entry.value);
      }
      for (const toml::Entry& pattern : entry.value.entries()) {
        auto strings =
            read_strings(pattern.value, std::string("`")
                                            .append(pattern.key)
                                            .append("` in [tool.zorvik.lint.per-file-ignores]"));
        if (!strings) {
          return std::unexpected(strings.error());
        }
        lint.per_file_ignores.emplace_back(std::string(pattern.key), std::move(*strings));
      }
    } else {
      return unknown_key(entry, "[tool.zorvik.lint]", "`select`, `ignore`, `per-file-ignores`");
    }
  }
  return lint;
}

// The [tool.zorvik] table of a document, or nothing when the document has none.
auto read_document(const toml::Node& document)
    -> std::expected<std::optional<RawConfig>, SchemaError> {
  const std::optional<toml::Node> tool = document.find("tool");
  if (!tool) {
    return std::nullopt;
  }
  if (tool->type() != toml::Type::table) {
    return wrong_type("`tool`", "a table", *tool);
  }
  const std::optional<toml::Node> zorvik = tool->find("zorvik");
  if (!zorvik) {
    return std::nullopt;
  }
  if (zorvik->type() != toml::Type::table) {
    return wrong_type("`zorvik` in [tool]", "a table", *zorvik);
  }
  RawConfig raw;
  for (const toml::Entry& entry : zorvik->entries()) {
    const std::string_view name = entry.key;
    const toml::Node& value = entry.value;
    if (name == "lint") {
      if (value.type() != toml::Type::table) {
        return wrong_type("`lint` in [tool.zorvik]", "a table", value);
      }
      auto lint = read_lint(value);
      if (!lint) {
        return std::unexpected(lint.error());
      }
      raw.lint = std::move(*lint);
    } else if (name == "output-format") {
      if (value.type() != toml::Type::string) {
        return wrong_type("`output-format` in [tool.zorvik]", "a string", value);
      }
      raw.output_format = parse_output_format(value.string());
      if (!raw.output_format) {
        std::string names;
        for (const std::string& each : output_format_names()) {
          names += (names.empty() ? "`" : ", `") + each + "`";
        }
        return std::unexpected(SchemaError{"unknown variant `" + std::string(value.string()) +
                                               "` for `output-format`, expected one of " + names,
                                           value.position()});
      }
    } else if (name == "extend-exclude") {
      auto patterns = read_strings(value, "`extend-exclude` in [tool.zorvik]");
      if (!patterns) {
        return std::unexpected(patterns.error());
      }
      const std::vector<toml::Node> elements = value.elements();
      for (std::size_t i = 0; i < patterns->size(); ++i) {
        if (auto why = exclude_pattern_fault((*patterns)[i])) {
          return std::unexpected(
              SchemaError{"invalid pattern `" + (*patterns)[i] + "` in `extend-exclude`: " + *why,
                          elements[i].position()});
        }
      }
      raw.extend_exclude = std::move(*patterns);
    } else if (name == "baseline") {
      if (value.type() != toml::Type::string || value.string().empty()) {
        return wrong_type("`baseline` in [tool.zorvik]", "a non-empty string", value);
      }
      raw.baseline = std::string(value.string());
    } else {
      return unknown_key(entry, "[tool.zorvik]",
                         "`lint`, `output-format`, `extend-exclude`, `baseline`");
    }
  }
  return raw;
}

}  // namespace

auto parse_pyproject(std::string_view text, const fs::path& path)
    -> Result<std::optional<RawConfig>> {
  const std::string parse_failure = "Failed to parse " + path.string() + ": ";
  // Only [tool.zorvik] is read; the rest of the document is checked but not kept.
  static constexpr std::array<std::string_view, 2> kConfigTable = {"tool", "zorvik"};
  const auto document = toml::read(text, kConfigTable);
  if (!document) {
    return fail(parse_failure + describe(document.error().description, document.error().position));
  }
  auto raw = read_document(document->root());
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
  config.exclude = compile_exclude_patterns(raw.extend_exclude);
  config.raw = std::move(raw);
  return config;
}

auto absolute_as_written(std::string_view directory, std::string_view cwd) -> std::string {
  std::string result(directory.starts_with('/') ? std::string_view("/") : cwd);
  while (!directory.empty()) {
    const std::size_t end = std::min(directory.find('/'), directory.size());
    const std::string_view component = directory.substr(0, end);
    directory.remove_prefix(std::min(end + 1, directory.size()));
    if (component.empty() || component == ".") {
      continue;
    }
    if (!result.ends_with('/')) {
      result.push_back('/');
    }
    result.append(component);
  }
  return result;
}

auto absolute_as_written(const fs::path& directory) -> Result<fs::path> {
  if (directory.is_absolute()) {
    return fs::path(absolute_as_written(directory.native(), {}));
  }
  auto cwd = current_directory();
  if (!cwd) {
    return std::unexpected(cwd.error());
  }
  return fs::path(absolute_as_written(directory.native(), cwd->native()));
}

auto current_directory_or_error() -> Result<std::string> {
  auto cwd = current_directory();
  if (!cwd) {
    return std::unexpected(cwd.error());
  }
  return std::move(*cwd).native();
}

auto config_in_directory(const fs::path& directory) -> Result<std::optional<LoadedConfig>> {
  const fs::path candidate = directory / kFileName;
  // A directory of that name, or none at all, is passed over.
  if (!is_regular_file_at_any_depth(candidate)) {
    return std::optional<LoadedConfig>{};
  }
  if (is_foreign_in_shared_directory(directory, candidate)) {
    warn_skipped_foreign(candidate);
    return std::optional<LoadedConfig>{};
  }
  auto raw = read_pyproject(candidate);
  if (!raw) {
    return std::unexpected(raw.error());
  }
  if (!*raw) {
    return std::optional<LoadedConfig>{};
  }
  auto config = resolve_config(directory, std::move(**raw));
  if (!config) {
    return std::unexpected(config.error());
  }
  return std::optional<LoadedConfig>(std::move(*config));
}

auto discover_config(const fs::path& directory) -> Result<std::optional<LoadedConfig>> {
  auto start = absolute_as_written(directory);
  if (!start) {
    return std::unexpected(start.error());
  }
  fs::path current = std::move(*start);
  while (true) {
    auto found = config_in_directory(current);
    if (!found || *found) {
      return found;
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
