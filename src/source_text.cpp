#include "source_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/long_path.h"

namespace zorvik {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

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

auto read_failure(const std::filesystem::path& path, std::string_view reason)
    -> std::unexpected<RunError> {
  std::string message = "Failed to read ";
  message += path.string();
  message += ": ";
  message += reason;
  return fail(std::move(message));
}

}  // namespace

auto read_whole_file(const std::filesystem::path& path, const FileReadLimits& limits)
    -> std::expected<syntax::PaddedText, FileReadFailure> {
  const auto system_failure = [](int error) {
    return std::unexpected(FileReadFailure{FileReadFailure::system, error, 0});
  };
  const auto too_large = [](std::uint64_t size) {
    return std::unexpected(FileReadFailure{FileReadFailure::too_large, 0, size});
  };
  const int flags = O_RDONLY | O_CLOEXEC | (limits.regular_only ? O_NONBLOCK | O_NOCTTY : 0);
  const FileDescriptor fd(open_long(path, flags));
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
  // and a file may grow while it is read. The padding is reserved up front, so padding the
  // text costs no second copy.
  const std::size_t limit = limits.max_size;
  std::string text;
  const std::size_t first = regular && expected_size > 0 ? expected_size + 1 : std::size_t{1} << 16;
  text.reserve(first + syntax::PaddedText::kPadding);
  text.resize(first);
  std::size_t length = 0;
  while (true) {
    if (length == text.size()) {
      if (length > limit) {
        return too_large(length);
      }
      text.resize(std::min<std::size_t>(text.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return system_failure(errno);
    }
    if (got == 0) {
      break;
    }
    length += static_cast<std::size_t>(got);
  }
  return syntax::PaddedText(std::move(text), length);
}

auto read_source_file(const std::filesystem::path& path) -> Result<syntax::PaddedText> {
  auto text = read_whole_file(path, {});
  if (!text) {
    const FileReadFailure& failure = text.error();
    if (failure.kind == FileReadFailure::too_large) {
      return read_failure(path, "file too large (" + std::to_string(failure.size) +
                                    " bytes; offsets are 32-bit, so at most " +
                                    std::to_string(max_source_length) + " bytes are supported)");
    }
    return read_failure(path, std::strerror(failure.error));
  }
  if (const auto bad = find_invalid_utf8(text->text())) {
    return read_failure(path, "invalid UTF-8 at byte offset " + std::to_string(*bad));
  }
  return std::move(*text);
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto size = static_cast<std::uint32_t>(text.size());
  line_starts_.reserve(size / 32 + 1);
  line_starts_.push_back(0);
  starts_with_bom_ = text.starts_with(byte_order_mark);
  if (size == 0) {
    return;  // memchr must not see the null data of an empty view
  }
  if (std::memchr(bytes, '\r', size) == nullptr) {
    // The common case: every line ends with "\n" alone, which memchr finds many bytes at a
    // time, where a byte-by-byte scan costs several instructions per byte of every file with
    // a finding.
    const unsigned char* at = bytes;
    const unsigned char* const stop = bytes + size;
    while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(stop - at))) {
      at = static_cast<const unsigned char*>(found) + 1;
      line_starts_.push_back(static_cast<std::uint32_t>(at - bytes));
    }
  } else {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (bytes[i] == '\n') {
        line_starts_.push_back(i + 1);
      } else if (bytes[i] == '\r') {
        if (i + 1 < size && bytes[i + 1] == '\n') {
          ++i;
        }
        line_starts_.push_back(i + 1);
      }
    }
  }
  // A plain OR over the bytes, which the compiler turns into wide vector operations.
  unsigned char seen = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    seen |= bytes[i];
  }
  ascii_ = (seen & 0x80U) == 0;
}

auto LineIndex::row(std::uint32_t offset) const -> std::uint32_t {
  // The last line whose start is not after the offset; line 1 starts at 0, so one exists.
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<std::uint32_t>(after - line_starts_.begin());
}

auto LineIndex::position(std::uint32_t offset) const -> SourceLocation {
  offset = std::min(offset, static_cast<std::uint32_t>(text_.size()));
  const std::uint32_t row = this->row(offset);
  const std::uint32_t start = line_starts_[row - 1];
  std::uint32_t column = 1;
  if (ascii_) {
    column += offset - start;
    return {row, column};
  }
  // Many findings on one long row arrive in column order: counting on from the previous
  // position keeps the row from being counted again for each of them.
  std::uint32_t from = start;
  std::uint32_t counted = 0;
  if (cache_.row == row && cache_.offset <= offset) {
    from = cache_.offset;
    counted = cache_.scalars;
  }
  counted += static_cast<std::uint32_t>(count_utf8_characters(text_.substr(from, offset - from)));
  cache_ = {row, offset, counted};
  column += counted;
  if (row == 1 && starts_with_bom_ && column > 1) {
    --column;
  }
  return {row, column};
}

auto LineIndex::source_line(std::uint32_t row) const -> std::string_view {
  const std::uint32_t start = line_starts_[row - 1];
  std::uint32_t end = static_cast<std::uint32_t>(text_.size());
  if (row < line_starts_.size()) {
    end = line_starts_[row];
    // Drop the terminator: "\n" (possibly after "\r") or a lone "\r".
    if (text_[end - 1] == '\n') {
      --end;
    }
    if (end > start && text_[end - 1] == '\r') {
      --end;
    }
  }
  std::string_view line = text_.substr(start, end - start);
  if (row == 1 && starts_with_bom_) {
    line.remove_prefix(byte_order_mark.size());
  }
  return line;
}

}  // namespace zorvik
