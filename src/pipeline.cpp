/*
 * Reads the file at a path whole, in binary mode, and returns an empty finding list; a file that
 * cannot be opened is a failure naming the path.
 */
#include "pipeline.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zorvik {

auto analyse_file(const std::filesystem::path& path, std::span<const Rule* const> /*rules*/)
    -> Result<std::vector<Finding>> {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail("Failed to read " + path.string() + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return std::vector<Finding>{};
}

}  // namespace zorvik
