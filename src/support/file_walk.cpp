#include "support/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/ignore_files.h"
#include "support/long_path.h"

namespace zorvik {
namespace {

auto describe(int error) -> std::string {
  return std::error_code(error, std::generic_category()).message();
}

// Paths below are kept as strings in which the file-system root is the empty string, so that
// "the directory D joined with a name" is always D + "/" + name, and the path of an entry
// relative to D is what follows D's length plus one.
auto as_open_path(const std::string& canonical) -> const char* {
  return canonical.empty() ? "/" : canonical.c_str();
}

struct Repository {
  std::size_t root_length = 0;  // of the working tree's canonical path
  IgnoreList exclude;
  const IgnoreList* global = nullptr;
};

// The ignore files of one directory, linked to those of the directories above it. Directories
// without ignore files share their parent's scope.
struct Scope {
  std::shared_ptr<const Scope> parent;
  std::shared_ptr<const Repository> repository;  // the repository the directory belongs to
  std::size_t dir_length = 0;
  IgnoreList ignore;          // ".ignore"
  IgnoreList gitignore;       // ".gitignore", read only inside a repository
  bool has_patterns = false;  // here, above, or in the repository's exclude files
};

// One directory listing at a time: names live in one buffer that is reused.
struct Listing {
  struct Item {
    std::size_t offset;
    std::size_t length;
    EntryType type;
  };
  std::string names;
  std::vector<Item> items;
  bool has_ignore = false;
  bool has_gitignore = false;
  bool has_git = false;
  bool has_jj = false;
  EntryType git_type = EntryType::other;

  void clear() {
    names.clear();
    items.clear();
    has_ignore = has_gitignore = has_git = has_jj = false;
    git_type = EntryType::other;
  }
  [[nodiscard]] auto name(const Item& item) const -> std::string_view {
    return std::string_view(names).substr(item.offset, item.length);
  }
};

auto type_from_mode(mode_t mode) -> EntryType {
  if (S_ISREG(mode)) {
    return EntryType::regular_file;
  }
  if (S_ISDIR(mode)) {
    return EntryType::directory;
  }
  if (S_ISLNK(mode)) {
    return EntryType::symlink;
  }
  return EntryType::other;
}

auto type_from_dirent(const dirent& entry, int dir_fd) -> EntryType {
  switch (entry.d_type) {
    case DT_REG:
      return EntryType::regular_file;
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::symlink;
    case DT_UNKNOWN: {
      // Some file systems leave the type out of the listing; only then is a stat needed.
      struct stat info {};
      if (::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryType::other;
      }
      return type_from_mode(info.st_mode);
    }
    default:
      return EntryType::other;
  }
}

// Opens a directory of the walk; every component of `canonical` is a real directory. A path
// longer than the system takes at once is reached through directories kept open from the
// paths before it (`open_long`), so depth has no limit and costs no more than breadth.
// Returns the descriptor or minus an errno value.
auto open_directory(const std::string& canonical) -> int {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
  const int fd = open_long(as_open_path(canonical), flags);
  return fd >= 0 ? fd : -errno;
}

// An open directory stream, closed when it goes out of scope.
class OpenDirectory {
 public:
  OpenDirectory() = default;
  OpenDirectory(const OpenDirectory&) = delete;
  auto operator=(const OpenDirectory&) -> OpenDirectory& = delete;
  ~OpenDirectory() {
    if (dir_ != nullptr) {
      ::closedir(dir_);
    }
  }

  // Opens `name` inside the directory `parent_fd` when that is open (>= 0), else the
  // directory at `canonical`. Returns 0 or an errno value.
  auto open(int parent_fd, std::string_view name, const std::string& canonical) -> int {
    int fd = -1;
    if (parent_fd >= 0) {
      const std::string entry(name);
      fd = ::openat(parent_fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      fd = fd >= 0 ? fd : -errno;
    } else {
      fd = open_directory(canonical);
    }
    if (fd < 0) {
      return -fd;
    }
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    return 0;
  }

  [[nodiscard]] auto fd() const -> int { return ::dirfd(dir_); }

  // Reads all entries. Returns 0 or an errno value.
  auto read(Listing& listing) -> int {
    listing.clear();
    const int fd = ::dirfd(dir_);
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        return errno;
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") {
        continue;
      }
      const EntryType type = type_from_dirent(*entry, fd);
      if (name == ".ignore") {
        listing.has_ignore = listing.has_ignore || type == EntryType::regular_file;
      } else if (name == ".gitignore") {
        listing.has_gitignore = listing.has_gitignore || type == EntryType::regular_file;
      } else if (name == ".git") {
        listing.has_git = true;
        listing.git_type = type;
      } else if (name == ".jj") {
        listing.has_jj = true;
      }
      listing.items.push_back({listing.names.size(), name.size(), type});
      listing.names.append(name);
    }
  }

