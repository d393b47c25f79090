#include "findings/finding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace zorvik {
namespace {

TEST(FindingOrder, PathsCompareByComponents) {
  // Each pair is strictly ordered: the first path sorts before the second.
  const std::vector<std::pair<const char*, const char*>> before = {
      {"a/b.py", "a-b/c.py"}, {"/z.py", "a.py"},    {"./x.py", "x.py"},
      {"./x.py", "../x.py"},  {"../x.py", "a.py"},  {"a.py", "a.py/b"},
      {"/", "./a"},           {"a/B.py", "a/a.py"}, {"a/\xc3\xa9.py", "a/\xff.py"},
  };
  for (const auto& [a, b] : before) {
    EXPECT_LT(compare_paths_by_components(a, b), 0) << a << " vs " << b;
    EXPECT_GT(compare_paths_by_components(b, a), 0) << b << " vs " << a;
  }
  // Separator runs, trailing separators and inner "." make no difference.
  const std::vector<std::pair<const char*, const char*>> equal = {
      {"a//b.py", "a/b.py"}, {"a/./b.py", "a/b.py"}, {"a/b/", "a/b"}, {".//a", "./a"}};
  for (const auto& [a, b] : equal) {
    EXPECT_EQ(compare_paths_by_components(a, b), 0) << a << " vs " << b;
  }
}

TEST(FindingOrder, RowThenColumnThenProductionOrder) {
  auto make = [](const char* path, std::uint32_t row, std::uint32_t col, const char* code) {
    Finding f;
    f.path = path;
    f.location = {row, col};
    f.end_location = {row + 5, 1};
    f.code = code;
    return f;
  };
  std::vector<Finding> findings = {make("b.py", 1, 1, "ZV001"), make("a.py", 2, 1, "ZV001"),
                                   make("a.py", 1, 9, "ZV001"), make("a.py", 1, 3, "ZV005"),
                                   make("a.py", 1, 3, "ZV001")};
  std::stable_sort(findings.begin(), findings.end(), finding_order);
  std::vector<std::string> got;
  for (const Finding& f : findings) {
    got.push_back(std::string(f.path) + ":" + std::to_string(f.location.row) + ":" +
                  std::to_string(f.location.column) + ":" + std::string(f.code));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a.py:1:3:ZV005", "a.py:1:3:ZV001", "a.py:1:9:ZV001",
                                           "a.py:2:1:ZV001", "b.py:1:1:ZV001"}));
}

