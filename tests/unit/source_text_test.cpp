#include "source/source_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

auto at(std::uint32_t row, std::uint32_t column) -> SourceLocation { return {row, column}; }

auto join(const std::vector<std::string>& lines, std::string_view terminator) -> std::string {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += terminator;
  }
  return text;
}

TEST(LineIndex, EveryTerminatorGivesTheSameRowsAndColumns) {
  const std::vector<std::string> lines = {"def f(a):", "\treturn a  # x", "", "é = 1"};
  for (const std::string_view terminator : {"\n", "\r\n", "\r"}) {
    const std::string text = join(lines, terminator);
    const LineIndex index(text);
    SCOPED_TRACE(testing::PrintToString(std::string(terminator)));
    ASSERT_EQ(index.line_count(), lines.size() + 1);
    std::uint32_t offset = 0;
    for (std::uint32_t row = 1; row <= lines.size(); ++row) {
      const std::string& line = lines[row - 1];
      EXPECT_EQ(index.source_line(row), line);
      // Every byte that starts a character, and the terminator, keeps its row and column.
      std::uint32_t column = 1;
      for (std::uint32_t byte = 0; byte <= line.size(); ++byte) {
        if (byte == line.size() || (static_cast<unsigned char>(line[byte]) & 0xC0) != 0x80) {
          EXPECT_EQ(index.position(offset + byte), at(row, column)) << "row " << row;
          ++column;
        }
      }
      offset += static_cast<std::uint32_t>(line.size() + terminator.size());
    }
    // The end of a text that ends with a line break is on a final empty row.
    EXPECT_EQ(index.position(offset), at(5, 1));
    EXPECT_EQ(index.source_line(5), "");
  }
}

TEST(LineIndex, MixedTerminatorsAndLoneCarriageReturns) {
  const std::string text = "a\r\nb\rc\nd\r\re";
  const LineIndex index(text);
  EXPECT_EQ(index.line_count(), 6U);
  EXPECT_EQ(index.position(3), at(2, 1));   // b
  EXPECT_EQ(index.position(5), at(3, 1));   // c
  EXPECT_EQ(index.position(7), at(4, 1));   // d
  EXPECT_EQ(index.position(9), at(5, 1));   // the second "\r" is an empty row
  EXPECT_EQ(index.position(10), at(6, 1));  // e
  EXPECT_EQ(index.position(1), at(1, 2));   // the "\r" of "\r\n" stays on its row
  EXPECT_EQ(index.position(2), at(1, 3));
  for (std::uint32_t row = 1; row <= 6; ++row) {
    EXPECT_EQ(index.source_line(row).find_first_of("\r\n"), std::string_view::npos);
  }
  EXPECT_EQ(index.source_line(5), "");
}

TEST(LineIndex, LineBreaksAtEveryAlignment) {
  // The index reads eight bytes at a time; a "\r\n" may straddle two of those reads.
  for (std::uint32_t pad = 0; pad < 20; ++pad) {
    const std::string text =
        std::string(pad, 'a') + "\r\nb" + std::string(pad, '\t') + "\rc\n\xC3\xA9";
    const LineIndex index(text);
    SCOPED_TRACE(pad);
    EXPECT_EQ(index.line_count(), 4U);
    EXPECT_EQ(index.position(pad + 2), at(2, 1));
    EXPECT_EQ(index.position(2 * pad + 4), at(3, 1));
    EXPECT_EQ(index.position(2 * pad + 6), at(4, 1));
    EXPECT_EQ(index.source_line(1), std::string(pad, 'a'));
    EXPECT_FALSE(index.is_ascii());
    EXPECT_TRUE(LineIndex(std::string(pad, 'a') + "\r\n").is_ascii());
  }
}

TEST(LineIndex, LongTextsAgreeWithALineByLineCount) {
  // Texts long enough to be read many bytes at a time, with line feeds on every side of a
  // read's boundary, one non-ASCII character that moves through them, and a carriage return
  // late in the text in some.
  for (std::uint32_t size : {63U, 64U, 65U, 127U, 128U, 129U, 200U}) {
    for (std::uint32_t marked = 0; marked < size; marked += 23) {
      for (const bool with_return : {false, true}) {
        std::string text(size, 'x');
        for (std::uint32_t i = 0; i < size; ++i) {
          if (i % 17 == 0 || i % 64 == 63 || i % 64 == 0) {
            text[i] = '\n';
          }
        }
        text = text.substr(0, marked) + "\xC3\xA9" + text.substr(marked + 1);
        if (with_return) {
          text[text.size() - 2] = '\r';
        }
        const LineIndex index(text);
        SCOPED_TRACE(testing::Message() << size << " " << marked << " " << with_return);
        EXPECT_FALSE(index.is_ascii());
        std::uint32_t row = 1;
        for (std::uint32_t offset = 0; offset < text.size(); ++offset) {
          EXPECT_EQ(index.row(offset), row) << offset;
          EXPECT_EQ(index.row_near(offset, 1), row) << offset;
          EXPECT_EQ(index.row_near(offset, index.line_count()), row) << offset;
          const bool breaks =
              text[offset] == '\n' ||
              (text[offset] == '\r' && (offset + 1 == text.size() || text[offset + 1] != '\n'));
          row += breaks ? 1 : 0;
        }
        EXPECT_EQ(index.line_count(), row);
      }
    }
  }
}

