// The import path analysis seen from its results: how many paths a module leaves, how they
// ended, and how many history entries it took to get there.
#include "rules/package_dunder_all.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"

namespace zorvik::rules::package_dunder_all {
namespace {

// Concatenates times copies of pattern and replaces the first "#" in each with its 1-based copy
// number. repeated("if X#: pass\n", 2) gives "if X1: pass\nif X2: pass\n", so every test keys on a
// distinct name.
auto repeated(std::string_view pattern, int times) -> std::string {
  std::string text;
  for (int i = 1; i <= times; ++i) {
    std::string line(pattern);
    line.replace(line.find('#'), 1, std::to_string(i));
    text += line;
  }
  return text;
}

struct Outcome {
  std::size_t paths = 0;
  std::string endings;  // one letter per path, in order: C, B (break), K (continue), R
  std::size_t operations = 0;
};

// Parses the source and runs analyse_module with a fresh PathModel. It reports the path count, one
// ending letter per path and the model's operation count. A parse failure is recorded as a test
// failure and yields an all-zero Outcome.
auto analyse(const std::string& source) -> Outcome {
  auto parsed = syntax::parse_module(source);
  EXPECT_TRUE(parsed.has_value()) << source;
  if (!parsed) {
    return {};
  }
  PathModel model;
  const Paths paths = analyse_module(model, parsed->body(), false).value();
  Outcome outcome{paths.size(), "", model.operations()};
  for (const State& path : paths) {
    // The termination value indexes "CBKR" directly, so the letters follow the enumerators' order.
    outcome.endings += "CBKR"[static_cast<int>(path.termination)];
  }
  return outcome;
}

// A test on a name already tested adds no split, because each path knows its answer: two "if X"
// give 2 paths. Rebinding or deleting X in between forgets it, giving 4. There is also a cap: six
// unknown tests would give 2^6 = 64 paths, and 32 are kept. After 32 distinct keys, a 33rd key
// drops every path, while repeating X1 or testing a call keeps all 32.
TEST(ImportPaths, SplitsOnlyWhereATestIsUndecided) {
  struct Case {
    std::string source;
    std::size_t paths;
  };
  const std::vector<Case> cases = {
      {"if X: pass\nif X: pass\n", 2},
      {"if X: pass\nif not X: pass\n", 2},
      {"if X: pass\nX = 1\nif X: pass\n", 4},
      {"if X: pass\ndel X\nif X: pass\n", 4},
      {"if X: pass\nif X is None: pass\n", 4},
      {"if X is None: pass\nif None is X: pass\nif X is not None: pass\n", 2},
      {"if X is True: pass\nif X is False: pass\n", 4},
      {"if X == None: pass\nif X == None: pass\n", 4},
      {"if TYPE_CHECKING: pass\n", 1},
      {"if not TYPE_CHECKING: pass\n", 1},
      {"if t.TYPE_CHECKING: pass\n", 2},
      {"import typing as t\nif t.TYPE_CHECKING: pass\n", 1},
      {"import typing.abc as t\nif t.TYPE_CHECKING: pass\n", 2},
      {"from typing_extensions import TYPE_CHECKING as tc\nif tc: pass\n", 1},
      {"from typing import TYPE_CHECKING as tc\ntc = 1\nif tc: pass\n", 2},
      {"if True: pass\nif not False: pass\n", 1},
      {"if 0: pass\n", 2},
      {"if None: pass\n", 2},
      {"if -X: pass\nif -X: pass\n", 4},
      {"if a and b: pass\n", 2},
      {"assert X\nif X: pass\n", 2},
      {"while X: pass\n", 1},
      {"while True: pass\n", 0},
      {"while True:\n    if X: break\n", 1},
      {"for x in y: pass\n", 2},
      {"match x:\n    case 1: pass\n    case _: pass\n    case 2: pass\n", 2},
      {"match x:\n    case _ if g: pass\n    case 2: pass\n", 3},
      // Six unknown tests would make 64 paths; the list keeps its first 32.
      {repeated("if X#: pass\n", 6), 32},
      // 32 assumptions fill a path; the 33rd keyed test drops every path, a known one none.
      {repeated("if X#: pass\n", 32) + "if X1: pass\n", 32},
      {repeated("if X#: pass\n", 33), 0},
      {repeated("if X#: pass\n", 32) + "if f(): pass\n", 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyse(c.source).paths, c.paths) << c.source;
  }
}

// A path stopped by raise is kept at the front and is not split again, so "if A: raise E" followed
// by a test on B ends "RCC". Here "except E" turns the raised path back into a continuing one,
// while "except Exception" leaves it raised. A module-level break ends its path as B.
TEST(ImportPaths, StoppedPathsAreKeptUntouchedAtTheFront) {
  struct Case {
    std::string source;
    std::string_view endings;
  };
  const std::vector<Case> cases = {
      {"if A: raise E\nif B: pass\nx = 1\n", "RCC"},
      {"if A: pass\nelse: raise E\nif B: pass\n", "RCC"},
      {"try:\n    raise E\nfinally:\n    pass\n", "R"},
      {"try:\n    raise E\nexcept E:\n    pass\n", "C"},
      {"try:\n    raise E\nexcept Exception:\n    pass\n", "R"},
      {"try:\n    pass\nfinally:\n    raise E\n", "R"},
      {"for x in y:\n    try:\n        continue\n    finally:\n        pass\n", "CC"},
      {"break\nx = 1\n", "B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyse(c.source).endings, c.endings) << c.source;
  }
}

TEST(ImportPaths, ClonesShareTheirHistory) {
  // One binding before five splits (32 paths) costs one entry; one after costs 32.
  EXPECT_EQ(analyse("a = 1\n" + repeated("if X#: pass\n", 5)).operations, 1U);
  EXPECT_EQ(analyse(repeated("if X#: pass\n", 5) + "a = 1\n").operations, 32U);
}

// final_bindings fails when augmented assignment or deletion meets an unbound name, including a
// second "del a". Otherwise it lists each name with the start offset of its binding. Rebinding a
// bound name keeps the first offset, so both "a = 2" and "a += 1" give a@0. After a deletion the
// new binding counts: "a = 1\ndel a\n" is 12 bytes, so a@12. In "import a.b.c, d.e as f", "a" is
// at offset 7 and the alias "f" at 21.
TEST(ImportPaths, FinalBindingsFailOnANameError) {
  const auto bindings = [](const std::string& source) {
    auto parsed = syntax::parse_module(source);
    PathModel model;
    const Paths paths = analyse_module(model, parsed->body(), false).value();
    std::vector<Binding> out;
    std::string names;
    if (!model.final_bindings(paths.front(), out)) {
      return std::string("failed");
    }
    for (const Binding& binding : out) {
      names +=
          std::string(model.name(binding.name)) + "@" + std::to_string(binding.range.start) + " ";
    }
    return names;
  };
  EXPECT_EQ(bindings("a = 1\na = 2\n"), "a@0 ");
  EXPECT_EQ(bindings("a = 1\ndel a\na = 2\n"), "a@12 ");
  EXPECT_EQ(bindings("a = 1\na += 1\n"), "a@0 ");
  EXPECT_EQ(bindings("a += 1\n"), "failed");
  EXPECT_EQ(bindings("del a\n"), "failed");
  EXPECT_EQ(bindings("a = 1\ndel a\ndel a\n"), "failed");
  EXPECT_EQ(bindings("import a.b.c, d.e as f\n"), "a@7 f@21 ");
}

}  // namespace
}  // namespace zorvik::rules::package_dunder_all
