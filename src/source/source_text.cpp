#include "source/source_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void LineIndex::reserve_starts(std::uint32_t more) {
  if (capacity_ - count_ >= more) {
    return;
  }
  const std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{capacity_} * 2, count_ + more);
  const auto capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, UINT32_MAX));
  auto grown = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
  if (count_ != 0) {
    std::memcpy(grown.get(), starts_.get(), count_ * sizeof(std::uint32_t));
  }
  starts_ = std::move(grown);
  capacity_ = capacity;
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto size = static_cast<std::uint32_t>(text.size());
  reserve_starts(size / 32 + 65);
  starts_[count_++] = 0;
  starts_with_bom_ = text.starts_with(byte_order_mark);
  std::uint32_t i = 0;
  unsigned char seen = 0;
#if defined(__SSE2__)
  // Most texts hold no carriage return: one look for it (memchr reads many bytes at a time)
  // lets one pass, 64 bytes at a time, find the line feeds and whether any byte is beyond
  // ASCII. A byte-by-byte scan costs several instructions per byte of every file with a
  // finding. A text with a carriage return goes to the byte loop below, which knows all
  // three line breaks.
  if (size != 0 && std::memchr(bytes, '\r', size) == nullptr) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    __m128i any = _mm_setzero_si128();
    for (; i + 64 <= size; i += 64) {
      const auto* block = reinterpret_cast<const __m128i*>(bytes + i);
      const __m128i a = _mm_loadu_si128(block);
      const __m128i b = _mm_loadu_si128(block + 1);
      const __m128i c = _mm_loadu_si128(block + 2);
      const __m128i d = _mm_loadu_si128(block + 3);
      any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
      const auto mask = [&](__m128i part) {
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, line_feed))));
      };
      std::uint64_t feeds = mask(a) | mask(b) << 16 | mask(c) << 32 | mask(d) << 48;
      if (feeds == 0) {
        continue;
      }
      if (capacity_ - count_ < 64) {
        reserve_starts(64);
      }
      std::uint32_t* out = starts_.get() + count_;
      do {
        *out++ = i + static_cast<std::uint32_t>(__builtin_ctzll(feeds)) + 1;
        feeds &= feeds - 1;
      } while (feeds != 0);
      count_ = static_cast<std::uint32_t>(out - starts_.get());
    }
    if (_mm_movemask_epi8(any) != 0) {
      seen = 0x80;
    }
  }
#endif
  for (; i < size; ++i) {
    seen |= bytes[i];
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
        ++i;
      }
      reserve_starts(1);
      starts_[count_++] = i + 1;
    }
  }
  ascii_ = (seen & 0x80U) == 0;
}

auto LineIndex::row(std::uint32_t offset) const -> std::uint32_t {
  // The last line whose start is not after the offset; line 1 starts at 0, so one exists.
  const auto after = std::upper_bound(starts_.get(), starts_.get() + count_, offset);
  return static_cast<std::uint32_t>(after - starts_.get());
}

auto LineIndex::row_near(std::uint32_t offset, std::uint32_t near) const -> std::uint32_t {
  const std::uint32_t count = count_;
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
  const auto after = std::upper_bound(starts_.get() + at, starts_.get() + count_, offset);
  return static_cast<std::uint32_t>(after - starts_.get());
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
  if (row < count_) {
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
