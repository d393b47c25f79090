// What rules report (`Diagnostic`), what the program prints (`Finding`, held in a
// `FindingList`), and the order in which findings are printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/assert.h"
#include "support/buffer.h"

namespace zorvik {

/// A half-open byte range [start, end) into a file's text as read.
struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

/// One violation as a check entry reports it. Built from its range first, so that a
/// message and a range given in the wrong order do not compile.
struct Diagnostic {
  /// Suppressed on the row of the logical line that holds the range's start.
  Diagnostic(TextRange range_in, std::string message_in)
      : message(std::move(message_in)), range(range_in) {}
  /// Suppressed on the row of `noqa_offset_in`.
  Diagnostic(TextRange range_in, std::string message_in, std::uint32_t noqa_offset_in)
      : message(std::move(message_in)), noqa_offset(noqa_offset_in), range(range_in) {}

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

/// One reported violation as the printers read it. The texts are views: into the
/// `FindingList` that holds the finding (valid until the list changes), or into whatever the
/// caller built it from.
struct Finding {
  std::string_view path;  // the displayed path
  std::string_view code;  // rule code or "invalid-syntax"
  std::string_view message;
  std::string_view source_line;  // the row of `location`, no terminator, no byte-order mark
  SourceLocation location;
  SourceLocation end_location;
  std::optional<std::uint32_t> noqa_row;  // absent for the syntax-error finding
};

/// Where a text lies in a `TextPool`: eight bytes, since a run holds two per finding.
struct TextRef {
  std::uint32_t block = 0;
  std::uint16_t offset = 0;  // within the block, for a short text
  std::uint16_t length = 0;  // of a short text, or `kOwnBlock` for a text with a block of its own

  static constexpr std::uint16_t kOwnBlock = UINT16_MAX;
};

/// Append-only text storage in blocks that never move. A run holds every message and source
/// line until it prints: one allocation per block instead of one per text keeps both the
/// allocator's work and the memory per text small. A text too long to share a block gets a
/// block of its own, so no text is ever split.
class TextPool {
 public:
  auto add(std::string_view text) -> TextRef;
  [[nodiscard]] auto view(TextRef ref) const -> std::string_view {
    if (ref.length == 0) {
      return {};
    }
    const Buffer<char>& stored = blocks_[ref.block];
    const char* block = stored.data();
    if (ref.length != TextRef::kOwnBlock) {
      ZORVIK_ASSERT(std::size_t{ref.offset} + ref.length <= stored.size());
      return {block + ref.offset, ref.length};
    }
    // A block of its own starts with the text's length.
    std::uint32_t length = 0;
    std::memcpy(&length, block, sizeof length);
    return {block + sizeof length, length};
  }

 private:
  std::vector<Buffer<char>> blocks_;
  std::uint32_t current_ = 0;  // the block that new short texts go to, when there is one
  bool has_current_ = false;
};

/// Findings in a compact form, with the texts they refer to: a record costs a few dozen
/// bytes, a code is an index into a handful of codes, a message or a source line is a range
/// in one `TextPool`, and a path is stored once for all findings of its file. Reading a
/// finding (`operator[]`, iteration) gives a `Finding` whose views stay valid until the list
/// is next changed.
class FindingList {
 public:
  /// The compact form of one finding.
  struct Record {
    std::uint32_t file = 0;      // index of its path
    std::uint32_t noqa_row = 0;  // 0 when absent: rows start at 1
    SourceLocation location;
    SourceLocation end_location;
    TextRef message;
    TextRef source_line;
    std::uint16_t code = 0;  // index of its code
  };

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Finding;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Finding;

    Iterator() = default;
    Iterator(const FindingList* list, std::size_t index) : list_(list), index_(index) {}
    auto operator*() const -> Finding { return (*list_)[index_]; }
    auto operator++() -> Iterator& {
      ++index_;
      return *this;
    }
    auto operator++(int) -> Iterator {
      Iterator before = *this;
      ++index_;
      return before;
    }
    auto operator==(const Iterator& other) const -> bool { return index_ == other.index_; }

