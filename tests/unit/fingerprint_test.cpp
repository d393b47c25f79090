/*
 * Pins how findings are identified and how file-wide suppression comments are read. A content
 * fingerprint hashes a rule code, a message and the flagged rows. An occurrence index then tells
 * apart identical findings in one file. Each value has a text form that must parse back to the
 * same number. The directive table fixes which comment spellings turn off checks for a whole file.
 */
#include "findings/fingerprint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "source/noqa.h"

namespace zorvik {
namespace {

// Wraps one row in a one-element array, because content_fingerprint takes a sequence of rows.
auto of(std::string_view code, std::string_view message, std::string_view row) -> std::uint64_t {
  const std::array<std::string_view, 1> rows = {row};
  return content_fingerprint(code, message, rows);
}

TEST(Fingerprint, PinnedToItsDefinition) {
  // FNV-1a 64 over "ZV004", 0xff, the message, 0xff, "A = 1", 0xff: other producers (the
  // SARIF and GitLab outputs) must arrive at the same value, and baselines in the wild hold it.
  EXPECT_EQ(fingerprint_text(of("ZV004", "Constant A must be annotated Final", "    A = 1\t")),
            "2411c7f9f0928e62");
}

TEST(Fingerprint, FollowsTextNotPlacement) {
  const std::uint64_t base = of("ZV010", "m", "if not x:");
  // Leading and trailing blanks of a row are dropped before hashing, so re-indenting code keeps
  // its fingerprint.
  EXPECT_EQ(of("ZV010", "m", "        if not x:  "), base);
  EXPECT_NE(of("ZV010", "m", "if not y:"), base);
  EXPECT_NE(of("ZV010", "m2", "if not x:"), base);
  EXPECT_NE(of("ZV009", "m", "if not x:"), base);
  // Pieces cannot run into one another.
  EXPECT_NE(of("ZV01", "0m", "if not x:"), of("ZV010", "m", "if not x:"));
  // A row boundary is hashed too: rows "a" and "b" must not collide with the single row "ab".
  const std::array<std::string_view, 2> two = {"a", "b"};
  const std::array<std::string_view, 1> one = {"ab"};
  EXPECT_NE(content_fingerprint("C", "m", two), content_fingerprint("C", "m", one));
}

TEST(Fingerprint, OccurrencesAreDistinctAndTextRoundTrips) {
  const std::uint64_t base = of("ZV004", "m", "A = 1");
  // Index 0 returns the base unchanged, so a lone finding keeps its plain content fingerprint.
  EXPECT_EQ(occurrence_fingerprint(base, 0), base);
  EXPECT_NE(occurrence_fingerprint(base, 1), base);
  EXPECT_NE(occurrence_fingerprint(base, 1), occurrence_fingerprint(base, 2));
  std::uint64_t back = 0;
  ASSERT_TRUE(parse_fingerprint_text(fingerprint_text(base), back));
  EXPECT_EQ(back, base);
  // The text form is parsed strictly: empty, upper-case, 15-digit and non-hex inputs all fail.
  for (const std::string_view bad :
       {"", "3F3171886657E3FD", "3f3171886657e3f", "3f3171886657e3fg"}) {
    EXPECT_FALSE(parse_fingerprint_text(bad, back)) << bad;
  }
}

TEST(FileNoqaDirective, Recognises) {
  struct Case {
    std::string_view comment;
    bool found;
    std::optional<std::string_view> codes;
  };
  // The tool name is case-sensitive and must open the comment. "noqa" may be in any case. Codes
  // come back only after a colon following "noqa", as the raw text after that colon.
  const std::array<Case, 10> cases = {{
      {"# zorvik: noqa", true, std::nullopt},
      {"#zorvik:NOQA", true, std::nullopt},
      {"# zorvik : noqa : ZV001, ZV005", true, " ZV001, ZV005"},
      {"# zorvik: noqa ZV001", true, std::nullopt},
      {"# zorvik: noqa:", true, ""},
      {"# Zorvik: noqa", false, std::nullopt},
      {"# zorvik noqa", false, std::nullopt},
      {"# zorvik: noqa-all", false, std::nullopt},
      {"# see # zorvik: noqa", false, std::nullopt},
      {"# noqa", false, std::nullopt},
  }};
  for (const Case& c : cases) {
    const auto directive = find_file_noqa_directive(c.comment);
    ASSERT_EQ(directive.has_value(), c.found) << c.comment;
    if (directive) {
      EXPECT_EQ(directive->codes, c.codes) << c.comment;
    }
  }
}

}  // namespace
}  // namespace zorvik
