#include "support/file_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/long_path.h"

namespace zorvik {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  auto operator=(const FileDescriptor&) -> FileDescriptor& = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] auto get() const -> int { return fd_; }

 private:
  int fd_;
};

auto system_failure(int error) -> std::unexpected<FileReadFailure> {
  return std::unexpected(FileReadFailure{FileReadFailure::system, error, 0});
}

auto too_large(std::uint64_t size) -> std::unexpected<FileReadFailure> {
  return std::unexpected(FileReadFailure{FileReadFailure::too_large, 0, size});
}

// Grows `text` to `size` bytes without writing the new ones: read() fills them, and zeroing a
// buffer only to overwrite it at once costs as much as a pass of the tokenizer's fast paths.
void grow_uninitialised(std::string& text, std::size_t size) {
  text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// Reads `fd` to its end. `first` sizes the first buffer; it doubles from there.
auto read_to_end(int fd, const FileReadLimits& limits, std::string buffer, std::size_t first)
    -> std::expected<FileBytes, FileReadFailure> {
  const std::size_t limit = std::min<std::uint64_t>(limits.max_size, SIZE_MAX / 4);
  std::string text = std::move(buffer);
  text.clear();
  first = std::min(first, limit + 1);
  text.reserve(first + limits.spare);
  grow_uninitialised(text, first);
  std::size_t length = 0;
  while (true) {
    if (length == text.size()) {
      if (length > limit) {
        return too_large(length);
      }
      grow_uninitialised(text, std::min<std::size_t>(text.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(fd, text.data() + length, text.size() - length);
    if (got > 0) {
      length += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) {
      break;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        return system_failure(errno);
      }
      continue;
    }
    return system_failure(errno);
  }
  return FileBytes{std::move(text), length};
}

auto read_open_file(const FileDescriptor& fd, const FileReadLimits& limits, std::string buffer)
    -> std::expected<FileBytes, FileReadFailure> {
  if (fd.get() < 0) {
    return system_failure(errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return system_failure(errno);
  }
  const bool regular = S_ISREG(status.st_mode);
  if (limits.regular_only && !regular) {
    if (S_ISDIR(status.st_mode)) {
      return system_failure(EISDIR);
    }
    return std::unexpected(FileReadFailure{FileReadFailure::not_regular, 0, 0});
  }
  const auto expected_size = static_cast<std::uint64_t>(status.st_size);
  if (regular && expected_size > limits.max_size) {
    return too_large(expected_size);
  }
  // Everything is read until the end of the file. The size fstat gives only sizes the first
  // buffer (one byte over, so a regular file normally takes one read plus the one that sees
  // its end): files in /proc and on some FUSE file systems report 0 bytes but have content,
  // and a file may grow while it is read.
  const std::size_t first = regular && expected_size > 0 ? expected_size + 1 : std::size_t{1} << 16;
  return read_to_end(fd.get(), limits, std::move(buffer), first);
}

auto open_flags(const FileReadLimits& limits) -> int {
  return O_RDONLY | O_CLOEXEC | (limits.regular_only ? O_NONBLOCK | O_NOCTTY : 0) |
         (limits.follow_links ? 0 : O_NOFOLLOW);
}

auto optional_text(std::expected<FileBytes, FileReadFailure> read, bool follow_links)
    -> OptionalFileText {
  OptionalFileText result;
  if (read) {
    read->buffer.resize(read->length);
    result.present = true;
    result.text = std::move(read->buffer);
    return result;
  }
  const FileReadFailure& failure = read.error();
  if (failure.kind == FileReadFailure::system) {
    const int error = failure.error;
    // Missing, a link not to be followed, a FIFO without a writer, or a directory.
    const bool absent = error == ENOENT || error == ENOTDIR || (!follow_links && error == ELOOP) ||
                        error == ENXIO || error == EISDIR;
    if (!absent) {
      result.present = true;
      result.error = error;
    }
  } else if (failure.kind == FileReadFailure::too_large) {
    result.present = true;
    result.error = EFBIG;
  }
  return result;
}

}  // namespace

auto read_file_bytes(const std::filesystem::path& path, const FileReadLimits& limits,
                     std::string buffer) -> std::expected<FileBytes, FileReadFailure> {
  const FileDescriptor fd(open_long(path, open_flags(limits)));
  return read_open_file(fd, limits, std::move(buffer));
}

auto read_file_bytes_at(int dir_fd, const char* name, const FileReadLimits& limits)
    -> std::expected<FileBytes, FileReadFailure> {
  // Directories above a deep walk root may lie beyond PATH_MAX themselves.
  const FileDescriptor fd(dir_fd == AT_FDCWD ? open_long(name, open_flags(limits))
                                             : ::openat(dir_fd, name, open_flags(limits)));
  return read_open_file(fd, limits, {});
}

auto read_stream_bytes(int fd, const FileReadLimits& limits)
    -> std::expected<FileBytes, FileReadFailure> {
  return read_to_end(fd, limits, {}, std::size_t{1} << 16);
}

auto read_optional_file(const std::filesystem::path& path, bool follow_links) -> OptionalFileText {
  return optional_text(read_file_bytes_at(AT_FDCWD, path.c_str(),
                                          {.regular_only = true, .follow_links = follow_links}),
                       follow_links);
}

auto read_optional_file_at(int dir_fd, const char* name) -> OptionalFileText {
  return optional_text(
      read_file_bytes_at(dir_fd, name, {.regular_only = true, .follow_links = false}), false);
}

}  // namespace zorvik
