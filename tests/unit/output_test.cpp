#include "support/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zorvik {
namespace {

// Both ends of a pipe, closed on scope exit.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    if (write_end >= 0) {
      ::close(write_end);
    }
  }
  Pipe(const Pipe&) = delete;
  auto operator=(const Pipe&) -> Pipe& = delete;
  void close_read() {
    if (read_end >= 0) {
      ::close(read_end);
      read_end = -1;
    }
  }
};

auto sigpipe_handler() -> void (*)(int) {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  return current.sa_handler;
}

TEST(WriteAll, WritesEveryByte) {
  Pipe pipe;
  const std::string text = "line one\nline two\n";
  auto outcome = write_all(pipe.write_end, text);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, WriteOutcome::written);
  std::string read_back(text.size(), '\0');
  ASSERT_EQ(::read(pipe.read_end, read_back.data(), read_back.size()),
            static_cast<ssize_t>(text.size()));
  EXPECT_EQ(read_back, text);
}

TEST(WriteAll, ClosedReaderEndsQuietlyAndRestoresSigpipe) {
  // With the default disposition a broken pipe would kill the test process, so this also
  // shows that SIGPIPE is ignored while writing; afterwards the default is back.
  ASSERT_EQ(sigpipe_handler(), SIG_DFL);
  Pipe pipe;
  pipe.close_read();
  auto outcome = write_all(pipe.write_end, std::string(1 << 20, 'x'));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(*outcome, WriteOutcome::reader_closed);
  EXPECT_EQ(sigpipe_handler(), SIG_DFL);
}

TEST(WriteAll, ReaderClosingMidwayEndsQuietly) {
  // More than a pipe buffer holds: the write blocks until the child has read a little and
  // gone, then the rest meets a broken pipe.
  Pipe pipe;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe.write_end);
    char head[16];
    (void)!::read(pipe.read_end, head, sizeof head);
    ::_exit(0);
  }
  pipe.close_read();
  auto outcome = write_all(pipe.write_end, std::string(4 << 20, 'x'));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(*outcome, WriteOutcome::reader_closed);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(WriteAll, OtherFailuresCarryTheSystemMessage) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  auto outcome = write_all(full, "text");
  ::close(full);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "Failed to write output: No space left on device");

  Pipe pipe;
  const int closed = pipe.write_end;
  ::close(closed);
  pipe.write_end = -1;
  auto bad = write_all(closed, "text");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "Failed to write output: Bad file descriptor");
}

TEST(WriteAll, NonBlockingOutputWaitsInsteadOfFailing) {
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.write_end, F_SETFL, O_NONBLOCK), 0);
  const std::size_t size = 1 << 20;  // far more than the pipe holds at once
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe.write_end);
    std::size_t total = 0;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(pipe.read_end, buffer, sizeof buffer)) > 0) {
      total += static_cast<std::size_t>(got);
    }
    ::_exit(total == size ? 0 : 1);
  }
  pipe.close_read();
  auto outcome = write_all(pipe.write_end, std::string(size, 'x'));
  ::close(pipe.write_end);
  pipe.write_end = -1;
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(*outcome, WriteOutcome::written);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace zorvik
