/*
 * Both functions ignore their argument: discovery finds no configuration, and loading yields a
 * default LoadedConfig whose directory is the working directory.
 */
#include "config.h"

namespace zorvik {

auto discover_config(const std::filesystem::path& /*directory*/)
    -> Result<std::optional<LoadedConfig>> {
  return std::optional<LoadedConfig>{};
}

auto load_config_file(const std::filesystem::path& /*path*/) -> Result<LoadedConfig> {
  LoadedConfig config;
  std::error_code ec;
  config.directory = std::filesystem::current_path(ec);
  return config;
}

}  // namespace zorvik
