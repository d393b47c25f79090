#include "support/long_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// As the kernel does, a chain of more links than this is taken for a loop.
constexpr int kMaxLinks = 40;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  auto operator=(const Descriptor&) -> Descriptor& = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  auto operator=(Descriptor&& other) noexcept -> Descriptor& {
    reset(other.release());
    return *this;
  }
  ~Descriptor() { reset(-1); }
  void reset(int fd) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }
  [[nodiscard]] auto get() const -> int { return fd_; }
  auto release() -> int { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Splits at "/" (empty components dropped).
void push_components(std::string_view text, std::deque<std::string>& out, bool at_front) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) {
      j = text.size();
    }
    if (j > i) {
      parts.emplace_back(text.substr(i, j - i));
    }
    i = j + 1;
  }
  if (at_front) {
    out.insert(out.begin(), parts.begin(), parts.end());
  } else {
    out.insert(out.end(), parts.begin(), parts.end());
  }
}

// Directories opened on the way to long paths, each a prefix of the next (at a "/"), kept
// open between calls. A walk meets long paths in order, each sharing all but its last few
// components with the one before, so the next one is reached from the deepest of these that
// it lies below: a few calls instead of one per component from the root, which made a deep
// tree cost the square of its depth. Each anchor lies at most `kChunkBytes` of path below the
// previous one, so a path needs few descriptors, and a path that is no longer
// below an anchor drops it. (A directory renamed while the run holds it is still reached
// under its old name: the run would have read it moments earlier anyway.)
class Anchors {
 public:
  // Opens the directory `parent` (an absolute path, or relative to the working directory,
  // without empty or "." components) and returns its descriptor, or -1 with errno set.
  auto open(std::string_view parent) -> int {
    const int fd = open_from_anchors(parent);
    if (fd >= 0 || anchors_.empty()) {
      return fd;
    }
    // A kept directory may have been removed since: the path is tried once more from the
    // root before its failure counts.
    anchors_.clear();
    return open_from_anchors(parent);
  }

 private:
  auto open_from_anchors(std::string_view parent) -> int {
    const bool absolute = parent.starts_with('/');
    if (!absolute) {
      // Relative anchors hold for the working directory they were opened from.
      struct stat cwd {};
      if (::stat(".", &cwd) != 0) {
        return -1;
      }
      if (cwd.st_dev != cwd_device_ || cwd.st_ino != cwd_inode_) {
        cwd_device_ = cwd.st_dev;
        cwd_inode_ = cwd.st_ino;
        if (!anchors_.empty() && !anchors_.front().path.starts_with('/')) {
          anchors_.clear();
        }
      }
    }
    while (!anchors_.empty() && !is_below(parent, anchors_.back().path)) {
      anchors_.pop_back();
    }
    int current = anchors_.empty() ? -1 : anchors_.back().fd.get();
    std::size_t done = anchors_.empty() ? (absolute ? 1 : 0) : anchors_.back().path.size() + 1;
    Descriptor start;
    if (current < 0) {
      start.reset(::open(absolute ? "/" : ".", kDirectoryFlags));
      if (start.get() < 0) {
        return -1;
      }
      current = start.get();
    }
    while (done < parent.size()) {
      // The longest run of whole components that fits in one call.
      std::size_t end = parent.size();
      if (end - done > kChunkBytes) {
        end = parent.rfind('/', done + kChunkBytes);
        if (end == std::string_view::npos || end <= done) {
          end = parent.find('/', done);  // one component longer than a chunk: the call fails
          if (end == std::string_view::npos) {
            end = parent.size();
          }
        }
      }
      const std::string chunk(parent.substr(done, end - done));
      const int next = ::openat(current, chunk.c_str(), kDirectoryFlags);
      if (next < 0) {
        return -1;
      }
      if (anchors_.size() < kMaxAnchors) {
        anchors_.push_back({std::string(parent.substr(0, end)), Descriptor(next)});
        current = next;
      } else {
        start.reset(next);
        current = next;
      }
      done = end + 1;
    }
    return ::fcntl(current, F_DUPFD_CLOEXEC, 0);
  }

  static auto is_below(std::string_view path, std::string_view anchor) -> bool {
    return path.starts_with(anchor) && (path.size() == anchor.size() || path[anchor.size()] == '/');
  }

  struct Anchor {
    std::string path;
    Descriptor fd;
  };
  // Each call walks at most this much of a path in the kernel; small enough that a path of
  // one-letter names costs a few hundred steps, and paths of 64 KiB still fit the anchors.
  static constexpr std::size_t kChunkBytes = 512;
  static constexpr std::size_t kMaxAnchors = 128;
  std::vector<Anchor> anchors_;
  dev_t cwd_device_ = 0;
  ino_t cwd_inode_ = 0;
};

