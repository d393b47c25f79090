// The walk over real trees held in memory (the Python 3.11 standard library, or the folder
// ZORVIK_BENCH_CORPUS names), as rules make it: every node, or statements only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/walker.h"

namespace {

using zorvik::syntax::Expr;
using zorvik::syntax::ParseResult;
using zorvik::syntax::Pattern;
using zorvik::syntax::Stmt;
using zorvik::syntax::Walker;

struct Corpus {
  std::vector<std::string> texts;  // kept: the trees point into them
  std::vector<ParseResult> trees;
  std::int64_t nodes = 0;
};

// Every node of a tree, whatever its family.
class NodeCounter : public Walker<NodeCounter> {
 public:
#define COUNT_FAMILY(Family, Type, hook)                 \
  auto visit_##hook(const zorvik::syntax::Type&)->bool { \
    ++count;                                             \
    return true;                                         \
  }
  ZORVIK_NODE_FAMILIES(COUNT_FAMILY)
#undef COUNT_FAMILY
  std::int64_t count = 0;
};

auto count_nodes(const ParseResult& tree) -> std::int64_t {
  NodeCounter counter;
  counter.walk(tree.body());
  return counter.count;
}

auto corpus() -> const Corpus& {
  static const Corpus parsed = [] {
    const char* root = std::getenv("ZORVIK_BENCH_CORPUS");
    std::filesystem::path folder = root != nullptr ? root : "/usr/lib/python3.11";
    Corpus out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) {
        break;
      }
      if (it->path().extension() != ".py") {
        continue;
      }
      std::ifstream in(it->path(), std::ios::binary);
      out.texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    out.texts.shrink_to_fit();  // the trees' views must not move
    for (const auto& text : out.texts) {
      if (auto tree = zorvik::syntax::parse_module(text)) {
        out.nodes += count_nodes(*tree);
        out.trees.push_back(std::move(*tree));
      }
    }
    return out;
  }();
  return parsed;
}

// What a rule that reads every node pays for the walk itself.
class EveryNode : public Walker<EveryNode> {
 public:
  auto visit_expr(const Expr&) -> bool {
    ++seen;
    return true;
  }
  auto visit_pattern(const Pattern&) -> bool {
    ++seen;
    return true;
  }
  std::int64_t seen = 0;
};

// What a statement rule pays: expressions are skipped whole.
class StatementsOnly : public Walker<StatementsOnly> {
 public:
  auto visit_stmt(const Stmt&) -> bool {
    ++seen;
    return true;
  }
  void leave_stmt(const Stmt&) { ++left; }
  auto visit_expr(const Expr&) -> bool { return false; }
  auto visit_pattern(const Pattern&) -> bool { return false; }
  std::int64_t seen = 0;
  std::int64_t left = 0;
};

// Enumerating every node of trees already parsed (and so in cache as far as they fit).
void BM_WalkEveryNode(benchmark::State& state) {
  const Corpus& trees = corpus();
  for (auto _ : state) {
    for (const auto& tree : trees.trees) {
      EveryNode walker;
      walker.walk(tree.body());
      benchmark::DoNotOptimize(walker.seen);
    }
  }
  state.SetItemsProcessed(state.iterations() * trees.nodes);
}
BENCHMARK(BM_WalkEveryNode)->Unit(benchmark::kMillisecond);

// A file's traversal as the pipeline meets it: a fresh tree (its parse not timed), walked by
// `rules` rules, half of them statement rules.
void BM_WalkFreshTrees(benchmark::State& state) {
  const Corpus& trees = corpus();
  const auto rules = state.range(0);
  for (auto _ : state) {
    for (const auto& text : trees.texts) {
      state.PauseTiming();
      auto tree = zorvik::syntax::parse_module(text);
      state.ResumeTiming();
      if (!tree) {
        continue;
      }
      for (std::int64_t rule = 0; rule < rules; ++rule) {
        if (rule % 2 == 0) {
          EveryNode walker;
          walker.walk(tree->body());
          benchmark::DoNotOptimize(walker.seen);
        } else {
          StatementsOnly walker;
          walker.walk(tree->body());
          benchmark::DoNotOptimize(walker.left);
        }
      }
      state.PauseTiming();
      tree = std::unexpected(zorvik::syntax::SyntaxError{});  // freed untimed
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * trees.nodes);
}
BENCHMARK(BM_WalkFreshTrees)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
