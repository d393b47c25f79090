// The children of each node kind in source order, generated from nodes.def, and the node
// lists built from them.
#include "syntax/walker.h"

#include <algorithm>
#include <utility>

namespace zorvik::syntax {
namespace {

// A node still to be listed, or (with `close`) the entry whose subtree ends here.
struct Pending {
  const void* node;
  std::uint32_t index;
  NodeFamily family;
  bool close;
};

template <class T>
struct FamilyOf;
#define ZORVIK_FAMILY_OF(Family, Type, hook)                 \
  template <>                                                \
  struct FamilyOf<Type> {                                    \
    static constexpr NodeFamily kValue = NodeFamily::Family; \
  };
ZORVIK_NODE_FAMILIES(ZORVIK_FAMILY_OF)
#undef ZORVIK_FAMILY_OF

// Collects the children of one node, in source order.
class Out {
 public:
  explicit Out(std::vector<Pending>& out) : out_(out) {}

  template <class T>
  void add(const T* node) {
    if (node != nullptr) {
      out_.push_back({node, 0, FamilyOf<T>::kValue, false});
    }
  }
  template <class T>
  void add(Seq<T*> nodes) {
    for (const T* node : nodes) {
      add(node);
    }
  }

  // Positional arguments and keywords may interleave (`f(a, k=1, *b)`): merge by position.
  void by_position(ExprSeq args, Seq<Keyword*> keywords) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < args.size() || j < keywords.size()) {
      if (j == keywords.size() ||
          (i < args.size() && args[i]->range.start < keywords[j]->range.start)) {
        add(args[i++]);
      } else {
        add(keywords[j++]);
      }
    }
  }

  // `{k: v, **m}` and `{k: p, **rest}`: each key (null for `**`) before its value.
  template <class V>
  void pairs(ExprSeq keys, Seq<V*> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i < keys.size()) {
        add(keys[i]);
      }
      add(values[i]);
    }
  }

  // Each parameter followed by its default; defaults belong to the last positional
  // parameters, across the `/`.
  void parameters(const Arguments& node) {
    std::size_t positional = node.posonlyargs.size() + node.args.size();
    std::size_t first_default = positional - std::min(positional, node.defaults.size());
    std::size_t index = 0;
    auto positional_arg = [&](const Arg* arg) {
      add(arg);
      if (index >= first_default && index - first_default < node.defaults.size()) {
        add(node.defaults[index - first_default]);
      }
      ++index;
    };
    for (const Arg* arg : node.posonlyargs) {
      positional_arg(arg);
    }
    for (const Arg* arg : node.args) {
      positional_arg(arg);
    }
    add(node.vararg);
    for (std::size_t i = 0; i < node.kwonlyargs.size(); ++i) {
      add(node.kwonlyargs[i]);
      if (i < node.kw_defaults.size()) {
        add(node.kw_defaults[i]);
      }
    }
    add(node.kwarg);
  }

 private:
  std::vector<Pending>& out_;
};

// children_at<R>(node, out): the children at place R of the node's walk. (The output's type
// is a parameter so that the fields at other places are never compiled.)
#define ZORVIK_STMT(Type, Kind, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_EXPR(Type, Kind, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_PATTERN(Type, Kind, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_NODE(Type, name) ZORVIK_CHILDREN_AT(Type)
#define ZORVIK_CHILDREN_AT(Type)                             \
  template <int R, class O>                                  \
  [[maybe_unused]] void children_at(const Type& n, O& out) { \
    static_cast<void>(n);                                    \
    static_cast<void>(out);
#define ZORVIK_FIELD(type, name, initial, walk, dump) \
  if constexpr (R == (walk)) {                        \
    out.add(n.name);                                  \
  }
#define ZORVIK_WALK_STEP(walk, statement) \
  if constexpr (R == (walk)) {            \
    statement;                            \
  }
#define ZORVIK_END }
#include "syntax/nodes.def"
#undef ZORVIK_CHILDREN_AT

constexpr int kMostPlaces = 8;

template <class T>
void children(const T& node, Out& out) {
  [&]<int... R>(std::integer_sequence<int, R...>) {
    (children_at<R + 1>(node, out), ...);
  }(std::make_integer_sequence<int, kMostPlaces>{});
}

void append_children(const Pending& item, std::vector<Pending>& list) {
  Out out(list);
  auto list_children = [&out](const auto& node) { children(node, out); };
  switch (item.family) {
    case NodeFamily::Stmt:
      return with_type(*static_cast<const Stmt*>(item.node), list_children);
    case NodeFamily::Expr:
      return with_type(*static_cast<const Expr*>(item.node), list_children);
    case NodeFamily::Pattern:
      return with_type(*static_cast<const Pattern*>(item.node), list_children);
#define ZORVIK_NODE(Type, name) \
  case NodeFamily::Type:        \
    return children(*static_cast<const Type*>(item.node), out);
#include "syntax/nodes.def"
  }
}

// Lets a node find its own entry again; nodes keep their index where they have room.
void remember_index(const Pending& item, std::uint32_t index) {
  switch (item.family) {
    case NodeFamily::Stmt:
      static_cast<const Stmt*>(item.node)->flat_index = index & 0xFFFFFF;
      return;
    case NodeFamily::Expr:
      static_cast<const Expr*>(item.node)->flat_index = index & 0xFFFFFF;
      return;
    case NodeFamily::Pattern:
      static_cast<const Pattern*>(item.node)->flat_index = index & 0xFFFFFF;
      return;
    case NodeFamily::Arguments:
      static_cast<const Arguments*>(item.node)->flat_index.value = index;
      return;
    case NodeFamily::ExceptHandler:
      static_cast<const ExceptHandler*>(item.node)->flat_index.value = index;
      return;
    default:
      return;
  }
}

// Lists the subtrees of `roots` (given last first) in walk order: pre-order, each entry
// closed with the index past its subtree once all of its descendants are listed.
template <bool kRemember>
void flatten(std::vector<Pending>& stack, std::vector<FlatNode>& out) {
  while (!stack.empty()) {
    Pending item = stack.back();
    stack.pop_back();
    if (item.close) {
      out[item.index].end = static_cast<std::uint32_t>(out.size());
      continue;
    }
    auto index = static_cast<std::uint32_t>(out.size());
    out.push_back({item.node, index + 1, item.family});
    if constexpr (kRemember) {
      remember_index(item, index);
    }
    auto first_child = stack.size() + 1;
    stack.push_back({nullptr, index, item.family, true});
    append_children(item, stack);
    if (stack.size() == first_child) {
      stack.pop_back();  // a leaf: its end is already right
      continue;
    }
    // Children come in source order; the stack pops from the back.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
  }
}

// Scratch space kept between files, so listing a tree allocates only while the largest
// tree so far grows.
auto pending_stack() -> std::vector<Pending>& {
  thread_local std::vector<Pending> stack;
  return stack;
}
auto spare_list() -> std::vector<FlatNode>& {
  thread_local std::vector<FlatNode> spare;
  return spare;
}
auto live_trees() -> FlatTree*& {
  thread_local FlatTree* first = nullptr;
  return first;
}

}  // namespace

