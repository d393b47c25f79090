// What rules report (`Diagnostic`), what the program prints (`Finding`), and the order in
// which findings are printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

/// One reported violation.
struct Finding {
  std::optional<std::uint32_t> noqa_row;  // absent for the syntax-error finding
  std::filesystem::path path;             // the displayed path
  std::string code;                       // rule code or "invalid-syntax"
  std::string message;
  std::string source_line;  // the row of `location`, no terminator, no byte-order mark
  SourceLocation location;
  SourceLocation end_location;
};

/// Compares two paths component by component: a root sorts before a leading ".", which
/// sorts before "..", which sorts before ordinary names; names compare as bytes. Runs of
/// separators count as one, a trailing separator is ignored and inner "." components are
/// dropped. Returns <0, 0 or >0.
auto compare_paths_by_components(const std::filesystem::path& a, const std::filesystem::path& b)
    -> int;

/// True when `a` sorts strictly before `b`: by path components, then row, then column.
auto finding_order(const Finding& a, const Finding& b) -> bool;

}  // namespace zorvik