 private:
  DIR* dir_ = nullptr;
};

auto entry_exists(const std::string& path) -> bool {
  struct stat info {};
  return stat_long(path.c_str(), info, false) == 0;
}

class Walker {
 public:
  Walker(const std::filesystem::path& root, const WalkOptions& options)
      : root_(root.native()), options_(options) {}

  auto run() -> Result<void> {
    auto resolved = canonical_long(root_);
    if (!resolved) {
      return fail("Failed to resolve " + root_ + ": " + resolved.error().message());
    }
    canonical_root_ = std::move(*resolved);
    if (canonical_root_ == "/") {
      canonical_root_.clear();
    }
    auto scope = scope_above_root();
    if (!scope) {
      return std::unexpected(scope.error());
    }
    pending_.push_back({std::string(), std::move(*scope), nullptr});
    while (!pending_.empty()) {
      Pending next = std::move(pending_.back());
      pending_.pop_back();
      if (auto ok = walk_one(std::move(next)); !ok) {
        return ok;
      }
    }
    return {};
  }

 private:
  // A listed directory kept open while subdirectories of it wait to be walked, so that each
  // is opened by its name alone: opening every directory by its whole path would cost the
  // kernel the square of the depth, and beyond PATH_MAX far more.
  struct Handle {
    explicit Handle(int fd_in, std::size_t& count) : fd(fd_in), live(count) { ++live; }
    Handle(const Handle&) = delete;
    auto operator=(const Handle&) -> Handle& = delete;
    ~Handle() {
      ::close(fd);
      --live;
    }
    int fd;
    std::size_t& live;
  };
  // Open directories held at once at most; past that, directories are opened by path. A walk
  // holds one per level that still has subdirectories waiting, which is few in real trees.
  static constexpr std::size_t kMaxHandles = 256;

  struct Pending {
    std::string relative;  // below the root; empty for the root itself
    std::shared_ptr<const Scope> scope;
    std::shared_ptr<const Handle> parent;  // the directory holding it, when kept open
  };

  // Ignore files of the directories above the root, from the file-system root down.
  auto scope_above_root() -> Result<std::shared_ptr<const Scope>> {
    std::vector<std::size_t> ancestors;  // lengths of the ancestors' canonical paths
    if (!canonical_root_.empty()) {
      for (std::size_t slash = canonical_root_.rfind('/');;
           slash = canonical_root_.rfind('/', slash - 1)) {
        ancestors.push_back(slash);
        if (slash == 0) {
          break;
        }
      }
    }
    // Nearest first; the repository is the nearest directory holding ".git" or ".jj", unless
    // the root holds one itself, which the walk of the root discovers.
    std::optional<std::size_t> repository_at;
    const bool root_is_repository =
        entry_exists(canonical_root_ + "/.git") || entry_exists(canonical_root_ + "/.jj");
    if (!root_is_repository) {
      for (const std::size_t length : ancestors) {
        const std::string dir = canonical_root_.substr(0, length);
        if (entry_exists(dir + "/.git") || entry_exists(dir + "/.jj")) {
          repository_at = length;
          break;
        }
      }
    }
    std::shared_ptr<const Scope> scope;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      const std::size_t length = *it;
      const std::string dir = canonical_root_.substr(0, length);
      auto next = std::make_shared<Scope>();
      next->parent = scope;
      next->dir_length = length;
      next->repository = scope ? scope->repository : nullptr;
      bool changed = false;
      if (repository_at && *repository_at == length) {
        auto repository = std::make_shared<Repository>();
        repository->root_length = length;
        struct stat info {};
        const std::string git = dir + "/.git";
        if (stat_long(git, info, false) == 0) {
          const auto exclude = repository_exclude_path(git, S_ISDIR(info.st_mode));
          if (!exclude.empty()) {
            repository->exclude = read_lenient(exclude.native());
          }
        }
        repository->global = global_excludes();
        next->repository = std::move(repository);
        changed = true;
      }
      auto ignore = read_strict(dir + "/.ignore");
      if (!ignore) {
        return std::unexpected(ignore.error());
      }
      next->ignore = std::move(*ignore);
      if (next->repository) {
        auto gitignore = read_strict(dir + "/.gitignore");
        if (!gitignore) {
          return std::unexpected(gitignore.error());
        }
        next->gitignore = std::move(*gitignore);
      }
      if (changed || !next->ignore.empty() || !next->gitignore.empty()) {
        next->has_patterns = has_patterns(*next);
        scope = std::move(next);
      }
    }
    return scope;
  }

