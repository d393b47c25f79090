// Ignore files: an ignore file's text, then after a NUL byte the paths to judge, one a line
// (a trailing "/" marks a directory).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/ignore_files.h"

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const zorvik::IgnoreList list = zorvik::IgnoreList::parse(input.substr(0, split));
  if (split == std::string_view::npos) {
    (void)list.match("pkg/mod.py", "mod.py", false);
    return 0;
  }
  std::string_view paths = input.substr(split + 1);
  while (!paths.empty()) {
    const std::size_t end = paths.find('\n');
    std::string_view path = paths.substr(0, end);
    paths.remove_prefix(end == std::string_view::npos ? paths.size() : end + 1);
    const bool is_directory = path.ends_with('/');
    if (is_directory) {
      path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    (void)list.match(path, name, is_directory);
  }
  return 0;
}
