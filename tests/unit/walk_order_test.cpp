// The walk and the dump are both generated from nodes.def; these tests hold them to each
// other over real code, and hold every way into a walk (a module, a subtree, a tree of no
// parse result, a walk nested in a hook, a fresh thread's empty stack) to the same answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "syntax/ast_dump.h"
#include "syntax/parser.h"
#include "syntax/walker.h"

namespace zorvik::syntax {
namespace {

// Every construct that makes a node of its own, so that each node type appears at least once
// whatever the corpora hold.
constexpr std::string_view kEveryNode = R"py(
import a.b as c, d
from .. import (e as f, g)
from h import *
@dec(1, *xs, k=2, **kw)
async def fn[T: int = str, *Ts, **P](a, /, b=1, *args, c, d=2, **kwargs) -> T:
    global g1
    nonlocal n1
    async for i in aiter():
        await x
    async with m() as (p, q), n:
        yield
    yield from y
    return lambda u, *v, w=3: u
class K(Base, metaclass=M, *mixins):
    x: int = [1, 2]
    y += 2
    del z[0], w.attr
type Alias[U] = list[U]
try:
    pass
except* G:
    pass
try:
    raise E from C
except (A, B) as err:
    pass
else:
    assert t, "m"
finally:
    break
for t in range(3):
    continue
else:
    while w if v else u:
        pass
if a and b or not c:
    v = [e for e in s if e async for f in g]
elif (n := 1):
    v = {k: v for k, v in s}
else:
    v = {e for e in s}, (e for e in s), {1: 2, **m}, {1, 2}, a[1:2:3], a < b <= c
match subject:
    case [1, *rest] | {"k": v, **others} if guard:
        pass
    case Point(1, y=2) | None | True | -1 + 2j | x.y:
        pass
    case (a as b) | _:
        pass
f"{x!r:>{width}} {y=}"
t"{x!s:{y}}"
b"bytes" b""; ...; -x; ~x; +x; x @ y
)py";

// FNV-1a: a hash that is the same on every machine and library.
auto fnv1a(std::string_view text) -> std::uint64_t {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

auto read_file(const std::filesystem::path& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Nodes as both sides can describe them: how many, and the multiset of ranges of those
// that have one (arguments, comprehensions, with items and match cases have none).
struct NodeCensus {
  std::size_t nodes = 0;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> ranges;
  friend auto operator==(const NodeCensus&, const NodeCensus&) -> bool = default;
};

// The dump's nodes: each object opens with `{"_type":"` and, with a range, closes with
// `"_range":[start,end]`. Inside a JSON string a quote is escaped, so neither text can occur
// there.
auto census_of_dump(std::string_view json) -> NodeCensus {
  NodeCensus census;
  for (auto at = json.find("{\"_type\":\""); at != std::string_view::npos;
       at = json.find("{\"_type\":\"", at + 1)) {
    ++census.nodes;
  }
  --census.nodes;  // the Module
  constexpr std::string_view kRange = "\"_range\":[";
  for (auto at = json.find(kRange); at != std::string_view::npos; at = json.find(kRange, at + 1)) {
    const char* p = json.data() + at + kRange.size();
    const char* end = json.data() + json.size();
    std::uint32_t start = 0;
    std::uint32_t stop = 0;
    p = std::from_chars(p, end, start).ptr + 1;
    std::from_chars(p, end, stop);
    ++census.ranges[{start, stop}];
  }
  return census;
}

class CensusWalker : public Walker<CensusWalker> {
 public:
  auto visit_stmt(const Stmt& node) -> bool { return ranged(node.range); }
  auto visit_expr(const Expr& node) -> bool { return ranged(node.range); }
  auto visit_pattern(const Pattern& node) -> bool { return ranged(node.range); }
  auto visit_arg(const Arg& node) -> bool { return ranged(node.range); }
  auto visit_keyword(const Keyword& node) -> bool { return ranged(node.range); }
  auto visit_alias(const Alias& node) -> bool { return ranged(node.range); }
  auto visit_except_handler(const ExceptHandler& node) -> bool { return ranged(node.range); }
  auto visit_type_param(const TypeParam& node) -> bool { return ranged(node.range); }
  auto visit_arguments(const Arguments&) -> bool { return rangeless(); }
  auto visit_comprehension(const Comprehension&) -> bool { return rangeless(); }
  auto visit_with_item(const WithItem&) -> bool { return rangeless(); }
  auto visit_match_case(const MatchCase&) -> bool { return rangeless(); }

  NodeCensus census;

 private:
  auto ranged(Range range) -> bool {
    ++census.ranges[{range.start, range.end}];
    return rangeless();
  }
  auto rangeless() -> bool {
    ++census.nodes;
    return true;
  }
};

// Walks and dumps `text` (when it parses); false when it does not parse.
auto walk_matches_dump(const std::string& text, const std::string& name) -> bool {
  auto parsed = parse_module(text);
  if (!parsed) {
    return false;
  }
  std::string json;
  append_ast_json(json, *parsed, text);
  CensusWalker walker;
  walker.walk(parsed->body());
  NodeCensus dumped = census_of_dump(json);
  EXPECT_EQ(walker.census.nodes, dumped.nodes) << name;
  EXPECT_TRUE(walker.census.ranges == dumped.ranges) << name;
  return true;
}

TEST(WalkOrder, WalkVisitsEveryNodeTheDumpWrites) {
  EXPECT_TRUE(walk_matches_dump(std::string(kEveryNode), "every node"));

  const std::filesystem::path source = ZORVIK_SOURCE_DIR;
  std::vector<std::filesystem::path> files;
  for (const char* corpus : {"tests/conformance/tokens", "tests/conformance/refused"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / corpus)) {
      if (entry.path().extension() == ".py") {
        files.push_back(entry.path());
      }
    }
  }
  // The standard library the conformance run compares, where this machine has it. The
  // sanitizer build takes a tenth, chosen by a hash of each file's path below the library,
  // so files other packages add there do not change which of the others are taken.
  const std::filesystem::path library = "/usr/lib/python3.11";
#if defined(__SANITIZE_ADDRESS__)
  const std::uint64_t share = 10;
#else
  const std::uint64_t share = 1;
#endif
  if (std::filesystem::is_directory(library)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(library)) {
      if (entry.path().extension() == ".py" && entry.is_regular_file() &&
          fnv1a(entry.path().lexically_relative(library).native()) % share == 0) {
        files.push_back(entry.path());
      }
    }
  }
  std::size_t parsed = 0;
  for (const auto& file : files) {
    parsed += walk_matches_dump(read_file(file), file.string()) ? 1 : 0;
  }
  EXPECT_GT(parsed, files.size() / 4);
}

// The nodes a walk enters, in order, with their families.
class Trail : public Walker<Trail> {
 public:
#define TRAIL_FAMILY(Family, Type, hook)      \
  auto visit_##hook(const Type& node)->bool { \
    nodes.push_back(&node);                   \
    families.push_back(NodeFamily::Family);   \
    return true;                              \
  }
  ZORVIK_NODE_FAMILIES(TRAIL_FAMILY)
#undef TRAIL_FAMILY