  static auto has_patterns(const Scope& scope) -> bool {
    if (!scope.ignore.empty() || !scope.gitignore.empty()) {
      return true;
    }
    if (scope.parent && scope.parent->has_patterns) {
      return true;
    }
    const Repository* repository = scope.repository.get();
    return repository != nullptr &&
           (!repository->exclude.empty() ||
            (repository->global != nullptr && !repository->global->empty()));
  }

  // Reads the ignore file of a directory above the walked tree: problems are errors.
  static auto read_strict(const std::string& path) -> Result<IgnoreList> {
    const OptionalFileText file = read_optional_file(path, false);
    if (!file.present) {
      return IgnoreList{};
    }
    if (file.error != 0) {
      return fail("Failed to read ignore file " + path + ": " + describe(file.error));
    }
    IgnoreList list = IgnoreList::parse(file.text);
    if (!list.invalid_lines().empty()) {
      const InvalidIgnoreLine& bad = list.invalid_lines().front();
      return fail("Invalid pattern in ignore file " + path + " on line " +
                  std::to_string(bad.line) + ": " + bad.text);
    }
    return list;
  }

  // Ignore files inside the walked tree, the repository's exclude file and the global
  // excludes file: what cannot be read or compiled is left out.
  static auto lenient(const OptionalFileText& file) -> IgnoreList {
    if (!file.present || file.error != 0) {
      return {};
    }
    return IgnoreList::parse(file.text);
  }
  static auto read_lenient(const std::string& path) -> IgnoreList {
    return lenient(read_optional_file(path, true));
  }

  auto global_excludes() -> const IgnoreList* {
    if (!global_loaded_) {
      global_loaded_ = true;
      const std::filesystem::path path = global_excludes_path();
      if (!path.empty()) {
        global_ = read_lenient(path.native());
      }
    }
    return &global_;
  }

  // The scope of a directory inside the tree, given its listing.
  auto scope_of(const std::string& canonical, int dir_fd,
                const std::shared_ptr<const Scope>& parent) -> std::shared_ptr<const Scope> {
    const bool new_repository = listing_.has_git || listing_.has_jj;
    const bool in_repository = new_repository || (parent && parent->repository);
    if (!new_repository && !listing_.has_ignore && !(listing_.has_gitignore && in_repository)) {
      return parent;
    }
    auto scope = std::make_shared<Scope>();
    scope->parent = parent;
    scope->dir_length = canonical.size();
    scope->repository = parent ? parent->repository : nullptr;
    if (new_repository) {
      auto repository = std::make_shared<Repository>();
      repository->root_length = canonical.size();
      if (listing_.has_git && (listing_.git_type == EntryType::directory ||
                               listing_.git_type == EntryType::regular_file)) {
        const auto exclude =
            repository_exclude_path(canonical + "/.git", listing_.git_type == EntryType::directory);
        if (!exclude.empty()) {
          repository->exclude = read_lenient(exclude.native());
        }
      }
      repository->global = global_excludes();
      scope->repository = std::move(repository);
    }
    if (listing_.has_ignore) {
      scope->ignore = lenient(read_optional_file_at(dir_fd, ".ignore"));
    }
    if (listing_.has_gitignore && in_repository) {
      scope->gitignore = lenient(read_optional_file_at(dir_fd, ".gitignore"));
    }
    scope->has_patterns = has_patterns(*scope);
    return scope;
  }

