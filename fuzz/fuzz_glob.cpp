// Per-file-ignore globs: "pattern\ntext". Compiling never crashes, and a small pattern
// matches exactly as the same pattern made large enough to take the automaton instead of
// the bit tables (an optional tail of 70 "Q"s that the text cannot end with).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/glob.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const auto glob = zorvik::Glob::compile(pattern);
  if (!glob) {
    return 0;
  }
  const bool matched = glob->matches(text);
  if (pattern.find_first_of("{}") != std::string_view::npos || text.ends_with('Q')) {
    return 0;
  }
  const auto large =
      zorvik::Glob::compile(std::string(pattern) + "{," + std::string(70, 'Q') + "}");
  if (large && large->matches(text) != matched) {
    std::abort();
  }
  return 0;
}
