// Configuration texts: the TOML reader, the schema, and the selectors and per-file-ignore
// patterns of whatever [tool.zorvik] table results. The reader also reads each text keeping
// every value, and must then give the same verdict: what it keeps never changes what it
// accepts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/config.h"
#include "support/toml.h"

namespace {

// Touches every value of a fully kept document, so its accessors meet the sanitizers too.
auto walk(const zorvik::toml::Node& node) -> std::size_t {
  std::size_t size = 1;
  switch (node.type()) {
    case zorvik::toml::Type::table:
      for (const zorvik::toml::Entry& entry : node.entries()) {
        size += entry.key.size() + walk(entry.value);
      }
      break;
    case zorvik::toml::Type::array:
      for (const zorvik::toml::Node& element : node.elements()) {
        size += walk(element);
      }
      break;
    case zorvik::toml::Type::string:
      size += node.string().size();
      break;
    default:
      break;
  }
  return size;
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto raw = zorvik::parse_pyproject(text, "pyproject.toml");
  if (raw && *raw) {
    (void)zorvik::resolve_config("/project", std::move(**raw));
  }
  static constexpr std::array<std::string_view, 2> kKept = {"tool", "zorvik"};
  const auto kept = zorvik::toml::read(text, kKept);
  const auto whole = zorvik::toml::read(text);
  if (kept.has_value() != whole.has_value()) {
    __builtin_trap();
  }
  if (!kept && (kept.error().description != whole.error().description ||
                kept.error().position.line != whole.error().position.line ||
                kept.error().position.column != whole.error().position.column)) {
    __builtin_trap();
  }
  if (whole) {
    (void)walk(whole->root());
  }
  return 0;
}