  static auto is_ignored(const Scope& scope, std::string_view canonical, std::string_view name,
                         bool is_directory) -> bool {
    const Repository* repository = scope.repository.get();
    for (const Scope* s = &scope; s != nullptr; s = s->parent.get()) {
      const std::string_view relative = canonical.substr(s->dir_length + 1);
      IgnoreVerdict verdict = s->ignore.match(relative, name, is_directory);
      if (verdict == IgnoreVerdict::none && repository != nullptr &&
          s->repository.get() == repository) {
        verdict = s->gitignore.match(relative, name, is_directory);
      }
      if (verdict != IgnoreVerdict::none) {
        return verdict == IgnoreVerdict::ignored;
      }
    }
    if (repository == nullptr) {
      return false;
    }
    const std::string_view relative = canonical.substr(repository->root_length + 1);
    IgnoreVerdict verdict = repository->exclude.match(relative, name, is_directory);
    if (verdict == IgnoreVerdict::none && repository->global != nullptr) {
      verdict = repository->global->match(relative, name, is_directory);
    }
    return verdict == IgnoreVerdict::ignored;
  }

  auto walk_one(Pending dir) -> Result<void> {
    const bool is_root = dir.relative.empty();
    std::string display = root_;
    std::string canonical = canonical_root_;
    if (!is_root) {
      if (!display.ends_with('/')) {
        display += '/';
      }
      display += dir.relative;
      canonical += '/';
      canonical += dir.relative;
    }
    OpenDirectory handle;
    const std::size_t name_at = dir.relative.rfind('/');
    const std::string_view own_name = name_at == std::string::npos
                                          ? std::string_view(dir.relative)
                                          : std::string_view(dir.relative).substr(name_at + 1);
    int error = handle.open(dir.parent ? dir.parent->fd : -1, own_name, canonical);
    dir.parent.reset();
    if (error == 0) {
      // A directory seen before is reachable twice only through a bind mount, which can also
      // make a cycle: walking it once is enough.
      struct stat info {};
      if (::fstat(handle.fd(), &info) == 0 && !visited_.insert({info.st_dev, info.st_ino}).second) {
        return {};
      }
      error = handle.read(listing_);
    }
    if (error != 0) {
      // An entry that vanished or turned into something else since it was listed is gone.
      if (!is_root && (error == ENOENT || error == ENOTDIR || error == ELOOP)) {
        return {};
      }
      return fail("Failed to read directory " + display + ": " + describe(error));
    }
    const std::shared_ptr<const Scope> scope = scope_of(canonical, handle.fd(), dir.scope);
    std::shared_ptr<const Handle> self;
    const bool check_ignores = scope && scope->has_patterns;

    if (!display.ends_with('/')) {
      display += '/';
    }
    canonical += '/';
    const std::size_t display_base = display.size();
    const std::size_t canonical_base = canonical.size();
    const std::size_t relative_base = dir.relative.size() + (is_root ? 0 : 1);
    for (const Listing::Item& item : listing_.items) {
      const std::string_view name = listing_.name(item);
      display.resize(display_base);
      display += name;
      canonical.resize(canonical_base);
      canonical += name;
      const WalkEntry entry{display, canonical, std::string_view(display).substr(display_base),
                            item.type};
      if (options_.filter && !options_.filter(entry)) {
        continue;
      }
      if (check_ignores && is_ignored(*scope, canonical, name, item.type == EntryType::directory)) {
        continue;
      }
      if (options_.visit) {
        options_.visit(entry);
      }
      if (item.type == EntryType::directory) {
        std::string relative;
        relative.reserve(relative_base + name.size());
        relative = dir.relative;
        if (!is_root) {
          relative += '/';
        }
        relative += name;
        if (!self && live_handles_ < kMaxHandles) {
          const int kept = ::fcntl(handle.fd(), F_DUPFD_CLOEXEC, 0);
          if (kept >= 0) {
            self = std::make_shared<const Handle>(kept, live_handles_);
          }
        }
        pending_.push_back({std::move(relative), scope, self});
      }
    }
    return {};
  }

  std::string root_;
  std::string canonical_root_;
  const WalkOptions& options_;
  std::size_t live_handles_ = 0;  // declared before `pending_`, which holds handles
  std::vector<Pending> pending_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  Listing listing_;
  IgnoreList global_;
  bool global_loaded_ = false;
};

}  // namespace

auto walk_directory(const std::filesystem::path& root, const WalkOptions& options) -> Result<void> {
  Walker walker(root, options);
  return walker.run();
}

}  // namespace zorvik
