/*
 * Checks the language-server pieces against hand-built inputs: MessageReader cutting a byte stream
 * into Content-Length frames, conversions between byte offsets and editor positions counted in
 * bytes or UTF-16 units, applying editor changes to a Document, and building the edit that adds a
 * suppression directive. The reader tests feed bytes and then drain every ready event, so a frame
 * that is only partly fed must stay buffered until the rest arrives. Editor positions are
 * zero-based, while finding rows and suppression rows are one-based.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/documents.h"
#include "server/message_reader.h"
#include "server/suppression_edit.h"

namespace zorvik::server {
namespace {

// Takes events until next() reports none, and marks complaints with a leading "!" so one expected
// list can hold both kinds; the bytes of an unfinished frame stay in the reader.
auto drain(MessageReader& reader) -> std::vector<std::string> {
  std::vector<std::string> out;
  while (auto event = reader.next()) {
    out.push_back((event->is_error ? "!" : "") + event->text);
  }
  return out;
}

TEST(MessageReader, FramesSplitAnywhereComeOutWhole) {
  const std::string stream =
      "Content-Length: 2\r\n\r\n{}content-length:3\r\nContent-Type: x\r\n\r\n[1]";
  // Cuts the stream at every byte, 0 and the full size included, so a header name, a "\r\n" or a
  // body is split across two feeds; the second frame also needs a lowercase header name and an
  // extra header to be accepted.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    MessageReader reader;
    reader.feed(stream.substr(0, cut));
    std::vector<std::string> got = drain(reader);
    reader.feed(stream.substr(cut));
    for (std::string& more : drain(reader)) {
      got.push_back(more);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"{}", "[1]"})) << cut;
  }
}

TEST(MessageReader, BrokenFramesAreRefusedAndReadingResumes) {
  struct Case {
    std::string stream;
    std::vector<std::string> events;  // "!" marks a complaint (its text is not compared)
  };
  // Each stream holds one bad frame and then a good one: no length, a negative length, a repeated
  // length, a line that is not a header, a length over the limit, and stray bytes before a header.
  const std::vector<Case> cases = {
      {"Content-Type: a\r\n\r\n{}Content-Length: 1\r\n\r\n1", {"!", "1"}},
      {"Content-Length: -3\r\n\r\nContent-Length: 1\r\n\r\n1", {"!", "1"}},
      {"Content-Length: 1\r\nContent-Length: 1\r\n\r\n1Content-Length: 1\r\n\r\n2", {"!", "2"}},
      {"junk\r\n\r\nContent-Length: 1\r\n\r\n1", {"!", "1"}},
      {"Content-Length: 99\r\n\r\nabc", {"!"}},  // over the test's limit of 10
      {"xx}Content-Length: 1\r\n\r\n1", {"!", "1"}},
  };
  for (const Case& c : cases) {
    MessageReader reader(10);
    reader.feed(c.stream);
    std::vector<std::string> got;
    for (const std::string& event : drain(reader)) {
      got.push_back(event.starts_with("!") ? "!" : event);
    }
    EXPECT_EQ(got, c.events) << c.stream;
  }
  // A refused body is dropped even when it arrives later, then reading goes on.
  MessageReader reader(4);
  // Length 6 is over the limit of 4, so one complaint comes out even though only "ab" has arrived.
  reader.feed("Content-Length: 6\r\n\r\nab");
  EXPECT_EQ(drain(reader).size(), 1U);
  // The reader still owes four bytes of the refused body, so it drops "cdef" before it finds the
  // next header.
  reader.feed("cdefContent-Length: 1\r\n\r\nz");
  EXPECT_EQ(drain(reader), (std::vector<std::string>{"z"}));
}

TEST(MessageReader, AWrongLengthThatSwallowsTheNextHeaderIsFoundAgain) {
  MessageReader reader;
  // Length 8 takes "{}Conten", the start of the next header, as the body; after
  // resync_after_bad_body the reader must find that header again inside the body it returned.
  reader.feed("Content-Length: 8\r\n\r\n{}Content-Length: 2\r\n\r\n[]");
  auto first = reader.next();
  ASSERT_TRUE(first && !first->is_error);
  EXPECT_EQ(first->text, "{}Conten");
  reader.resync_after_bad_body();
  EXPECT_EQ(drain(reader), (std::vector<std::string>{"[]"}));
  // Only the start of the next header had arrived with the body.
  reader.feed("Content-Length: 8\r\n\r\n{}Conten");
  ASSERT_TRUE(reader.next());
  reader.resync_after_bad_body();
  reader.feed("t-Length: 2\r\n\r\n[]");
  EXPECT_EQ(drain(reader), (std::vector<std::string>{"[]"}));
}

TEST(Positions, CountBytesOrUtf16UnitsAndRefuseSplitCharacters) {
  // "a😀é" on the first line, CRLF, then "b".
  const std::string text = "a\xF0\x9F\x98\x80\xC3\xA9\r\nb";
  const auto starts = line_starts(text);
  ASSERT_EQ(starts, (std::vector<std::size_t>{0, 9}));
  // Bytes: "a" at 0, the emoji at 1 to 4, "é" at 5 and 6, "\r\n" at 7 and 8. In UTF-16 the emoji
  // takes two units, so column 3 is byte 5 and column 4 is byte 7, while column 2 falls between
  // the emoji's two units.
  EXPECT_EQ(offset_of(text, starts, {0, 3}, Encoding::utf16), 5U);
  EXPECT_EQ(offset_of(text, starts, {0, 4}, Encoding::utf16), 7U);
  EXPECT_EQ(offset_of(text, starts, {0, 2}, Encoding::utf16), std::nullopt);  // half a pair
  EXPECT_EQ(offset_of(text, starts, {0, 5}, Encoding::utf8), 5U);
  EXPECT_EQ(offset_of(text, starts, {0, 6}, Encoding::utf8), std::nullopt);   // inside "é"
  EXPECT_EQ(offset_of(text, starts, {0, 5}, Encoding::utf16), std::nullopt);  // past the end
  EXPECT_EQ(offset_of(text, starts, {1, 1}, Encoding::utf16), 10U);
  EXPECT_EQ(offset_of(text, starts, {2, 0}, Encoding::utf16), 10U);  // the end of the text
  EXPECT_EQ(offset_of(text, starts, {2, 1}, Encoding::utf16), std::nullopt);
  EXPECT_EQ(position_of(text, starts, 7, Encoding::utf16), (Position{0, 4}));
  EXPECT_EQ(position_of(text, starts, 7, Encoding::utf8), (Position{0, 7}));
  // Findings count characters; the byte-order mark is not counted on the first row.
  const std::string bom = "\xEF\xBB\xBFx = 1\n";
  // Column 1 is "x", the first character after the mark, and the editor counts the mark as one
  // UTF-16 unit. Column 3 of the first line is "é": one unit for "a" plus two for the emoji gives
  // 3.
  EXPECT_EQ(position_of_row_column(bom, line_starts(bom), 1, 1, Encoding::utf16), (Position{0, 1}));
  EXPECT_EQ(position_of_row_column(text, starts, 1, 3, Encoding::utf16), (Position{0, 3}));
}

TEST(Documents, ChangesApplyInOrderAndARefusedOneLeavesTheEarlierOnes) {
  Document document;
  document.set_text("ab\ncd\n");
  // The second range is read against the text the first change leaves: "ab\ncd\n" becomes "aXd\n",
  // then the emoji goes in front.
  ASSERT_TRUE(apply_changes(
      document, {{Range{{0, 1}, {1, 1}}, "X"}, {Range{{0, 0}, {0, 0}}, "\xF0\x9F\x98\x80"}},
      Encoding::utf16, 100));
  EXPECT_EQ(document.text,
            "\xF0\x9F\x98\x80"
            "aXd\n");
  // A change with no range replaces the whole text; the next change, at column 9 of a
  // three-character line, is refused, yet "new" stays.
  EXPECT_FALSE(apply_changes(document, {{std::nullopt, "new"}, {Range{{0, 9}, {0, 9}}, "z"}},
                             Encoding::utf16, 100));
  EXPECT_EQ(document.text, "new");
  EXPECT_FALSE(apply_changes(document, {{Range{{0, 2}, {0, 1}}, ""}}, Encoding::utf8, 100));
  EXPECT_FALSE(
      apply_changes(document, {{std::nullopt, std::string(101, 'x')}}, Encoding::utf8, 100));
  EXPECT_EQ(document.text, "new");
}

TEST(SuppressionEdit, JoinsOrWritesTheDirective) {
  struct Case {
    std::string source;
    std::uint32_t row;
    std::optional<std::string> fixed;  // the source after the edit
  };
  const std::vector<Case> cases = {
      {"x = 1\n", 1, "x = 1  # noqa: ZV005\n"},
      {"x = 1\r\ny = 2", 2, "x = 1\r\ny = 2  # noqa: ZV005"},
      {"x = '#'  # why\n", 1, "x = '#'  # why  # noqa: ZV005\n"},
      {"x = 1  # noqa:ZV001\n", 1, "x = 1  # noqa:ZV001, ZV005\n"},
      {"x = 1  # noqa: ZV001 -- why\n", 1, "x = 1  # noqa: ZV001, ZV005 -- why\n"},
      {"x = 1  # noqa: -- why\n", 1, "x = 1  # noqa: ZV005 -- why\n"},
      {"x = 1  # noqa: ZV005\n", 1, std::nullopt},  // silenced already
      {"x = 1  # noqa\n", 1, std::nullopt},
      {"x = 1\n", 3, std::nullopt},
      {"x = (\n", 1, std::nullopt},  // does not tokenize
  };
  for (const Case& c : cases) {
    // Rows are one-based. The directive goes before the line break, keeping CRLF; a "#" inside a
    // string is not a comment; a new code joins an existing list with ", " ahead of any "-- why".
    // No edit comes back when the row is already silenced, is out of range, or the source does not
    // tokenize.
    const auto edit = suppression_edit(c.source, line_starts(c.source), c.row, "ZV005");
    ASSERT_EQ(edit.has_value(), c.fixed.has_value()) << c.source;
    if (edit) {
      std::string fixed = c.source;
      fixed.replace(edit->start, edit->end - edit->start, edit->text);
      EXPECT_EQ(fixed, *c.fixed);
    }
  }
}

}  // namespace
}  // namespace zorvik::server
