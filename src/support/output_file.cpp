#include "support/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/utf8.h"

namespace zorvik {

auto OutputFile::failure(int error) const -> RunError {
  return RunError("Failed to write " + to_valid_utf8(shown_.native()) + ": " +
                  std::strerror(error));
}

auto OutputFile::write_failure(const RunError& error) const -> RunError {
  constexpr std::string_view kPrefix = "Failed to write output: ";
  std::string_view why = error.message;
  if (why.starts_with(kPrefix)) {
    why.remove_prefix(kPrefix.size());
  }
  return RunError("Failed to write " + to_valid_utf8(shown_.native()) + ": " + std::string(why));
}

auto OutputFile::create(const std::filesystem::path& named_path) -> Result<OutputFile> {
  OutputFile named(named_path, {}, -1);
  struct stat existing {};
  const bool exists = ::stat(named_path.c_str(), &existing) == 0;
  if ((exists && S_ISDIR(existing.st_mode)) || !named_path.has_filename()) {
    return std::unexpected(named.failure(EISDIR));
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device, a pipe or a socket (/dev/stdout, a named pipe a CI step reads) is written
    // in place: renaming a file over it would replace it.
    const int fd = ::open(named_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      return std::unexpected(named.failure(errno));
    }
    return OutputFile(named_path, {}, fd);
  }
  // A link to a report file keeps linking to it: the file it names is the one replaced.
  std::filesystem::path path = named_path;
  std::error_code ec;
  if (exists && std::filesystem::is_symlink(named_path, ec)) {
    const std::filesystem::path target = std::filesystem::canonical(named_path, ec);
    if (!ec) {
      path = target;
    }
  }
  // Hidden and marked as unfinished, in the destination's directory so that the rename
  // cannot cross file systems.
  const std::filesystem::path temporary =
      path.parent_path() / ("." + path.filename().native() + ".zorvik-XXXXXX");
  std::vector<char> name(temporary.native().begin(), temporary.native().end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    return std::unexpected(named.failure(errno));
  }
  // The report gets the permissions a plain new file would get, or those of the file it
  // replaces, not the owner-only ones of a temporary file.
  mode_t mode = 0;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  (void)::fchmod(fd, mode);
  OutputFile file(path, std::filesystem::path(std::string(name.data())), fd);
  file.shown_ = named_path;
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      shown_(std::move(other.shown_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_) {
  other.temporary_.clear();
  other.fd_ = -1;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
  }
}

auto OutputFile::commit() -> Result<void> {
  // A full disk or a failing device may only show at close; either way the report is
  // incomplete and must not replace the destination.
  int error = 0;
  if (!temporary_.empty() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    error = errno;
  }
  if (::close(fd_) != 0 && error == 0) {
    error = errno;
  }
  fd_ = -1;
  if (error == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    return std::unexpected(failure(error));
  }
  temporary_.clear();
  return {};
}

}  // namespace zorvik
