#include "source/noqa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {
namespace {

struct DirectiveCase {
  std::string_view comment;
  std::optional<NoqaDirective> expected;
};

auto bare(std::size_t hash) -> std::optional<NoqaDirective> {
  return NoqaDirective{hash, std::nullopt};
}
auto listing(std::size_t hash, std::string_view codes) -> std::optional<NoqaDirective> {
  return NoqaDirective{hash, codes};
}

TEST(FindNoqaDirective, RecognisesDirectives) {
  const std::vector<DirectiveCase> cases = {
      {"# noqa: ZV001", listing(0, " ZV001")},
      {"# NOQA:ZV001,ZV002", listing(0, "ZV001,ZV002")},
      {"# noqa", bare(0)},
      {"#noqa", bare(0)},
      {"# NoQa", bare(0)},
      {"# noqa ZV001", bare(0)},
      {"# noqa:", listing(0, "")},
      {"# noqa: zv001", listing(0, " zv001")},
      {"# noqa: no-guarded-tails", listing(0, " no-guarded-tails")},
      {"# noqa: ZV001-reason", listing(0, " ZV001-reason")},
      {"# noqa: ZV001 -- reason", listing(0, " ZV001 -- reason")},
      {"# see note # noqa: ZV001", listing(11, " ZV001")},
      {"# noqa: ZV001 # noqa: ZV002", listing(0, " ZV001 # noqa: ZV002")},
      {"# noqa \t : ZV001", listing(0, " ZV001")},
      {"# noqa#: ZV001", bare(0)},  // "#" ends the word, but no colon follows
      {"# noqa # reason", bare(0)},
      {"## noqa", bare(1)},  // a "#" may lead a directive
      {"# x\t#noqa:ZV001", listing(4, "ZV001")},
      {"#\xC2\xA0noqa", bare(0)},                  // no-break space is white space
      {"#\xE3\x80\x80noqa:X1", listing(0, "X1")},  // so is the ideographic space
      {"#\x0Bnoqa", bare(0)},                      // and the vertical tab before the word
      {"# noqa \x1C: ZV001", bare(0)},  // U+001C is no White_Space: the colon is not reached
  };
  for (const DirectiveCase& c : cases) {
    EXPECT_EQ(find_noqa_directive(c.comment), c.expected) << c.comment;
  }
}

TEST(FindNoqaDirective, RejectsLookalikes) {
  for (const std::string_view comment : {
           "# see note#noqa",     // "#" glued to a word is no candidate
           "# noqa-ZV001",        // "-" may not follow the word
           "# noqas",             // nor a letter
           "# noqa_x",            // nor an underscore
           "# noqa\x0B: ZV001",   // nor a vertical tab
           "# noqa\xC2\xA0: X1",  // nor a no-break space
           "# nöqa",              // only ASCII letters fold
           "#\x1Cnoqa",           // separators U+001C to U+001F are no White_Space
           "#\x1Fnoqa",
           "# no qa",
           "# not a noqa comment",
           "# todo: noqa",
           "#",
           "",
       }) {
    EXPECT_EQ(find_noqa_directive(comment), std::nullopt) << comment;
  }
}

struct NamesCase {
  std::optional<std::string_view> codes;
  std::string_view code;
  bool expected;
};

TEST(DirectiveNamesCode, MatchesWellFormedCodesUpToTheFirstBadPiece) {
  const std::vector<NamesCase> cases = {
      {std::nullopt, "ZV001", true},  // bare: every code
      {" ZV001", "ZV001", true},
      {" ZV001", "ZV002", false},
      {"ZV001,ZV002", "ZV001", true},
      {"ZV001,ZV002", "ZV002", true},
      {"", "ZV001", false},  // "# noqa:" names nothing
      {"   ", "ZV001", false},
      {" zv001", "ZV001", false},
      {" no-guarded-tails", "ZV009", false},
      {" ZV001-reason", "ZV001", false},
      {" ZV001 -- reason", "ZV001", true},
      {" ZV001, ZV004 -- reason", "ZV004", true},
      {" ZV001, ZV004 -- reason ZV002", "ZV002", false},  // the "--" ended the list
      {" ZV001 # reason", "ZV001", true},
      {" ZV001 # noqa: ZV002", "ZV002", false},
      {" E501 ZV003", "ZV003", true},  // other tools' codes are passed over
      {" ZV", "ZV", false},            // letters only
      {" 001", "001", false},          // digits only
      {" ZV0011", "ZV001", false},
      {" ZV00", "ZV001", false},
      {" ZV001;", "ZV001", false},
      {" ,,ZV001,,", "ZV001", true},
      {"\tZV001\nZV002\fZV003\rZV004", "ZV004", true},
      {" ZV001\x0BZV002", "ZV001", false},      // a vertical tab is no separator
      {" ZV001\xC2\xA0ZV002", "ZV002", false},  // nor is a no-break space
  };
  for (const NamesCase& c : cases) {
    EXPECT_EQ(directive_names_code(c.codes, c.code), c.expected)
        << (c.codes ? *c.codes : "<bare>") << " / " << c.code;
    // The list read once names exactly what the directive names.
    if (c.codes) {
      const std::vector<std::string_view> listed = listed_codes(*c.codes);
      EXPECT_EQ(std::find(listed.begin(), listed.end(), c.code) != listed.end(), c.expected)
          << *c.codes << " / " << c.code;
    }
  }
}

}  // namespace
}  // namespace zorvik