TEST(FindingOrder, SortAgreesWithAStableSortUnderFindingOrder) {
  using Produced = std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>>;
  // Paths that differ as text but not by components ("a//b.py", "a/b.py"), a path that comes
  // back after another, and ties on row and column that only production order breaks.
  const Produced mixed = {{"a//b.py", 2, 1},  {"a//b.py", 1, 4}, {"b.py", 1, 1},
                          {"a-b/c.py", 1, 1}, {"a/b.py", 1, 4},  {"a/b.py", 1, 1},
                          {"/abs.py", 9, 9},  {"./b.py", 3, 3},  {"b.py", 1, 1},
                          {"a//b.py", 1, 4},  {"a/b.py/", 1, 4}, {"../up.py", 1, 1}};
  // Files already in path order, thousands of findings each in falling rows with ties.
  Produced in_order;
  for (const char* path : {"a.py", "b/c.py", "d.py"}) {
    for (std::uint32_t i = 0; i < 1500; ++i) {
      in_order.emplace_back(path, 1000 - i / 2, i % 3);
    }
  }
  for (const Produced* produced : {&mixed, &std::as_const(in_order)}) {
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < produced->size(); ++i) {
      messages.push_back(std::to_string(i));
    }
    std::vector<Finding> expected;
    FindingList findings;
    for (std::size_t i = 0; i < produced->size(); ++i) {
      const auto& [path, row, column] = (*produced)[i];
      Finding f;
      f.path = path;
      f.location = {row, column};
      f.message = messages[i];
      expected.push_back(f);
      findings.push_back(f);
    }
    std::stable_sort(expected.begin(), expected.end(), finding_order);
    findings.sort();
    std::vector<std::string_view> got;
    std::vector<std::string_view> want;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      got.push_back(findings[i].message);
      want.push_back(expected[i].message);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(FindingList, HoldsWhatWasAddedAcrossBlocks) {
  // Texts from empty to longer than a block, so that some share blocks, some start new ones
  // and some get blocks of their own; each must read back whole and in place.
  std::vector<std::string> texts;
  for (std::size_t size : {0, 1, 15, 16, 100, 16383, 16384, 40000, 65536, 70000}) {
    for (int copy = 0; copy < 3; ++copy) {
      texts.push_back(std::string(size, static_cast<char>('a' + texts.size() % 26)));
    }
  }
  FindingList findings;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Finding f;
    f.path = i < texts.size() / 2 ? "a.py" : "b.py";
    f.code = i % 2 == 0 ? "ZV001" : "invalid-syntax";
    f.message = texts[i];
    f.source_line = texts[texts.size() - 1 - i];
    f.location = {static_cast<std::uint32_t>(i + 1), 2};
    if (i % 3 != 0) {
      f.noqa_row = static_cast<std::uint32_t>(i);
    }
    findings.push_back(f);
  }
  ASSERT_EQ(findings.size(), texts.size());
  EXPECT_EQ(findings.file_count(), 2U);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Finding f = findings[i];
    EXPECT_EQ(f.message, texts[i]) << i;
    EXPECT_EQ(f.source_line, texts[texts.size() - 1 - i]) << i;
    EXPECT_EQ(f.path, i < texts.size() / 2 ? "a.py" : "b.py");
    EXPECT_EQ(f.code, i % 2 == 0 ? "ZV001" : "invalid-syntax");
    EXPECT_EQ(f.noqa_row.has_value(), i % 3 != 0);
  }
}

// Dropping findings across the records' fixed-size chunks, then adding more: the list reads
// back as if only the kept ones had been added.
TEST(FindingList, RecordsAddedAfterADropFollowTheKeptOnes) {
  FindingList findings;
  const auto add = [&](std::uint32_t row) {
    Finding f;
    f.path = "a.py";
    f.code = "ZV001";
    f.message = "m";
    f.location = {row, 1};
    findings.push_back(f);
  };
  for (std::uint32_t row = 1; row <= 2100; ++row) {
    add(row);
  }
  std::vector<bool> keep(2100 - 5);
  for (std::size_t i = 0; i < keep.size(); ++i) {
    keep[i] = i % 3 == 0;  // rows 6, 9, 12, ... of the ones from the sixth on
  }
  findings.retain_from(5, keep);
  std::vector<std::uint32_t> expected = {1, 2, 3, 4, 5};
  for (std::uint32_t row = 6; row <= 2100; row += 3) {
    expected.push_back(row);
  }
  for (std::uint32_t row = 3000; row < 4100; ++row) {
    add(row);
    expected.push_back(row);
  }
  ASSERT_EQ(findings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(findings[i].location.row, expected[i]) << i;
  }
}

TEST(FindingList, RepeatedMessagesReadBackAsAdded) {
  // Messages that repeat, and messages alike in length, start and end that differ only in
  // the middle, so that some share a slot of the table of recent messages.
  std::vector<std::string> messages;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "name" + std::to_string(i % 1500);
    messages.push_back("Input `" + name + "` must be positional-only or keyword-only");
    messages.push_back("Same start, " + std::string(i % 7, 'x') + std::to_string(i % 10) +
                       " same end");
    messages.push_back("short");
  }
  FindingList findings;
  findings.start_file("a.py");
  std::vector<TextRef> refs;
  for (const std::string& message : messages) {
    refs.push_back(findings.add_message(message));
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(findings.text(refs[i]), messages[i]) << i;
  }
  // The second of two equal messages in a row is the first one's text.
  const TextRef first = findings.add_message(messages[0]);
  EXPECT_EQ(findings.text(findings.add_message(messages[0])).data(), findings.text(first).data());
}

}  // namespace
}  // namespace zorvik
