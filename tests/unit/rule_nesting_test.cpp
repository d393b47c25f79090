// Every rule over statements nested as far as Python lets them: an `elif` chain as long as the
// file (each clause is an `If` inside the one before, with no indentation to bound it), and
// compound statements indented as deep as the tokenizer allows. The rules run on a thread with
// a small stack, so that a rule that recursed once per `elif` fails here at once instead of
// only on a file of megabytes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "findings/finding.h"
#include "pipeline/rule_table.h"
#include "syntax/parser.h"

namespace zorvik {
namespace {

struct Job {
  std::string_view path;
  std::string_view source;
  const syntax::ParseResult* parse;
  std::vector<std::string> messages;  // of every rule, in table order
};

auto run_rules(void* raw) -> void* {
  auto* job = static_cast<Job*>(raw);
  for (const Rule& rule : rule_table()) {
    Diagnostics out;
    rule.check(RuleInput(job->path, job->source, *job->parse), out);
    for (const Diagnostic& diagnostic : out) {
      job->messages.push_back(std::string(rule.code) + " " + diagnostic.message);
    }
  }
  return nullptr;
}

// The messages of every rule on `source` filed at `path`, from a thread with a 1 MiB stack.
auto messages_on_small_stack(std::string_view path, const std::string& source)
    -> std::vector<std::string> {
  auto parsed = syntax::parse_module(source);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) {
    return {};
  }
  Job job{path, source, &*parsed, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{1} << 20);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, run_rules, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.messages;
}

auto contains(const std::vector<std::string>& messages, std::string_view wanted) -> bool {
  for (const std::string& message : messages) {
    if (message == wanted) {
      return true;
    }
  }
  return false;
}

TEST(RuleNesting, ElifChainsAsLongAsTheFile) {
  // Each clause binds a constant and defines a function; the last clause's findings show
  // that every rule reached the end of the chain.
  constexpr int kClauses = 20000;
  std::string source = "if x == 0:\n    pass\n";
  for (int i = 1; i < kClauses; ++i) {
    const std::string n = std::to_string(i);
    source += "elif x == " + n + ":\n    C" + n + " = 1\n    def f" + n + "(a): pass\n";
  }
  source += "else:\n    def _last(a=1):\n        '''Doc.'''\n";
  for (std::string_view path : {"pkg/__init__.py", "test_chain.py"}) {
    const auto messages = messages_on_small_stack(path, source);
    const std::string last = std::to_string(kClauses - 1);
    EXPECT_TRUE(contains(messages, "ZV004 Constant C" + last + " must be annotated Final"));
    EXPECT_TRUE(contains(messages, "ZV005 Input `a` must be positional-only or keyword-only"))
        << path;
    EXPECT_TRUE(contains(messages, "ZV002 Non-public input `a` must be required")) << path;
  }
}

TEST(RuleNesting, IndentationAsDeepAsTheTokenizerAllows) {
  // Ninety-eight levels of every compound statement in turn, a class and a method inside.
  const std::vector<std::string> openers = {
      "if a:", "for b in c:", "while d:", "with e:", "try:", "def f():", "class G:",
  };
  std::string source;
  int depth = 0;
  for (; depth < 96; ++depth) {
    source += std::string(depth, ' ') + openers[depth % openers.size()] + "\n";
  }
  source += std::string(depth, ' ') + "class Deep:\n";
  source += std::string(depth + 1, ' ') + "def m(self):\n";
  source += std::string(depth + 2, ' ') + "self.value = 1\n";
  for (int level = depth - 1; level >= 0; --level) {
    if (openers[level % openers.size()] == "try:") {
      source += std::string(level, ' ') + "finally:\n" + std::string(level + 1, ' ') + "pass\n";
    }
  }
  const auto messages = messages_on_small_stack("pkg/__init__.py", source);
  EXPECT_TRUE(contains(messages,
                       "ZV012 Instance data field `value` is implicit; use private storage for "
                       "internal state, or declare instance data or expose a property for public "
                       "access."));
}

}  // namespace
}  // namespace zorvik
