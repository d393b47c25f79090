#include "setup/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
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

// The path of `directory` relative to `base`, with a trailing "/" unless empty, or nothing
// when the directory does not lie at or below the base: patterns speak only of what is below
// their directory, as an ignore file's do.
auto prefix_below(const std::string& directory, const std::string& base)
    -> std::optional<std::string> {
  if (directory == base) {
    return std::string();
  }
  const std::string stem = base == "/" ? base : base + "/";
  if (!directory.starts_with(stem)) {
    return std::nullopt;
  }
  return directory.substr(stem.size()) + "/";
}

// The patterns that judge the entries of one directory, worked out once per directory.
struct DirectoryPatterns {
  const IgnoreList* config = nullptr;
  std::string config_prefix;
  const IgnoreList* command_line = nullptr;
  std::string command_line_prefix;
  std::optional<RunError> failure;  // the configuration could not be read
};

class ExclusionJudge {
 public:
  ExclusionJudge(const Exclusions& exclusions, std::filesystem::path cwd)
      : exclusions_(exclusions), cwd_(std::move(cwd)) {
    if (exclusions.command_line.list != nullptr) {
      command_line_base_ = normal_absolute(exclusions.command_line.base, cwd_);
    }
  }

  auto patterns(const std::filesystem::path& directory) -> const DirectoryPatterns& {
    auto it = directories_.find(directory.native());
    if (it != directories_.end()) {
      return it->second;
    }
    DirectoryPatterns found;
    const std::string absolute = normal_absolute(directory, cwd_);
    if (exclusions_.command_line.list != nullptr) {
      if (auto prefix = prefix_below(absolute, command_line_base_)) {
        found.command_line = exclusions_.command_line.list;
        found.command_line_prefix = std::move(*prefix);
      }
    }
    if (exclusions_.for_directory) {
      auto source = exclusions_.for_directory(directory);
      if (!source) {
        found.failure = source.error();
      } else if (source->list != nullptr && !source->list->empty()) {
        if (auto prefix = prefix_below(absolute, normal_absolute(source->base, cwd_))) {
          found.config = source->list;
          found.config_prefix = std::move(*prefix);
        }
      }
    }
    return directories_.emplace(directory.native(), std::move(found)).first->second;
  }

  // Whether the patterns exclude an entry named `name` of a directory.
  static auto excludes(const DirectoryPatterns& patterns, std::string_view name, bool is_directory)
      -> bool {
    if (patterns.command_line != nullptr) {
      const std::string path = patterns.command_line_prefix + std::string(name);
      const IgnoreVerdict verdict = patterns.command_line->match(path, name, is_directory);
      if (verdict != IgnoreVerdict::none) {
        return verdict == IgnoreVerdict::ignored;
      }
    }
    if (patterns.config != nullptr) {
      const std::string path = patterns.config_prefix + std::string(name);
      return patterns.config->match(path, name, is_directory) == IgnoreVerdict::ignored;
    }
    return false;
  }

 private:
  const Exclusions& exclusions_;
  std::filesystem::path cwd_;
  std::string command_line_base_;
  std::map<std::string, DirectoryPatterns> directories_;
};

auto current_directory_for_exclusions() -> Result<std::filesystem::path> {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) {
    return fail("Failed to read current directory: " + ec.message());
  }
  return cwd;
}

// The first failure, in canonical-path order of the kept files below it, so that which one
// is reported does not depend on the walker's order.
struct DeferredFailure {
  std::string canonical;
  std::optional<RunError> error;
};

