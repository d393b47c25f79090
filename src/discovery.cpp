/*
 * Keeps, in the given order, each command-line path that is a regular file; a directory adds
 * nothing, and the first nonexistent path fails the whole call.
 */
#include "discovery.h"

#include <system_error>

namespace zorvik {

auto expand_paths(const std::vector<std::filesystem::path>& paths)
    -> Result<std::vector<std::filesystem::path>> {
  std::vector<std::filesystem::path> files;
  for (const auto& path : paths) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      return fail("Path does not exist: " + path.string());
    }
    if (std::filesystem::is_regular_file(path, ec)) {
      files.push_back(path);
    }
  }
  return files;
}

}  // namespace zorvik
