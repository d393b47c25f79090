// Prints the files that discovery finds for the paths given, one displayed path per line;
// with --count, only their number. Used by the differential test against git and by the
// discovery benchmark.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "setup/discovery.h"

auto main(int argc, char** argv) -> int {
  bool count_only = false;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0) {
      count_only = true;
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  auto files = zorvik::expand_paths(paths);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().message.c_str());
    return 2;
  }
  if (count_only) {
    std::printf("%zu\n", files->size());
    return 0;
  }
  for (const auto& file : *files) {
    std::fwrite(file.c_str(), 1, file.native().size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