auto walk_root(FileMap& map, const std::filesystem::path& root, ExclusionJudge& judge,
               DeferredFailure& deferred) -> Result<void> {
  WalkOptions options;
  // Entries of one directory arrive together: its patterns are looked up once for them.
  std::string last_directory;
  const DirectoryPatterns* last = nullptr;
  const auto patterns_of = [&](const WalkEntry& entry) -> const DirectoryPatterns& {
    const std::string_view directory =
        entry.path.substr(0, entry.path.size() - std::min(entry.path.size(), entry.name.size()));
    if (last == nullptr || directory != last_directory) {
      last_directory = directory;
      last = &judge.patterns(std::filesystem::path(entry.path).parent_path());
    }
    return *last;
  };
  options.filter = [&](const WalkEntry& entry) {
    if (is_excluded_name(entry.name)) {
      return false;
    }
    return !ExclusionJudge::excludes(patterns_of(entry), entry.name,
                                     entry.type == EntryType::directory);
  };
  options.visit = [&](const WalkEntry& entry) {
    if (entry.type == EntryType::regular_file && has_python_extension(entry.name)) {
      const DirectoryPatterns& patterns = patterns_of(entry);
      if (patterns.failure &&
          (!deferred.error || CanonicalPathLess{}(entry.canonical, deferred.canonical))) {
        deferred = {std::string(entry.canonical), patterns.failure};
      }
      insert_file(map, entry.canonical, entry.path, false);
    }
  };
  return walk_directory(root, options);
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

auto normal_absolute(const std::filesystem::path& path, const std::filesystem::path& cwd)
    -> std::string {
  std::string text = (path.is_absolute() ? path : cwd / path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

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

namespace {

auto path_is_excluded(const std::filesystem::path& path, ExclusionJudge& judge) -> Result<bool> {
  std::filesystem::path walked;
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path.relative_path()) {
    parts.push_back(part);
  }
  walked = path.root_path();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::filesystem::path directory = walked.empty() ? std::filesystem::path(".") : walked;
    walked /= parts[i];
    const std::string& name = parts[i].native();
    if (name.empty() || name == "." || name == "..") {
      continue;
    }
    if (is_excluded_name(name)) {
      return true;
    }
    const DirectoryPatterns& patterns = judge.patterns(directory);
    if (patterns.failure) {
      return std::unexpected(*patterns.failure);
    }
    if (ExclusionJudge::excludes(patterns, name, i + 1 < parts.size())) {
      return true;
    }
  }
  return false;
}

}  // namespace

auto is_excluded_path(const std::filesystem::path& path, const Exclusions& exclusions)
    -> Result<bool> {
  auto cwd = current_directory_for_exclusions();
  if (!cwd) {
    return std::unexpected(cwd.error());
  }
  ExclusionJudge judge(exclusions, *cwd);
  return path_is_excluded(path, judge);
}

auto discover_files(const std::vector<std::filesystem::path>& paths, const Exclusions& exclusions)
    -> Result<std::vector<FoundFile>> {
  std::optional<ExclusionJudge> judge;
  if (exclusions.any_patterns() || exclusions.force) {
    auto cwd = current_directory_for_exclusions();
    if (!cwd) {
      return std::unexpected(cwd.error());
    }
    judge.emplace(exclusions, std::move(*cwd));
  }
  DeferredFailure deferred;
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
      if (exclusions.force) {
        auto excluded = path_is_excluded(path, *judge);
        if (!excluded) {
          return std::unexpected(excluded.error());
        }
        if (*excluded) {
          continue;
        }
      }
      if (auto ok = add_file(map, path, true); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (S_ISDIR(info.st_mode)) {
      if (auto ok = judge && exclusions.any_patterns() ? walk_root(map, path, *judge, deferred)
                                                       : walk_root(map, path);
          !ok) {
        return std::unexpected(ok.error());
      }
    } else {
      return fail("Path is not a file or directory: " + path.string());
    }
  }
  if (deferred.error) {
    return std::unexpected(*deferred.error);
  }
  std::vector<FoundFile> files;
  files.reserve(map.size());
  while (!map.empty()) {
    auto node = map.extract(map.begin());
    files.push_back({std::move(node.mapped().displayed), std::move(node.key())});
  }
  return files;
}

auto expand_paths(const std::vector<std::filesystem::path>& paths)
    -> Result<std::vector<std::filesystem::path>> {
  auto found = discover_files(paths);
  if (!found) {
    return std::unexpected(found.error());
  }
  std::vector<std::filesystem::path> files;
  files.reserve(found->size());
  for (FoundFile& file : *found) {
    files.push_back(std::move(file.path));
  }
  return files;
}

}  // namespace zorvik
