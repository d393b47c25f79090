// The generic walk: source order, skipping, leave hooks, and nested walks from a hook.
#include "syntax/walker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "syntax/parser.h"

namespace zorvik::syntax {
namespace {

// Records the source text of every node it enters, and "/" when leaving a statement.
class Recorder : public Walker<Recorder> {
 public:
  explicit Recorder(std::string_view text) : text_(text) {}

  auto visit_stmt(const Stmt& node) -> bool {
    add(node.range);
    return true;
  }
  void leave_stmt(const Stmt&) { log += "/ "; }
  auto visit_expr(const Expr& node) -> bool {
    add(node.range);
    return !node.is<Lambda>();  // the body of a lambda is skipped
  }
  auto visit_arg(const Arg& node) -> bool {
    add(node.range);
    return true;
  }
  auto visit_keyword(const Keyword& node) -> bool {
    add(node.range);
    return true;
  }

  std::string log;

 private:
  void add(Range range) {
    log += text_.substr(range.start, range.end - range.start);
    log += ' ';
  }
  std::string_view text_;
};

auto record(std::string_view text) -> std::string {
  auto parsed = parse_module(text);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
  Recorder recorder(text);
  recorder.walk(parsed->body());
  return recorder.log;
}

TEST(Walker, VisitsInSourceOrder) {
  EXPECT_EQ(record("@d\ndef f(a=1, *, b=2): pass\n"),
            "def f(a=1, *, b=2): pass d a 1 b 2 pass / / ");
  EXPECT_EQ(record("f(a, k=1, *b)\n"), "f(a, k=1, *b) f(a, k=1, *b) f a k=1 1 *b b / ");
  EXPECT_EQ(record("x = a if b else c\n"), "x = a if b else c x a if b else c a b c / ");
  EXPECT_EQ(record("y = {k: v, **m}\n"), "y = {k: v, **m} y {k: v, **m} k v m / ");
  EXPECT_EQ(record("z = [e for t in s if c]\n"),
            "z = [e for t in s if c] z [e for t in s if c] e t s c / ");
  EXPECT_EQ(record("g = lambda q: q + 1\n"), "g = lambda q: q + 1 g lambda q: q + 1 / ");
}

// A list of statements is walked in its own order, whether or not it is one block of one tree.
TEST(Walker, StatementListsNeedNotBeABlock) {
  const std::string text = "a = 1\nb = 2\nc = 3\n";
  auto first = parse_module(text);
  auto second = parse_module(text);
  ASSERT_TRUE(first.has_value() && second.has_value());
  const std::vector<Stmt*> statements = {first->body()[2], first->body()[0], second->body()[1],
                                         first->body()[1]};
  Recorder recorder(text);
  recorder.walk(statements);
  EXPECT_EQ(recorder.log, "c = 3 c 3 / a = 1 a 1 / b = 2 b 2 / b = 2 b 2 / ");
}

// Keeps "inside a class" as context by walking the class body itself.
class MethodFinder : public Walker<MethodFinder> {
 public:
  auto visit_stmt(const Stmt& node) -> bool {
    if (const auto* def = node.as<FunctionDef>()) {
      found += std::string(def->name.text) + (in_class_ ? ":method " : ":function ");
    }
    if (node.is<ClassDef>()) {
      bool saved = std::exchange(in_class_, true);
      walk_children(node);
      in_class_ = saved;
      return false;
    }
    return true;
  }
  std::string found;

 private:
  bool in_class_ = false;
};

TEST(Walker, HooksCanKeepContext) {
  auto parsed = parse_module(
      "def a(): pass\nclass K:\n    def b(self): pass\n    class L:\n        def c(self): "
      "pass\ndef d(): pass\n");
  ASSERT_TRUE(parsed.has_value());
  MethodFinder finder;
  finder.walk(parsed->body());
  EXPECT_EQ(finder.found, "a:function b:method c:method d:function ");
}

}  // namespace
}  // namespace zorvik::syntax