// Opens the directory that holds the last component of `path`; `last` receives that
// component. Returns a descriptor or -1 with errno set. Walks hand over clean paths, which
// are taken as they are: splitting a path deeper than PATH_MAX into a list of components on
// every call would cost as much as the walk of the root did.
auto open_parent(std::string_view path, std::string& last) -> int {
  const bool clean = !path.starts_with("./") && path.find("//") == std::string_view::npos &&
                     path.find("/./") == std::string_view::npos && !path.ends_with("/.") &&
                     !path.ends_with('/') && path != ".";
  std::string normalised;
  if (!clean) {
    std::deque<std::string> parts;
    push_components(path, parts, false);
    const std::size_t root = path.starts_with('/') ? 1 : 0;
    normalised.assign(root, '/');
    for (const std::string& part : parts) {
      if (part == ".") {
        continue;
      }
      if (normalised.size() > root) {
        normalised.push_back('/');
      }
      normalised.append(part);
    }
    path = normalised;
  }
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path == "/") {
    errno = EINVAL;
    return -1;
  }
  last = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::string_view parent;
  if (slash == 0) {
    parent = "/";
  } else if (slash != std::string_view::npos) {
    parent = path.substr(0, slash);
  }
  static Anchors anchors;
  return anchors.open(parent);
}

}  // namespace

auto open_long(const std::filesystem::path& path, int flags) -> int {
  return open_long(path.c_str(), flags);
}

auto open_long(const char* path, int flags) -> int {
  const int fd = ::open(path, flags);
  if (fd >= 0 || errno != ENAMETOOLONG) {
    return fd;
  }
  std::string last;
  const Descriptor dir(open_parent(path, last));
  if (dir.get() < 0) {
    return -1;
  }
  return ::openat(dir.get(), last.c_str(), flags);
}

auto stat_long(const std::filesystem::path& path, struct stat& info, bool follow_links) -> int {
  return stat_long(path.c_str(), info, follow_links);
}

auto stat_long(const char* path, struct stat& info, bool follow_links) -> int {
  if ((follow_links ? ::stat(path, &info) : ::lstat(path, &info)) == 0) {
    return 0;
  }
  if (errno != ENAMETOOLONG) {
    return -1;
  }
  std::string last;
  const Descriptor dir(open_parent(path, last));
  if (dir.get() < 0) {
    return -1;
  }
  return ::fstatat(dir.get(), last.c_str(), &info, follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
}

auto canonical_long(const std::filesystem::path& path)
    -> std::expected<std::string, std::error_code> {
  const auto failure = [] {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  };
  if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
    std::string out(resolved);
    std::free(resolved);
    return out;
  }
  if (errno != ENAMETOOLONG) {
    return failure();
  }
  // Resolve by hand: `resolved` is the real path of the directory open as `dir` ("" for the
  // root), and the components still to go wait in `pending`, links spliced in as met.
  std::deque<std::string> pending;
  std::string resolved;
  Descriptor dir;
  if (path.native().starts_with('/')) {
    dir.reset(::open("/", kDirectoryFlags));
  } else {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
      return failure();
    }
    resolved = cwd;
    std::free(cwd);
    if (resolved == "/") {
      resolved.clear();
    }
    dir.reset(::open(".", kDirectoryFlags));
  }
  if (dir.get() < 0) {
    return failure();
  }
  push_components(path.native(), pending, false);
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      resolved.resize(resolved.empty() ? 0 : resolved.rfind('/'));
      const int up = ::openat(dir.get(), "..", kDirectoryFlags);
      if (up < 0) {
        return failure();
      }
      dir.reset(up);
      continue;
    }
    struct stat info {};
    if (::fstatat(dir.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return failure();
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) {
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
      }
      std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
      ssize_t length = ::readlinkat(dir.get(), part.c_str(), target.data(), target.size());
      // A link may have been changed in between: grow until the whole target fits.
      while (length >= 0 && static_cast<std::size_t>(length) >= target.size()) {
        target.resize(target.size() * 2 + PATH_MAX);
        length = ::readlinkat(dir.get(), part.c_str(), target.data(), target.size());
      }
      if (length < 0) {
        return failure();
      }
      target.resize(static_cast<std::size_t>(length));
      if (target.starts_with('/')) {
        resolved.clear();
        dir.reset(::open("/", kDirectoryFlags));
        if (dir.get() < 0) {
          return failure();
        }
      }
      push_components(target, pending, true);
      continue;
    }
    resolved += '/';
    resolved += part;
    if (!pending.empty()) {
      const int next = ::openat(dir.get(), part.c_str(), kDirectoryFlags);
      if (next < 0) {
        return failure();
      }
      dir.reset(next);
    }
  }
  return resolved.empty() ? std::string("/") : resolved;
}

}  // namespace zorvik
