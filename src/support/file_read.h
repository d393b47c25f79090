// Reading a whole file or stream: the one loop every text of a run goes through (checked
// sources, configuration, ignore files, git's configuration, standard input). Failures come
// back as a kind and an error number, so each caller words them in its own terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zorvik {

/// Why a whole-file read failed; each caller words it.
struct FileReadFailure {
  enum Kind : std::uint8_t {
    system,       // `error` is the operating system's error number
    not_regular,  // a device or FIFO where only regular files are read
    too_large,    // more than the limit; `size` is how much was seen
  };
  Kind kind = system;
  int error = 0;
  std::uint64_t size = 0;
};

struct FileReadLimits {
  std::uint64_t max_size = std::uint64_t{1} << 40;
  /// Refuse directories, devices and FIFOs before reading, and do not wait for a FIFO's
  /// writer when opening.
  bool regular_only = false;
  /// With false, a symbolic link is not opened (the open fails with ELOOP).
  bool follow_links = true;
  /// Room kept after the bytes read, so that a reader padding the text needs no copy.
  std::size_t spare = 0;
};

/// What a read produced: the first `length` bytes of `buffer`, which has room for at least
/// `spare` more.
struct FileBytes {
  std::string buffer;
  std::size_t length = 0;
};

/// The whole content of the file at `path`, read with one open, one fstat and as few reads
/// as the kernel allows. `buffer` lends its memory to the read (its content is discarded):
/// a run that hands each file's buffer to the next reads into pages it has already touched.
auto read_file_bytes(const std::filesystem::path& path, const FileReadLimits& limits,
                     std::string buffer = {}) -> std::expected<FileBytes, FileReadFailure>;

/// The same for `name` in the directory open as `dir_fd` (or AT_FDCWD).
auto read_file_bytes_at(int dir_fd, const char* name, const FileReadLimits& limits)
    -> std::expected<FileBytes, FileReadFailure>;

/// Everything left to read from the open descriptor `fd` (standard input), waiting for the
/// writer when whoever set up the pipe left it non-blocking.
auto read_stream_bytes(int fd, const FileReadLimits& limits)
    -> std::expected<FileBytes, FileReadFailure>;

/// The outcome of reading a file that may be missing.
struct OptionalFileText {
  bool present = false;
  std::string text;
  int error = 0;  // errno of a failed read of a file that exists
};

/// Reads a regular file whole. A missing path, or one that is not a regular file, is absent
/// (never opened for reading, so a FIFO cannot block). With `follow_links` false a symbolic
/// link is absent too.
auto read_optional_file(const std::filesystem::path& path, bool follow_links) -> OptionalFileText;

/// The same for `name` in the directory open as `dir_fd` (symbolic links are not followed).
auto read_optional_file_at(int dir_fd, const char* name) -> OptionalFileText;

}  // namespace zorvik