   private:
    const FindingList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  FindingList() = default;
  /// A list holding copies of `findings`, in order.
  FindingList(std::initializer_list<Finding> findings);

  /// Starts the findings of a new file displayed as `path`; later records with `file ==
  /// current_file()` belong to it. A file analysed twice gets two entries.
  void start_file(std::string_view path);
  [[nodiscard]] auto current_file() const -> std::uint32_t {
    return static_cast<std::uint32_t>(paths_.size() - 1);
  }
  /// The index of `code` among the list's codes, added when new.
  auto code_index(std::string_view code) -> std::uint16_t;
  auto add_text(std::string_view text) -> TextRef { return text_.add(text); }
  /// `add_text` for a message. Messages repeat a great deal (a rule with a fixed message, a
  /// common parameter name), so one seen recently is shared instead of stored again.
  auto add_message(std::string_view message) -> TextRef;
  /// The stored source line of `row` of the current file: `line` is stored on the first
  /// request for the row, and later requests share it, so a long row with many findings is
  /// held once.
  auto row_line(std::uint32_t row, std::string_view line) -> TextRef;
  /// Whether findings added from now on keep their source line. Only the `full` format
  /// prints it; without it a finding's `source_line` is empty.
  void keep_source_lines(bool keep) { keep_source_lines_ = keep; }
  [[nodiscard]] auto keeps_source_lines() const -> bool { return keep_source_lines_; }
  void add(const Record& record) {
    if (size_ == chunks_.size() * kChunk) {
      chunks_.emplace_back(kChunk);
    }
    chunks_.back().push_back_in_place(record);
    ++size_;
  }

  /// Keeps, of the records from `first` on, those whose `keep` flag (indexed from `first`)
  /// is set, in order; the others are gone. Their texts stay in the pool.
  void retain_from(std::size_t first, const std::vector<bool>& keep);

  /// Appends a copy of `finding`; its path joins the last file when equal to that file's.
  void push_back(const Finding& finding);

  [[nodiscard]] auto size() const -> std::size_t { return size_; }
  [[nodiscard]] auto empty() const -> bool { return size_ == 0; }
  [[nodiscard]] auto operator[](std::size_t index) const -> Finding;
  [[nodiscard]] auto front() const -> Finding { return (*this)[0]; }
  [[nodiscard]] auto back() const -> Finding { return (*this)[size_ - 1]; }
  [[nodiscard]] auto begin() const -> Iterator { return {this, 0}; }
  [[nodiscard]] auto end() const -> Iterator { return {this, size_}; }

  [[nodiscard]] auto record(std::size_t index) const -> const Record& {
    return chunks_[index / kChunk][index % kChunk];
  }
  [[nodiscard]] auto path(std::uint32_t file) const -> std::string_view { return paths_[file]; }
  [[nodiscard]] auto file_count() const -> std::size_t { return paths_.size(); }
  [[nodiscard]] auto code(std::uint16_t index) const -> std::string_view { return codes_[index]; }
  [[nodiscard]] auto text(TextRef ref) const -> std::string_view { return text_.view(ref); }

  /// Puts the findings in `finding_order`, equal ones in the order they were added. The
  /// components of each file's path are worked out once, and records move, not texts.
  void sort();

 private:
  // Records in chunks of a fixed size: a growing list never copies the records it holds,
  // which would touch fresh memory for all of them at every growth.
  static constexpr std::size_t kChunk = 1024;
  [[nodiscard]] auto record(std::size_t index) -> Record& {
    return chunks_[index / kChunk][index % kChunk];
  }
  std::vector<Buffer<Record>> chunks_;
  std::size_t size_ = 0;
  std::vector<std::string> paths_;
  std::vector<std::string> codes_;
  TextPool text_;
  std::unordered_map<std::uint32_t, TextRef> rows_;  // stored lines of the current file
  std::vector<TextRef> recent_messages_;             // by a hash of the text; empty when unused
  bool keep_source_lines_ = true;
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

}  // namespace zorvik
