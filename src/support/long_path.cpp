#include "support/long_path.h"

#include <fcntl.h>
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

// Opens the directory that holds the last component of `path`, one component at a time;
// `last` receives that component. Returns a descriptor or -1 with errno set.
auto open_parent(const std::string& path, std::string& last) -> int {
  std::deque<std::string> parts;
  push_components(path, parts, false);
  if (parts.empty()) {
    errno = EINVAL;
    return -1;
  }
  last = std::move(parts.back());
  parts.pop_back();
  Descriptor dir(::open(path.starts_with('/') ? "/" : ".", kDirectoryFlags));
  if (dir.get() < 0) {
    return -1;
  }
  for (const std::string& part : parts) {
    const int next = ::openat(dir.get(), part.c_str(), kDirectoryFlags);
    if (next < 0) {
      return -1;
    }
    dir.reset(next);
  }
  return dir.release();
}

}  // namespace

auto open_long(const std::filesystem::path& path, int flags) -> int {
  const int fd = ::open(path.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG) {
    return fd;
  }
  std::string last;
  const Descriptor dir(open_parent(path.native(), last));
  if (dir.get() < 0) {
    return -1;
  }
  return ::openat(dir.get(), last.c_str(), flags);
}

auto stat_long(const std::filesystem::path& path, struct stat& info, bool follow_links) -> int {
  if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0) {
    return 0;
  }
  if (errno != ENAMETOOLONG) {
    return -1;
  }
  std::string last;
  const Descriptor dir(open_parent(path.native(), last));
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
