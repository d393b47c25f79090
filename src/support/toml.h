// A TOML 1.0 reader for configuration files: UTF-8 text in, a read-only document or the first
// error (description, line and column) out. Every byte sequence is safe to hand it: nesting is
// bounded, nothing recurses without that bound, and it never throws for bad input.
//
// A configuration is one table of a larger document, so the reader keeps the values below one
// key path and only checks the rest: elsewhere it keeps the shape of the tables (needed to
// refuse redefinitions), each value's type and position, but no string contents, and no
// elements of arrays or inline tables once they are closed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::toml {

/// Nesting deeper than this (key parts, brackets and braces counted together) is refused.
inline constexpr std::size_t kMaxDepth = 128;

/// 1-based line and column; columns count characters.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

struct Error {
  std::string description;
  Position position;
};

enum class Type : std::uint8_t {
  table,
  array,
  string,
  integer,
  floating_point,
  boolean,
  offset_date_time,
  local_date_time,
  local_date,
  local_time,
};

/// The fields a date or time has; the others are zero. Fractions of a second beyond
/// nanoseconds are cut off.
struct DateTime {
  std::int16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  std::int16_t offset_minutes = 0;  // offset date-times only
};

namespace detail {
struct DocumentData;
}

struct Entry;

/// One value of a `Document`; valid while the document lives.
class Node {
 public:
  [[nodiscard]] auto type() const -> Type;
  /// Where the value starts; for a table made by a header, where that header starts, and for
  /// one made by a dotted key, where that part of the key is.
  [[nodiscard]] auto position() const -> Position;
  /// Tables: the entry named `key`.
  [[nodiscard]] auto find(std::string_view key) const -> std::optional<Node>;
  /// Tables: every entry, in the byte order of the keys.
  [[nodiscard]] auto entries() const -> std::vector<Entry>;
  /// Arrays (also arrays of tables): the elements in order.
  [[nodiscard]] auto elements() const -> std::vector<Node>;
  [[nodiscard]] auto string() const -> std::string_view;
  [[nodiscard]] auto integer() const -> std::int64_t;
  [[nodiscard]] auto floating_point() const -> double;
  [[nodiscard]] auto boolean() const -> bool;
  [[nodiscard]] auto date_time() const -> DateTime;

 private:
  friend class Document;
  Node(const detail::DocumentData* data, std::uint32_t index) : data_(data), index_(index) {}

  const detail::DocumentData* data_;
  std::uint32_t index_;
};

struct Entry {
  std::string_view key;
  Position key_position;  // where the key first appears
  Node value;
};

class Document {
 public:
  explicit Document(std::unique_ptr<detail::DocumentData> data);
  Document(Document&&) noexcept;
  auto operator=(Document&&) noexcept -> Document&;
  ~Document();

  [[nodiscard]] auto root() const -> Node;

 private:
  std::unique_ptr<detail::DocumentData> data_;
};

/// Reads `text` as one TOML 1.0 document. Values are kept below `kept`, a key path from the
/// root (all of them when it is empty); outside it strings read as empty and closed arrays and
/// inline tables as empty, everything else as read.
/// Example: read("a.b = 'x'\n", {}) gives a root whose entry "a" is a table holding "b".
auto read(std::string_view text, std::span<const std::string_view> kept = {})
    -> std::expected<Document, Error>;

}  // namespace zorvik::toml
