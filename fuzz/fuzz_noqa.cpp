// Suppression comments: finding a directive in any comment text and reading its code list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "source/noqa.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto directive = zorvik::find_noqa_directive(text);
  if (!directive) {
    return 0;
  }
  if (directive->hash_index >= text.size() || text[directive->hash_index] != '#') {
    std::abort();
  }
  for (const std::string_view code : {"ZV001", "ZV012", "invalid-syntax", ""}) {
    const bool named = zorvik::directive_names_code(directive->codes, code);
    // A bare directive names every code.
    if (!directive->codes && !named) {
      std::abort();
    }
  }
  return 0;
}