  std::vector<const void*> nodes;
  std::vector<NodeFamily> families;
};

// A walk from any node of a module enters exactly a slice of the module's walk: the node's
// subtree, starting at the node.
TEST(WalkOrder, WalksFromInsideATreeAreSlicesOfTheWholeWalk) {
  auto parsed = parse_module(kEveryNode);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  Trail whole;
  whole.walk(parsed->body());
  std::size_t checked = 0;
  for (std::size_t i = 0; i < whole.nodes.size(); ++i) {
    const void* node = whole.nodes[i];
    Trail part;
    switch (whole.families[i]) {
      case NodeFamily::Stmt:
        part.walk(*static_cast<const Stmt*>(node));
        break;
      case NodeFamily::Expr:
        part.walk(*static_cast<const Expr*>(node));
        break;
      case NodeFamily::Pattern:
        part.walk(*static_cast<const Pattern*>(node));
        break;
      case NodeFamily::Arguments:
        part.walk(*static_cast<const Arguments*>(node));
        break;
      default:
        continue;
    }
    ASSERT_LE(i + part.nodes.size(), whole.nodes.size());
    auto first = whole.nodes.begin() + static_cast<std::ptrdiff_t>(i);
    std::vector<const void*> slice(first, first + static_cast<std::ptrdiff_t>(part.nodes.size()));
    EXPECT_EQ(part.nodes, slice) << "from node " << i;
    ++checked;
  }
  EXPECT_GT(checked, 100U);
}