TEST(LineIndex, ColumnsCountCharacters) {
  // "é" is two bytes, "€" three, "😀" four; a tab is one character.
  const std::string text = "é = 1\nx = \"€😀\" + \ty\n";
  const LineIndex index(text);
  EXPECT_FALSE(index.is_ascii());
  EXPECT_EQ(index.position(5), at(1, 5));  // the digit
  const auto y = static_cast<std::uint32_t>(text.find('y'));
  EXPECT_EQ(index.position(y), at(2, 13));
  // An offset inside a character counts that character once.
  const auto emoji = static_cast<std::uint32_t>(text.find("😀"));
  EXPECT_EQ(index.position(emoji + 2), at(2, 8));
  EXPECT_TRUE(LineIndex("x = 1\n").is_ascii());
}

TEST(LineIndex, ByteOrderMarkIsNotCountedOrShown) {
  const std::string text = "\xEF\xBB\xBFx = 1\ny = 2";
  const LineIndex index(text);
  EXPECT_EQ(index.position(0), at(1, 1));
  EXPECT_EQ(index.position(3), at(1, 1));  // x
  EXPECT_EQ(index.position(7), at(1, 5));  // 1
  EXPECT_EQ(index.position(9), at(2, 1));  // y: other rows are untouched
  EXPECT_EQ(index.source_line(1), "x = 1");
  EXPECT_EQ(index.source_line(2), "y = 2");
  // A text that is only the mark.
  const LineIndex bare("\xEF\xBB\xBF");
  EXPECT_EQ(bare.position(3), at(1, 1));
  EXPECT_EQ(bare.source_line(1), "");
}

TEST(LineIndex, OffsetsPastTheEndAreTheEnd) {
  const LineIndex index("ab\ncd");
  EXPECT_EQ(index.position(5), at(2, 3));
  EXPECT_EQ(index.position(99), at(2, 3));
  EXPECT_EQ(index.position(UINT32_MAX), at(2, 3));
  const LineIndex empty("");
  EXPECT_EQ(empty.line_count(), 1U);
  EXPECT_EQ(empty.position(0), at(1, 1));
  EXPECT_EQ(empty.source_line(1), "");
}

class ReadSourceFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("zorvik_read_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  auto write(const std::string& name, std::string_view bytes) -> fs::path {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// The text read, with a check of the padding the tokenizer reads past its end.
auto read_text(const fs::path& path, std::string lent = {}) -> std::string {
  const auto text = read_source_file(path, std::move(lent));
  if (!text) {
    return "error: " + text.error().message;
  }
  const std::string_view bytes = text->text();
  const std::string_view padding(bytes.data() + bytes.size(), syntax::PaddedText::kPadding);
  EXPECT_EQ(padding.find_first_not_of('\0', 1), std::string_view::npos);
  return std::string(bytes);
}

// A lent buffer's old bytes, longer or shorter than the file, never show through.
TEST_F(ReadSourceFile, LentBuffersLeaveNoTrace) {
  const fs::path path = write("a.py", "x = 1");
  for (const std::string& lent : {std::string(70000, 'q'), std::string(3, 'q'), std::string()}) {
    EXPECT_EQ(read_text(path, lent), "x = 1");
  }
  auto text = read_source_file(path, std::string(100, 'q'));
  ASSERT_TRUE(text);
  std::string released = text->release_buffer();
  EXPECT_GE(released.capacity(), 100U);
  EXPECT_EQ(text->text(), "");
}

TEST_F(ReadSourceFile, ReturnsTheBytesUnchanged) {
  const std::string bytes = "\xEF\xBB\xBFx = 1\r\ny = 'é'\r";
  EXPECT_EQ(read_text(write("a.py", bytes)), bytes);
  EXPECT_EQ(read_text(write("empty.py", "")), "");
  // Larger than any first guess at a buffer.
  const std::string big(300000, 'x');
  EXPECT_EQ(read_text(write("big.py", big)), big);
}

TEST_F(ReadSourceFile, FailuresNameTheFileAndTheReason) {
  const fs::path missing = dir_ / "missing.py";
  EXPECT_EQ(read_source_file(missing).error().message,
            "Failed to read " + missing.string() + ": No such file or directory");
  EXPECT_EQ(read_source_file(dir_).error().message,
            "Failed to read " + dir_.string() + ": Is a directory");
  const fs::path latin1 = write("latin1.py", "# caf\xE9\nname = 'caf\xE9'\n");
  EXPECT_EQ(read_source_file(latin1).error().message,
            "Failed to read " + latin1.string() + ": invalid UTF-8 at byte offset 5");
}

TEST_F(ReadSourceFile, RefusesTextsTooLongForOffsets) {
  // A sparse file: its size is all that is looked at before refusing it.
  const fs::path huge = write("huge.py", "");
  fs::resize_file(huge, std::uintmax_t{1} << 32);
  const auto result = read_source_file(huge);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "Failed to read " + huge.string() +
                ": file too large (4294967296 bytes; offsets are 32-bit, so at most 4294967294 "
                "bytes are supported)");
}

TEST_F(ReadSourceFile, ReadsPipesToTheirEnd) {
  const fs::path fifo = dir_ / "fifo.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    bytes.append("x").append(std::to_string(i)).append(" = 1\n");
  }
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
  const std::string result = read_text(fifo);
  writer.join();
  EXPECT_EQ(result, bytes);
}

}  // namespace
}  // namespace zorvik
