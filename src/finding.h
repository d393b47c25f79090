// What rules report (`Diagnostic`), what the program prints (`Finding`), and the order in
// which findings are printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

/// A half-open byte range [start, end) into a file's text as read.
struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

/// One violation as a check entry reports it.
struct Diagnostic {
  std::string message;
  // When set, the row of this offset carries the suppression comment for the violation.
  std::optional<std::uint32_t> noqa_offset;
  TextRange range;
};

/// A 1-based row and a 1-based column counted in Unicode scalar values.
struct SourceLocation {
  std::uint32_t row = 1;
  std::uint32_t column = 1;

  auto operator==(const SourceLocation&) const -> bool = default;
};

/// Immutable text that copies share instead of duplicating: every finding on one row holds
/// the same source line, so a long row with many findings is stored once.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT: implicit, a finding's line is assigned like a string
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  [[nodiscard]] auto view() const -> std::string_view {
    return text_ ? std::string_view(*text_) : std::string_view();
  }
  operator std::string_view() const { return view(); }
  [[nodiscard]] auto size() const -> std::size_t { return view().size(); }
  [[nodiscard]] auto empty() const -> bool { return view().empty(); }
  [[nodiscard]] auto begin() const -> std::string_view::const_iterator { return view().begin(); }
  [[nodiscard]] auto end() const -> std::string_view::const_iterator { return view().end(); }

  friend auto operator==(const SharedText& a, std::string_view b) -> bool { return a.view() == b; }
  friend auto operator<<(std::ostream& out, const SharedText& text) -> std::ostream&;

 private:
  std::shared_ptr<const std::string> text_;
};

/// A displayed path that all findings of one file hold together: copying a
/// `std::filesystem::path` allocates its text and every component, once per finding.
class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(std::filesystem::path path)  // NOLINT: implicit, assigned like a path
      : path_(std::make_shared<const std::filesystem::path>(std::move(path))) {}
  SharedPath(std::string path) : SharedPath(std::filesystem::path(std::move(path))) {}
  SharedPath(const char* path) : SharedPath(std::filesystem::path(path)) {}

  [[nodiscard]] auto get() const -> const std::filesystem::path&;
  operator const std::filesystem::path&() const { return get(); }
  [[nodiscard]] auto native() const -> const std::string& { return get().native(); }
  [[nodiscard]] auto string() const -> std::string { return get().string(); }
  // Whether both hold the very same path object, which makes comparing the text needless.
  [[nodiscard]] auto same_object(const SharedPath& other) const -> bool {
    return path_ == other.path_;
  }

  friend auto operator==(const SharedPath& a, const std::filesystem::path& b) -> bool {
    return a.native() == b.native();
  }
  friend auto operator<<(std::ostream& out, const SharedPath& path) -> std::ostream&;

 private:
  std::shared_ptr<const std::filesystem::path> path_;
};

/// One reported violation.
struct Finding {
  std::optional<std::uint32_t> noqa_row;  // absent for the syntax-error finding
  SharedPath path;                        // the displayed path
  std::string code;                       // rule code or "invalid-syntax"
  std::string message;
  SharedText source_line;  // the row of `location`, no terminator, no byte-order mark
  SourceLocation location;
  SourceLocation end_location;
};

/// Compares two paths component by component: a root sorts before a leading ".", which
/// sorts before "..", which sorts before ordinary names; names compare as bytes. Runs of
/// separators count as one, a trailing separator is ignored and inner "." components are
/// dropped. Returns <0, 0 or >0.
auto compare_paths_by_components(const std::filesystem::path& a, const std::filesystem::path& b)
    -> int;

/// A byte string whose plain comparison orders paths as `compare_paths_by_components` does:
/// each component as its class (root, ".", "..", name), its bytes for a name, and a NUL,
/// which no path holds. Example: "./a//b" gives "\x02\0\x04a\0\x04b\0".
auto path_sort_key(std::string_view path) -> std::string;

/// True when `a` sorts strictly before `b`: by path components, then row, then column.
auto finding_order(const Finding& a, const Finding& b) -> bool;

/// Sorts `findings` stably under `finding_order`. The components of each distinct path are
/// worked out once, not on every comparison, and each finding is moved once.
void sort_findings(std::vector<Finding>& findings);

}  // namespace zorvik
