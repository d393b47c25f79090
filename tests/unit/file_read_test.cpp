/*
 * Tests read_file_bytes, read_stream_bytes and read_optional_file, which return either the bytes
 * read or a failure that carries its kind, a size or an errno value. The fixture makes a temporary
 * directory holding a ten-byte text file, a FIFO and a subdirectory, and TearDown removes it.
 */
#include "support/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class FileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zorvik-read-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
    std::ofstream(dir_ / "text") << "0123456789";
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "directory");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every caller words failures itself, so the kinds must come back apart.
TEST_F(FileReadTest, FailuresComeBackByKind) {
  // spare asks for at least 40 bytes of capacity beyond the content; length marks where the file's
  // bytes end within buffer.
  auto read = read_file_bytes(dir_ / "text", {.spare = 40});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->buffer.substr(0, read->length), "0123456789");
  EXPECT_GE(read->buffer.capacity(), read->length + 40);

  // max_size 9 is below the file's 10 bytes, so the read fails as too_large and reports the real
  // size.
  read = read_file_bytes(dir_ / "text", {.max_size = 9});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, FileReadFailure::too_large);
  EXPECT_EQ(read.error().size, 10U);

  // Neither waits for a writer.
  read = read_file_bytes(dir_ / "fifo", {.regular_only = true});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, FileReadFailure::not_regular);
  // A directory comes back with errno EISDIR rather than as not_regular.
  read = read_file_bytes(dir_ / "directory", {.regular_only = true});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().error, EISDIR);
  read = read_file_bytes(dir_ / "missing", {});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().error, ENOENT);

  // read_optional_file reports a directory as not present.
  EXPECT_FALSE(read_optional_file(dir_ / "directory", true).present);
  EXPECT_EQ(read_optional_file(dir_ / "text", true).text, "0123456789");
}

// A pipe left non-blocking by whoever set it up is waited on, not taken as ended.
TEST_F(FileReadTest, StreamsWaitForTheirWriter) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // With O_NONBLOCK on the read end, reads find no data while the writer sleeps between its two
  // writes; the read must keep waiting until the write end closes.
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], "first ", 6), 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(ends[1], "second", 6), 6);
    ::close(ends[1]);
  });
  auto read = read_stream_bytes(ends[0], {});
  // The read returns only at end of stream, after the writer has closed its end, so both halves
  // are in the result.
  writer.join();
  ::close(ends[0]);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->buffer.substr(0, read->length), "first second");
}

}  // namespace
}  // namespace zorvik
