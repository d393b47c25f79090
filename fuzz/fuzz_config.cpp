// Configuration texts: the structural scan and the TOML reader behind it, the schema, and
// the selectors and per-file-ignore patterns of whatever [tool.zorvik] table results.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/config.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto raw = zorvik::parse_pyproject(text, "pyproject.toml");
  if (raw && *raw) {
    (void)zorvik::resolve_config("/project", std::move(**raw));
  }
  return 0;
}
