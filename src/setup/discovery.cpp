#include "setup/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "support/file_walk.h"
#include "support/long_path.h"

namespace zorvik {
namespace {

// Version-control, cache, build and environment directories: never worth checking, often huge.
// Names that are not valid UTF-8 cannot equal any of these ASCII names, so comparing the
// bytes is enough.
constexpr std::array<std::string_view, 25> excluded_names = {
    ".bzr",
    ".direnv",
    ".eggs",
    ".git",
    ".git-rewrite",
    ".hg",
    ".ipynb_checkpoints",
    ".mypy_cache",
    ".nox",
    ".pants.d",
    ".pyenv",
    ".pytest_cache",
    ".pytype",
    ".ruff_cache",
    ".svn",
    ".tox",
    ".venv",
    ".vscode",
    "__pypackages__",
    "_build",
    "buck-out",
    "dist",
    "node_modules",
    "site-packages",
    "venv",
};

auto describe(const std::error_code& error) -> std::string { return error.message(); }

// Records a file whose canonical path is already known.
void insert_file(FileMap& map, std::string_view canonical, std::string_view path,
                 bool is_explicit) {
  auto it = map.lower_bound(canonical);
  if (it == map.end() || map.key_comp()(canonical, it->first)) {
    map.emplace_hint(it, std::string(canonical), DiscoveredFile{std::string(path), is_explicit});
  } else if (is_explicit && !it->second.is_explicit) {
    it->second = DiscoveredFile{std::string(path), true};
  }
}

auto walk_root(FileMap& map, const std::filesystem::path& root) -> Result<void> {
  WalkOptions options;
  options.filter = [](const WalkEntry& entry) { return !is_excluded_name(entry.name); };
  // A walked entry is never a link and lies below real directories only, so its canonical
  // path is known without asking the file system again.
  options.visit = [&map](const WalkEntry& entry) {
    if (entry.type == EntryType::regular_file && has_python_extension(entry.name)) {
      insert_file(map, entry.canonical, entry.path, false);
    }
  };
  return walk_directory(root, options);
}

}  // namespace

auto CanonicalPathLess::operator()(std::string_view a, std::string_view b) const -> bool {
  const std::size_t common = std::min(a.size(), b.size());
  const auto [at_a, at_b] = std::mismatch(a.begin(), a.begin() + common, b.begin());
  if (at_a == a.begin() + common) {
    return a.size() < b.size();
  }
  // Where one component ends and the other goes on, the ended one is a prefix: it sorts first.
  if (*at_a == '/') {
    return true;
  }
  if (*at_b == '/') {
    return false;
  }
  return static_cast<unsigned char>(*at_a) < static_cast<unsigned char>(*at_b);
}

auto is_excluded_name(std::string_view name) -> bool {
  return std::find(excluded_names.begin(), excluded_names.end(), name) != excluded_names.end();
}

auto has_python_extension(std::string_view name) -> bool {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  return extension == "py" || extension == "pyi" || extension == "pyw";
}

auto add_file(FileMap& map, const std::filesystem::path& path, bool is_explicit) -> Result<void> {
  const auto canonical = canonical_long(path);
  if (!canonical) {
    return fail("Failed to resolve " + path.string() + ": " + describe(canonical.error()));
  }
  insert_file(map, *canonical, path.native(), is_explicit);
  return {};
}

auto expand_paths(const std::vector<std::filesystem::path>& paths)
    -> Result<std::vector<std::filesystem::path>> {
  FileMap map;
  for (const auto& path : paths) {
    struct stat info {};
    if (stat_long(path, info) != 0) {
      // Only a missing entry is "does not exist"; a path that cannot be searched, loops or is
      // too long exists or not for all the system says, so its own words are given instead.
      const int error = errno;
      if (error == ENOENT) {
        return fail("Path does not exist: " + path.string());
      }
      return fail("Failed to access " + path.string() + ": " +
                  describe(std::error_code(error, std::generic_category())));
    }
    if (S_ISREG(info.st_mode)) {
      if (auto ok = add_file(map, path, true); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (S_ISDIR(info.st_mode)) {
      if (auto ok = walk_root(map, path); !ok) {
        return std::unexpected(ok.error());
      }
    } else {
      return fail("Path is not a file or directory: " + path.string());
    }
  }
  std::vector<std::filesystem::path> files;
  files.reserve(map.size());
  for (auto& [canonical, file] : map) {
    files.emplace_back(std::move(file.displayed));
  }
  return files;
}

}  // namespace zorvik
