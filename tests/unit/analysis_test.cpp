// Comment blocks and blanked code lines.
#include "source/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"

namespace zorvik {
namespace {

struct Analysed {
  std::vector<std::vector<std::uint32_t>> block_rows;
  std::vector<bool> block_own_line;  // of each block's first comment
  std::vector<std::string> code_lines;
};

auto analyse(std::string_view source) -> Analysed {
  auto parsed = syntax::parse_module(source);
  EXPECT_TRUE(parsed.has_value()) << source;
  Analysed result;
  if (!parsed) {
    return result;
  }
  CommentAnalysis analysis = analyse_comments(source, parsed->tokens());
  CodeLines lines = analysis.code_lines();
  for (std::string line = "kept:"; lines.append_next(line); line = "kept:") {
    EXPECT_TRUE(line.starts_with("kept:"));
    result.code_lines.push_back(line.substr(5));
    EXPECT_EQ(lines.row(), result.code_lines.size());
    EXPECT_EQ(is_blank_code_line(result.code_lines.back()),
              trim_white_space(result.code_lines.back()).empty());
  }
  while (const auto block = analysis.next_block()) {
    std::vector<std::uint32_t> rows;
    for (const CommentLine& comment : block->lines) {
      rows.push_back(comment.row);
      EXPECT_EQ(comment.text, source.substr(comment.start, comment.end - comment.start));
      // Read from below any comment, the code lines are those of the whole text.
      CodeLines below = analysis.code_lines_after(comment);
      for (std::string line; below.append_next(line); line.clear()) {
        const std::uint32_t row = below.row() - 1;
        EXPECT_EQ(line, row < result.code_lines.size() ? result.code_lines[row] : "?") << source;
      }
      EXPECT_EQ(below.row(), result.code_lines.size()) << source;
    }
    result.block_rows.push_back(rows);
    result.block_own_line.push_back(block->lines.front().own_line);
  }
  return result;
}

using Rows = std::vector<std::vector<std::uint32_t>>;
using Lines = std::vector<std::string>;

TEST(AnalyseComments, GroupsOwnLineCommentsOnConsecutiveRows) {
  struct Case {
    std::string_view source;
    Rows blocks;
  };
  const std::vector<Case> cases = {
      {"# a\n# b\nx = 1\n", {{0, 1}}},
      {"# a\n\n# b\n", {{0}, {2}}},
      {"x = 1  # a\n# b\n# c\n", {{0}, {1, 2}}},
      {"# a\nx = 1  # b\n# c\n", {{0}, {1}, {2}}},
      {"x = 1  # a\ny = 2  # b\n", {{0}, {1}}},
      {"def f():\n    # a\n        # b\n    pass\n", {{1, 2}}},
      {"x = [\n    1,  # a\n    # b\n]\n", {{1}, {2}}},
      {"\f# a\n\t# b\n", {{0, 1}}},
      {"\xEF\xBB\xBF# a\n# b\n", {{0, 1}}},
      {"# a\r\n# b\r# c", {{0, 1, 2}}},
      {"x = 1\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyse(c.source).block_rows, c.blocks) << c.source;
  }
}

// Rows are counted many bytes at a time between comments: long stretches of code, the last
// bytes of a text and every kind of line break must all come out as the line index has them.
TEST(AnalyseComments, CountsRowsAcrossLongStretchesOfCode) {
  for (const std::string_view line_break : {"\n", "\r\n", "\r"}) {
    for (const std::uint32_t before : {0U, 3U, 700U, 2000U}) {
      for (const std::uint32_t between : {0U, 1U, 40U, 900U}) {
        std::string source;
        const auto add_code = [&](std::uint32_t rows) {
          for (std::uint32_t row = 0; row < rows; ++row) {
            source += "value = call(1)";  // 16 bytes with "\n": every line feed in one lane
            source += line_break;
          }
        };
        add_code(before);
        source += "    # a";
        source += line_break;
        add_code(between);
        source += "# b";
        const Rows expected =
            between == 0 ? Rows{{before, before + 1}} : Rows{{before}, {before + 1 + between}};
        EXPECT_EQ(analyse(source).block_rows, expected)
            << before << " " << between << " " << line_break.size();
      }
    }
  }
}

TEST(AnalyseComments, TellsOwnLineFromTrailing) {
  const Analysed result = analyse("x = 1  # trailing\n  # own\n");
  EXPECT_EQ(result.block_own_line, (std::vector<bool>{false, true}));
}

TEST(AnalyseComments, BlanksCommentsAndComparedStrings) {
  struct Case {
    std::string_view source;
    Lines code_lines;
  };
  const std::vector<Case> cases = {
      // A row holding only a comment is blank; a trailing comment leaves the code.
      {"# note\nx = 1  # why\n", {"      ", "x = 1       "}},
      // Strings on a row with a comparison or `assert` are blank, elsewhere they stay.
      {"assert x == 'abc'\ny = 'abc'\n", {"assert x ==      ", "y = 'abc'"}},
      {"if 'abc' < x: pass\n", {"if       < x: pass"}},
      {"assert x\n", {"assert x"}},
      {"ok = x is 'a'\n", {"ok = x is 'a'"}},
      {"ok = x in 'a'\n", {"ok = x in 'a'"}},
      {"ok = x != b'a'\n", {"ok = x !=     "}},
      // A triple-quoted string starting on a comparison row is blank over all its rows.
      {"assert x == '''a\nb'''\n", {"assert x ==     ", "    "}},
      // In a wrapped assertion only the strings starting on a comparison row go.
      {"assert (\n    x == 'a'\n    and 'b'\n)\n",
       {"assert (", "    x ==    ", "    and 'b'", ")"}},
      // An f-string loses its literal text, not its replacement fields.
      {"assert s == f'id {key} ok'\n", {"assert s == f'   {key}   '"}},
      // Byte by byte: the line keeps its length.
      {"x = 1  # é\n", {"x = 1      "}},
      {"x = 1\r\n# a\ry = 2", {"x = 1", "   ", "y = 2"}},
      {"x = 1\n\n", {"x = 1", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyse(c.source).code_lines, c.code_lines) << c.source;
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\f x y \r\n"), "x y");
  EXPECT_EQ(trim_white_space("\u3000\u00A0x\u2003"), "x");
  EXPECT_EQ(trim_white_space("\x1Cx"), "\x1Cx");  // str.isspace, but not White_Space
  EXPECT_EQ(trim_white_space("é"), "é");
  EXPECT_EQ(trim_white_space_end("  x  "), "  x");
  EXPECT_EQ(trim_white_space(" \u2028 "), "");
}

}  // namespace
}  // namespace zorvik