namespace detail {
auto open_nodes() -> std::vector<std::uint32_t>& {
  thread_local std::vector<std::uint32_t> open;
  return open;
}
}  // namespace detail

FlatTree::FlatTree(StmtList body) : body_(body), registry_(&live_trees()) {
  auto& first = *registry_;
  next_ = first;
  if (first != nullptr) {
    first->prev_ = this;
  }
  first = this;
}

FlatTree::~FlatTree() {
  unlink();
  auto& spare = spare_list();
  if (nodes_.capacity() > spare.capacity()) {
    nodes_.clear();
    spare.swap(nodes_);
  }
}

auto FlatTree::nodes() -> std::span<const FlatNode> {
  if (!built_) {
    build();
  }
  return nodes_;
}

void FlatTree::build() {
  built_ = true;
  nodes_.swap(spare_list());
  nodes_.clear();
  auto& stack = pending_stack();
  stack.clear();
  for (auto it = body_.rbegin(); it != body_.rend(); ++it) {
    stack.push_back({*it, 0, NodeFamily::Stmt, false});
  }
  flatten<true>(stack, nodes_);
}

auto FlatTree::find_here(const void* node, std::uint32_t hint) const -> Place {
  // A node keeps the low 24 bits of its index at least: try each index with those bits.
  for (std::size_t index = hint; index < nodes_.size(); index += std::size_t{1} << 24) {
    if (nodes_[index].node == node) {
      return {nodes_.data(), static_cast<std::uint32_t>(index)};
    }
  }
  return {};
}

auto FlatTree::find(const void* node, std::uint32_t hint) -> Place {
  for (FlatTree* tree = live_trees(); tree != nullptr; tree = tree->next_) {
    if (tree->built_) {
      if (auto place = tree->find_here(node, hint); place.nodes != nullptr) {
        tree->to_front();
        return place;
      }
    }
  }
  // The first walk of a tree lists it. Rules begin at the module's statements, so a tree whose
  // body holds the node is the one to list; failing that, any tree not listed yet may hold it.
  for (FlatTree* tree = live_trees(); tree != nullptr; tree = tree->next_) {
    if (!tree->built_ &&
        std::find(tree->body_.begin(), tree->body_.end(), node) != tree->body_.end()) {
      tree->build();
      tree->to_front();
      return tree->find_here(node, hint);
    }
  }
  for (FlatTree* tree = live_trees(); tree != nullptr; tree = tree->next_) {
    if (!tree->built_) {
      tree->build();
      if (auto place = tree->find_here(node, hint); place.nodes != nullptr) {
        tree->to_front();
        return place;
      }
    }
  }
  return {};
}

// The tree walked last is the first one asked next time.
void FlatTree::to_front() {
  auto& first = *registry_;
  if (first == this) {
    return;
  }
  unlink();
  next_ = first;
  first->prev_ = this;
  first = this;
}

void FlatTree::unlink() {
  if (prev_ != nullptr) {
    prev_->next_ = next_;
  } else {
    *registry_ = next_;
  }
  if (next_ != nullptr) {
    next_->prev_ = prev_;
  }
  prev_ = nullptr;
  next_ = nullptr;
}

void flatten_subtree(NodeFamily family, const void* node, std::vector<FlatNode>& out) {
  out.clear();
  // Not the shared stack: this may run while a tree is being walked, never while listed.
  std::vector<Pending> stack{{node, 0, family, false}};
  flatten<false>(stack, out);
}

}  // namespace zorvik::syntax
