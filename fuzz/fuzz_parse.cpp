// The front end on any text the reader accepts: tokenizing and parsing never crash, never
// read out of bounds, and every range they report lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "source/source_text.h"
#include "syntax/parser.h"
#include "syntax/tokenizer.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (zorvik::find_invalid_utf8(text)) {
    return -1;  // the reader refuses such files before the front end sees them
  }
  const auto tokens = zorvik::syntax::tokenize(text);
  for (const auto& token : tokens.tokens) {
    if (token.start > token.end || token.end > size) {
      std::abort();
    }
  }
  const auto parsed = zorvik::syntax::parse_module(text);
  if (parsed) {
    for (const auto& token : parsed->tokens()) {
      if (token.start > token.end || token.end > size) {
        std::abort();
      }
    }
  } else if (parsed.error().start > parsed.error().end || parsed.error().end > size) {
    std::abort();
  }
  return 0;
}
