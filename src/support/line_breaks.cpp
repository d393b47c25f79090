#include "support/line_breaks.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {
namespace {

// Line breaks ending in [from, to) counted one byte at a time.
auto count_bytewise(std::string_view text, std::uint32_t from, std::uint32_t to) -> std::uint32_t {
  std::uint32_t count = 0;
  for (std::uint32_t i = from; i < to; ++i) {
    if (text[i] == '\n') {
      ++count;
    } else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
      ++count;
    }
  }
  return count;
}

#if defined(__SSE2__)
// The one vector step: which of 16 bytes are line feeds (-1 in a lane for each).
auto line_feeds_in(const char* at) -> __m128i {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8('\n'));
}

// 16 lanes kept, then 16 cleared: loaded from `16 - n` on, the first `n` lanes are kept.
constexpr std::array<unsigned char, 32> kFirstLanes = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Line feeds in [from, to), counted 16 bytes at a time into byte lanes.
auto count_line_feeds(std::string_view text, std::uint32_t from, std::uint32_t to)
    -> std::uint32_t {
  const char* p = text.data() + from;
  const char* const end = text.data() + to;
  const __m128i zero = _mm_setzero_si128();
  std::uint32_t count = 0;
  for (;;) {
    // A lane wraps after 255; a round adds at most 252 whole chunks and the last part.
    const char* const round_end = p + std::min<std::size_t>((end - p) / 16, 252) * 16;
    __m128i lanes = zero;
    for (; round_end - p >= 64; p += 64) {
      // Matches are -1: subtracting them counts.
      lanes = _mm_sub_epi8(
          lanes, _mm_add_epi8(_mm_add_epi8(line_feeds_in(p), line_feeds_in(p + 16)),
                              _mm_add_epi8(line_feeds_in(p + 32), line_feeds_in(p + 48))));
    }
    for (; p != round_end; p += 16) {
      lanes = _mm_sub_epi8(lanes, line_feeds_in(p));
    }
    const bool last_round = end - p < 16;
    if (last_round && p != end) {
      if (text.data() + text.size() - p < 16) {
        // Near the end of the text a whole chunk cannot be read.
        count += count_bytewise(text, static_cast<std::uint32_t>(p - text.data()), to);
      } else {
        // The lanes past `end` are cleared.
        const __m128i keep =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLanes.data() + 16 - (end - p)));
        lanes = _mm_sub_epi8(lanes, _mm_and_si128(line_feeds_in(p), keep));
      }
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    if (last_round) {
      return count;
    }
  }
}
#endif

}  // namespace

auto LineBreaks::of(std::string_view text) -> LineBreaks {
  // An empty view may hold no data at all, which memchr must not see.
  return {text, !text.empty() && std::memchr(text.data(), '\r', text.size()) != nullptr};
}

auto LineBreaks::next(std::uint32_t from) const -> std::optional<LineBreak> {
  if (from >= text_.size()) {
    return std::nullopt;
  }
  const char* const at = text_.data() + from;
  const char* const end = text_.data() + text_.size();
  const auto* line_feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
  const char* found = line_feed;
  if (carriage_returns_) {
    // A "\r" before the next "\n" (rare, so looked for row by row).
    const char* const stop = line_feed != nullptr ? line_feed : end;
    if (const auto* carriage = static_cast<const char*>(std::memchr(at, '\r', stop - at))) {
      found = carriage;
    }
  }
  if (found == nullptr) {
    return std::nullopt;
  }
  const auto start = static_cast<std::uint32_t>(found - text_.data());
  const bool pair = *found == '\r' && found + 1 < end && found[1] == '\n';
  return LineBreak{start, start + (pair ? 2U : 1U)};
}

auto LineBreaks::count(std::uint32_t from, std::uint32_t to) const -> std::uint32_t {
  if (from >= to) {
    return 0;
  }
#if defined(__SSE2__)
  if (!carriage_returns_) {
    return count_line_feeds(text_, from, to);
  }
#endif
  return count_bytewise(text_, from, to);
}

auto LineBreaks::append_ends(Buffer<std::uint32_t>& out) const -> bool {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const auto size = static_cast<std::uint32_t>(text_.size());
  std::uint32_t i = 0;
  unsigned char seen = 0;
#if defined(__SSE2__)
  // One pass, 64 bytes at a time, finds the line feeds and whether any byte is beyond ASCII;
  // a byte-by-byte scan costs several instructions per byte of every file with a finding.
  // A text with a carriage return goes to the byte loop below, which knows all three breaks.
  if (!carriage_returns_) {
    __m128i any = _mm_setzero_si128();
    for (; i + 64 <= size; i += 64) {
      const char* const block = text_.data() + i;
      any = _mm_or_si128(
          any, _mm_or_si128(
                   _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16))),
                   _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)))));
      const auto mask = [&](int part) {
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm_movemask_epi8(line_feeds_in(block + 16 * part))));
      };
      std::uint64_t feeds = mask(0) | mask(1) << 16 | mask(2) << 32 | mask(3) << 48;
      if (feeds == 0) {
        continue;
      }
      std::uint32_t* next = out.reserve_more(64);
      do {
        *next++ = i + static_cast<std::uint32_t>(__builtin_ctzll(feeds)) + 1;
        feeds &= feeds - 1;
      } while (feeds != 0);
      out.set_end(next);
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
      out.push_back(i + 1);
    }
  }
  return (seen & 0x80U) == 0;
}

}  // namespace zorvik
