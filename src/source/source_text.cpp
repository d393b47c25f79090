#include "source/source_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/line_breaks.h"

namespace zorvik {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

auto read_failure(const std::filesystem::path& path, std::string_view reason)
    -> std::unexpected<RunError> {
  std::string message = "Failed to read ";
  message += path.string();
  message += ": ";
  message += reason;
  return fail(std::move(message));
}

}  // namespace

auto read_whole_file(const std::filesystem::path& path, FileReadLimits limits, std::string buffer)
    -> std::expected<syntax::PaddedText, FileReadFailure> {
  // The padding is reserved up front, so padding the text costs no second copy.
  limits.spare = syntax::PaddedText::kPadding;
  auto read = read_file_bytes(path, limits, std::move(buffer));
  if (!read) {
    return std::unexpected(read.error());
  }
  return syntax::PaddedText(std::move(read->buffer), read->length);
}

auto read_source_file(const std::filesystem::path& path, std::string buffer)
    -> Result<syntax::PaddedText> {
  auto text = read_whole_file(path, {.max_size = max_source_length}, std::move(buffer));
  if (!text) {
    const FileReadFailure& failure = text.error();
    if (failure.kind == FileReadFailure::too_large) {
      return read_failure(path, "file too large (" + std::to_string(failure.size) +
                                    " bytes; offsets are 32-bit, so at most " +
                                    std::to_string(max_source_length) + " bytes are supported)");
    }
    return read_failure(path, std::strerror(failure.error));
  }
  if (const auto bad = find_invalid_utf8(text->text())) {
    return read_failure(path, "invalid UTF-8 at byte offset " + std::to_string(*bad));
  }
  return std::move(*text);
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.reserve(text.size() / 32 + 65);
  starts_.push_back(0);
  starts_with_bom_ = text.starts_with(byte_order_mark);
  ascii_ = LineBreaks::of(text).append_ends(starts_);
}

auto LineIndex::row(std::uint32_t offset) const -> std::uint32_t {
  // The last line whose start is not after the offset; line 1 starts at 0, so one exists.
  const auto after = std::upper_bound(starts_.data(), starts_.end(), offset);
  return static_cast<std::uint32_t>(after - starts_.data());
}

auto LineIndex::row_near(std::uint32_t offset, std::uint32_t near) const -> std::uint32_t {
  const std::uint32_t count = line_count();
  if (near == 0 || near > count || starts_[near - 1] > offset) {
    return row(offset);
  }
  // Row `near` starts at or before the offset: the row is the first whose successor starts
  // after it.
  std::uint32_t at = near;
  for (int step = 0; step < 8; ++step, ++at) {
    if (at == count || starts_[at] > offset) {
      return at;
    }
  }
  const auto after = std::upper_bound(starts_.data() + at, starts_.end(), offset);
  return static_cast<std::uint32_t>(after - starts_.data());
}

auto LineIndex::position(std::uint32_t offset) const -> SourceLocation {
  offset = std::min(offset, static_cast<std::uint32_t>(text_.size()));
  return position_in_row(offset, row(offset));
}

auto LineIndex::position_in_row(std::uint32_t offset, std::uint32_t row) const -> SourceLocation {
  const std::uint32_t start = starts_[row - 1];
  std::uint32_t column = 1;
  if (ascii_) {
    column += offset - start;
    return {row, column};
  }
  // Many findings on one long row arrive in column order: counting on from the previous
  // position keeps the row from being counted again for each of them.
  std::uint32_t from = start;
  std::uint32_t counted = 0;
  if (cache_.row == row && cache_.offset <= offset) {
    from = cache_.offset;
    counted = cache_.scalars;
  }
  counted += static_cast<std::uint32_t>(count_utf8_characters(text_.substr(from, offset - from)));
  cache_ = {row, offset, counted};
  column += counted;
  if (row == 1 && starts_with_bom_ && column > 1) {
    --column;
  }
  return {row, column};
}

auto LineIndex::source_line(std::uint32_t row) const -> std::string_view {
  const std::uint32_t start = starts_[row - 1];
  std::uint32_t end = static_cast<std::uint32_t>(text_.size());
  if (row < line_count()) {
    end = starts_[row];
    // Drop the terminator: "\n" (possibly after "\r") or a lone "\r".
    if (text_[end - 1] == '\n') {
      --end;
    }
    if (end > start && text_[end - 1] == '\r') {
      --end;
    }
  }
  std::string_view line = text_.substr(start, end - start);
  if (row == 1 && starts_with_bom_) {
    line.remove_prefix(byte_order_mark.size());
  }
  return line;
}

}  // namespace zorvik