// Records visits as "(" + text and leaves as ")", skipping into nothing under a lambda.
class Brackets : public Walker<Brackets> {
 public:
  explicit Brackets(std::string_view text) : text_(text) {}
  auto visit_stmt(const Stmt& node) -> bool { return open(node.range, true); }
  void leave_stmt(const Stmt&) { log += ')'; }
  auto visit_expr(const Expr& node) -> bool { return open(node.range, !node.is<Lambda>()); }
  void leave_expr(const Expr&) { log += ')'; }
  auto visit_arguments(const Arguments&) -> bool { return false; }

  std::string log;

 private:
  auto open(Range range, bool descend) -> bool {
    log += '(';
    log += text_.substr(range.start, range.end - range.start);
    if (!descend) {
      log += ')';  // no leave hook for a node the walk does not enter
    }
    return descend;
  }
  std::string_view text_;
};

// Leave hooks come after the subtree, innermost first, once per entered node, and a tree of
// no parse result (a parsed expression) walks as the same expression inside a module does.
TEST(WalkOrder, LeaveHooksAndTreesOfNoParseResult) {
  const std::string module = "x = f(a + b, lambda: c)\nreturn\n";
  auto parsed = parse_module(module);
  ASSERT_TRUE(parsed.has_value());
  Brackets in_module(module);
  in_module.walk(parsed->body());
  EXPECT_EQ(in_module.log,
            "(x = f(a + b, lambda: c)(x)(f(a + b, lambda: c)(f)(a + b(a)(b))(lambda: c))"
            ")(return)");

  const std::string text = "f(a + b, lambda: c)";
  auto expression = parse_expression(text);
  ASSERT_TRUE(expression.has_value());
  Brackets alone(text);
  alone.walk(expression->expr());
  EXPECT_EQ(alone.log, "(f(a + b, lambda: c)(f)(a + b(a)(b))(lambda: c))");
}

// A Trail that, at each list, first walks the list's elements on its own: a walk nested in
// a hook, growing the shared stack while the outer walk's items wait below.
class NestingTrail : public Walker<NestingTrail> {
 public:
  auto visit_expr(const Expr& node) -> bool {
    if (node.is<List>()) {
      Trail inner;
      inner.walk_children(node);
      inner_nodes += inner.nodes.size();
    }
    nodes.push_back(&node);
    return true;
  }
  auto visit_stmt(const Stmt& node) -> bool {
    nodes.push_back(&node);
    return true;
  }
  auto visit_keyword(const Keyword& node) -> bool {
    nodes.push_back(&node);
    return true;
  }
  std::vector<const void*> nodes;
  std::size_t inner_nodes = 0;
};

// A thread's first walks start with an empty stack that grows while they run, in the middle
// of a node's children (a list of thousands of elements, a long sum, a long call), perhaps
// inside a nested walk; what they enter must not depend on where that happened.
TEST(WalkOrder, WalksDoNotDependOnTheRoomTheyStartWith) {
  std::string text = "x = [";
  for (int i = 0; i < 5000; ++i) {
    text += "a, ";
  }
  text += "]\ny = b";
  for (int i = 0; i < 3000; ++i) {
    text += " + b";
  }
  text += "\nf(";
  for (int i = 0; i < 2000; ++i) {
    text += 'k';
    text += std::to_string(i);
    text += "=q, *p, ";
  }
  text += ")\n";
  auto parsed = parse_module(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;

  Trail fresh;
  NestingTrail nested;
  std::thread([&] { fresh.walk(parsed->body()); }).join();
  std::thread([&] { nested.walk(parsed->body()); }).join();
  Trail roomy;
  roomy.walk(parsed->body());
  roomy = Trail{};
  roomy.walk(parsed->body());  // this thread's stack now fits

  // Assign, x, List, the names; Assign, y, the BinOps, the names; Expr, Call, f, and per
  // keyword and starred argument four nodes.
  ASSERT_EQ(fresh.nodes.size(), (3U + 5000) + (2 + 3000 + 3001) + (3 + 2000 * 4));
  EXPECT_EQ(fresh.nodes, roomy.nodes);
  EXPECT_EQ(nested.nodes, fresh.nodes);  // statements, expressions and keywords only
  EXPECT_EQ(nested.inner_nodes, 5000U);
}

}  // namespace
}  // namespace zorvik::syntax
