#include "support/output.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zorvik {
namespace {

// Ignores SIGPIPE for its lifetime and restores the previous disposition afterwards, so the
// library leaves the process's signal state as it found it. An ignored SIGPIPE is discarded
// when raised, so nothing is left pending when the old handler comes back.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    installed_ = sigaction(SIGPIPE, &ignore, &previous_) == 0;
  }
  ~IgnoreSigpipe() {
    if (installed_) {
      sigaction(SIGPIPE, &previous_, nullptr);
    }
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  auto operator=(const IgnoreSigpipe&) -> IgnoreSigpipe& = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

auto write_failure(int error) -> Result<WriteOutcome> {
  return fail(std::string("Failed to write output: ") + std::strerror(error));
}

}  // namespace

auto write_all(int fd, std::string_view bytes) -> Result<WriteOutcome> {
  const IgnoreSigpipe guard;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    // A write that takes nothing from a non-empty buffer would loop for ever; no device we
    // write to does that, so treat it as the I/O error it would be.
    const int error = written == 0 ? EIO : errno;
    if (error == EINTR) {
      continue;
    }
    if (error == EPIPE) {
      return WriteOutcome::reader_closed;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // Standard output may have been left non-blocking by whoever set up the pipe; wait
      // until it can take more instead of failing a run whose output is simply slow to drain.
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        return write_failure(errno);
      }
      continue;
    }
    return write_failure(error);
  }
  return WriteOutcome::written;
}

auto write_stdout(std::string_view bytes) -> Result<WriteOutcome> {
  return write_all(STDOUT_FILENO, bytes);
}

}  // namespace zorvik
