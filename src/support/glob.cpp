/*
 * Compiles a glob pattern into one of two matchers and runs it over UTF-8 text. compile hands the
 * pattern to Builder, which parses it into a tree of nodes in which each character-consuming atom
 * gets one entry in positions_. With at most 64 positions, analyse derives first, last and follow
 * sets of one 64-bit word each, and build_single_word_tables folds them into lookup tables for
 * matches_single_word. With more positions, thompson builds a choice-state automaton that
 * matches_automaton walks instead. Only one of the two forms is built for a pattern, and matches
 * chooses between them by whether nfa_ is empty.
 */
#include "support/glob.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "support/utf8.h"

namespace zorvik {
namespace {

// Bytes that are not valid UTF-8 decode to values above the Unicode range, one per byte, so
// that they still match themselves and nothing else.
constexpr std::uint32_t kInvalidByteBase = 0x110000;

// Decodes the code point at `text[index]` and advances `index` past it; a bad byte is stepped
// over alone, so that each one keeps its own value.
auto decode(std::string_view text, std::size_t& index) -> std::uint32_t {
  // A lead byte below 0x80 is a whole code point in UTF-8, so it is returned without calling the
  // general decoder.
  const auto lead = static_cast<unsigned char>(text[index]);
  if (lead < 0x80) {  // paths are mostly ASCII, which the matcher reads byte by byte
    ++index;
    return lead;
  }
  const DecodedChar decoded = decode_utf8_char(text, index);
  // For example the lone byte 0xFF becomes kInvalidByteBase + 0xFF and index moves by one, so the
  // following byte is decoded on its own.
  if (!decoded.valid) {
    ++index;
    return kInvalidByteBase + lead;
  }
  index += decoded.length;
  return decoded.code_point;
}

// Sets of positions are spans of 64-bit words; these helpers work on `words` of them.
void set_bit(std::uint64_t* set, std::size_t bit) {
  // Bit `bit` lives in word bit / 64 at offset bit % 64; position 70, for example, is bit 6 of
  // word 1.
  set[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void unite(std::uint64_t* into, const std::uint64_t* from, std::size_t words) {
  for (std::size_t w = 0; w < words; ++w) {
    into[w] |= from[w];
  }
}

template <class Visit>
void for_each_bit(const std::uint64_t* set, std::size_t words, Visit visit) {
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t bits = set[w];
    while (bits != 0) {
      // countr_zero yields the lowest set bit and bits &= bits - 1 clears it, so positions are
      // visited in ascending order: word 1 holding 0b1010 visits 65, then 67.
      visit(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      bits &= bits - 1;
    }
  }
}

}  // namespace

// Parses a pattern into a small expression tree (atoms, sequences, alternatives, stars and
// optional parts) and then computes the automaton's first, last and follow sets from it.
class Glob::Builder {
 public:
  // The builder writes straight into glob_; pattern_ must outlive it, which compile arranges by
  // pointing it at the glob's own copy of the pattern.
  Builder(Glob& glob, std::string_view pattern) : glob_(glob), pattern_(pattern) {}

  auto build() -> std::expected<void, GlobError> {
    auto root = parse();
    if (!root) {
      return std::unexpected(root.error());
    }
    // Above 64 positions only the automaton is built; first_, last_ and follow_ keep the
    // constructor's values, and matches then consults nfa_ alone.
    if (glob_.positions_.size() > 64) {
      build_automaton(*root);
      return {};
    }
    // The division rounds up, so here the result is at most 1. A pattern with no positions, such
    // as the empty one, still gets one word so that first_[0] and last_[0] exist.
    glob_.words_ = (glob_.positions_.size() + 63) / 64;
    if (glob_.words_ == 0) {
      glob_.words_ = 1;
    }
    // One row of words_ words per position, all zero until analyse links positions together.
    glob_.follow_.assign(glob_.positions_.size() * glob_.words_, 0);
    Sets sets = analyse(*root);
    glob_.first_ = std::move(sets.first);
    glob_.last_ = std::move(sets.last);
    glob_.nullable_ = sets.nullable;
    build_single_word_tables();
    return {};
  }

 private:
  enum class NodeKind : std::uint8_t { atom, sequence, alternatives, star, optional };
  struct Node {
    NodeKind kind;
    std::size_t position = 0;           // atom: its position
    std::vector<std::size_t> children;  // sequence, alternatives: parts; star, optional: one
  };
  struct Sets {
    std::vector<std::uint64_t> first;
    std::vector<std::uint64_t> last;
    bool nullable = true;
  };

  // The message quotes the whole pattern, e.g. compiling "a[b" gives "error parsing glob `a[b`:
  // unclosed character class; missing `]`".
  auto fault(GlobFault kind, std::string_view what) const -> std::unexpected<GlobError> {
    std::string message = "error parsing glob `";
    message.append(pattern_);
    message.append("`: ");
    message.append(what);
    return std::unexpected(GlobError{kind, std::move(message)});
  }

  // Nodes refer to each other by index into nodes_, which keeps growing while children are built;
  // the returned value is the new node's index.
  auto add_node(NodeKind kind, std::vector<std::size_t> children = {}) -> std::size_t {
    nodes_.push_back(Node{kind, 0, std::move(children)});
    return nodes_.size() - 1;
  }

  // Each atom adds exactly one entry to positions_, so the number of atoms parsed is what decides
  // between the two matchers.
  auto add_atom(PositionKind kind, std::uint32_t value) -> std::size_t {
    glob_.positions_.push_back(Position{kind, value});
    const std::size_t node = add_node(NodeKind::atom);
    nodes_[node].position = glob_.positions_.size() - 1;
    return node;
  }

  // One any position under a star: any character, "/" included, zero or more times.
  auto add_any_run() -> std::size_t {
    return add_node(NodeKind::star, {add_atom(PositionKind::any, 0)});
  }

  // Reads the pattern left to right into flat lists: top outside braces, current inside them. A
  // closed group becomes one alternatives node holding a sequence per comma-separated part and is
  // appended to top. The root is one sequence node over top.
  auto parse() -> std::expected<std::size_t, GlobError> {
    std::vector<std::size_t> top;
    std::vector<std::size_t> alternatives;  // finished alternatives of the open group
    std::vector<std::size_t> current;       // the alternative being read
    bool in_group = false;
    std::size_t i = 0;
    while (i < pattern_.size()) {
      // Picked anew for each character, because '{' and '}' switch between the two lists.
      std::vector<std::size_t>& items = in_group ? current : top;
      const char c = pattern_[i];
      if (c == '\\') {
        if (i + 1 == pattern_.size()) {
          return fault(GlobFault::dangling_escape, "dangling backslash at the end");
        }
        ++i;
        items.push_back(add_atom(PositionKind::literal, decode(pattern_, i)));
      } else if (c == '?') {
        items.push_back(add_atom(PositionKind::any, 0));
        ++i;
      } else if (c == '*') {
        const std::size_t start = i;
        // A run of stars is one unit, so "***" yields a single any run, the same as "*".
        while (i < pattern_.size() && pattern_[i] == '*') {
          ++i;
        }
        const bool whole_component = !in_group && i - start == 2 &&
                                     (start == 0 || pattern_[start - 1] == '/') &&
                                     (i == pattern_.size() || pattern_[i] == '/');
        if (whole_component && i < pattern_.size()) {
          // "**/" is any number of leading components, none included: (.*/)?
          ++i;
          const std::size_t slash = add_atom(PositionKind::literal, '/');
          const std::size_t run = add_node(NodeKind::sequence, {add_any_run(), slash});
          items.push_back(add_node(NodeKind::optional, {run}));
        } else {
          items.push_back(add_any_run());
        }
      } else if (c == '[') {
        auto atom = parse_class(i);
        if (!atom) {
          return std::unexpected(atom.error());
        }
        items.push_back(*atom);
      } else if (c == '{') {
        if (in_group) {
          return fault(GlobFault::nested_alternates, "nested alternate groups are not allowed");
        }
        in_group = true;
        ++i;
      } else if (c == '}') {
        if (!in_group) {
          return fault(GlobFault::unopened_alternates,
                       "unopened alternate group; `}` without a preceding `{`");
        }
        // The last part is closed like one before a comma, so "{a,}" has two alternatives, the
        // second an empty sequence that makes the group nullable.
        alternatives.push_back(add_node(NodeKind::sequence, std::move(current)));
        current.clear();
        top.push_back(add_node(NodeKind::alternatives, std::move(alternatives)));
        alternatives.clear();
        in_group = false;
        ++i;
      } else if (c == ',' && in_group) {
        alternatives.push_back(add_node(NodeKind::sequence, std::move(current)));
        current.clear();
        ++i;
      } else {
        items.push_back(add_atom(PositionKind::literal, decode(pattern_, i)));
      }
    }
    if (in_group) {
      return fault(GlobFault::unclosed_alternates, "unclosed alternate group; missing `}`");
    }
    return add_node(NodeKind::sequence, std::move(top));
  }

  // Reads one class member at `i`: a character, or an escaped one.
  auto class_member(std::size_t& i) -> std::expected<std::uint32_t, GlobError> {
    // A backslash makes the next character a plain member, so an escaped ']' does not close the
    // class.
    if (pattern_[i] == '\\') {
      if (i + 1 == pattern_.size()) {
        return fault(GlobFault::dangling_escape, "dangling backslash at the end");
      }
      ++i;
    }
    return decode(pattern_, i);
  }

  auto parse_class(std::size_t& i) -> std::expected<std::size_t, GlobError> {
    const auto unclosed = [&] {
      return fault(GlobFault::unclosed_class, "unclosed character class; missing `]`");
    };
    ++i;  // the "["
    // The class records where its ranges begin in ranges_ and, once closed, how many it added; a
    // single character is stored as a range with low equal to high.
    CharClass char_class{static_cast<std::uint32_t>(glob_.ranges_.size()), 0, false};
    if (i < pattern_.size() && (pattern_[i] == '!' || pattern_[i] == '^')) {
      char_class.negated = true;
      ++i;
    }
    bool first = true;
    while (true) {
      if (i >= pattern_.size()) {
        return unclosed();
      }
      // first lets a ']' right after '[' or the negation be a member, so "[]a]" holds ']' and 'a'.
      if (pattern_[i] == ']' && !first) {
        ++i;
        break;
      }
      first = false;
      const std::size_t member_start = i;
      auto low = class_member(i);
      if (!low) {
        return std::unexpected(low.error());
      }
      std::uint32_t high = *low;
      // A '-' starts a range only when something other than ']' follows it; in "[a-]" it is left
      // for the next pass and becomes a member itself.
      if (i + 1 < pattern_.size() && pattern_[i] == '-' && pattern_[i + 1] != ']') {
        ++i;
        auto end = class_member(i);
        if (!end) {
          return std::unexpected(end.error());
        }
        high = *end;
        // Bounds compare as decoded code points, so "[z-a]" fails while "[a-z]" covers 26 letters;
        // the message quotes the range's text from member_start to i.
        if (high < *low) {
          std::string what = "invalid range `";
          what.append(pattern_.substr(member_start, i - member_start));
          what.append("` in a character class");
          return fault(GlobFault::invalid_range, what);
        }
      }
      glob_.ranges_.push_back(Range{*low, high});
      ++char_class.range_count;
    }
    glob_.classes_.push_back(char_class);
    return add_atom(PositionKind::char_class,
                    static_cast<std::uint32_t>(glob_.classes_.size() - 1));
  }

  // Thompson's construction, built back to front: `next` is the state to go on with after
  // the node has matched. Edges are collected per state first and flattened at the end.
  auto add_state(std::uint32_t position, std::vector<std::uint32_t> edges) -> std::uint32_t {
    // Edges wait in state_edges_ until build_automaton flattens them, because a star's loop state
    // gets its edges only after its body exists.
    glob_.nfa_.push_back(NfaState{position, 0, 0});
    state_edges_.push_back(std::move(edges));
    return static_cast<std::uint32_t>(glob_.nfa_.size() - 1);
  }

  // Returns the entry state of node `index`'s fragment, wired so that a finished match of the node
  // goes on to `next`.
  auto thompson(std::size_t index, std::uint32_t next) -> std::uint32_t {
    const Node& node = nodes_[index];
    switch (node.kind) {
      case NodeKind::atom:
        // An atom state has exactly one edge; matches_automaton relies on this when it follows
        // nfa_edges_[first_edge] after a character.
        return add_state(static_cast<std::uint32_t>(node.position), {next});
      case NodeKind::sequence: {
        // Copied: building appends nothing to nodes_, but the children are walked backwards.
        const std::vector<std::size_t> children = node.children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
          next = thompson(*child, next);
        }
        return next;
      }
      case NodeKind::alternatives: {
        // Every alternative ends at the same next, and the choice state fans out to their entry
        // states.
        const std::vector<std::size_t> children = node.children;
        std::vector<std::uint32_t> entries;
        entries.reserve(children.size());
        for (const std::size_t child : children) {
          entries.push_back(thompson(child, next));
        }
        return add_state(kChoice, std::move(entries));
      }
      case NodeKind::star: {
        const std::size_t child = node.children.front();
        // The loop state exists before its body so the body can lead back to it; its edges, body
        // and then next, are filled in afterwards.
        const std::uint32_t loop = add_state(kChoice, {});
        const std::uint32_t body = thompson(child, loop);
        state_edges_[loop] = {body, next};
        return loop;
      }
      case NodeKind::optional: {
        // Like a star without the loop: the choice state either enters the body or skips straight
        // to next.
        const std::uint32_t body = thompson(node.children.front(), next);
        return add_state(kChoice, {body, next});
      }
    }
    return next;
  }

  void build_automaton(std::size_t root) {
    // Created before anything else, the accept state is state 0 and has no edges; the whole tree
    // is built to end at it.
    glob_.nfa_accept_ = add_state(kChoice, {});
    glob_.nfa_start_ = thompson(root, glob_.nfa_accept_);
    // Each state's edges become one contiguous run of nfa_edges_; states with edges {3} and {1, 2}
    // get offsets 0 and 1 with counts 1 and 2.
    for (std::size_t s = 0; s < glob_.nfa_.size(); ++s) {
      glob_.nfa_[s].first_edge = static_cast<std::uint32_t>(glob_.nfa_edges_.size());
      glob_.nfa_[s].edge_count = static_cast<std::uint32_t>(state_edges_[s].size());
      glob_.nfa_edges_.insert(glob_.nfa_edges_.end(), state_edges_[s].begin(),
                              state_edges_[s].end());
    }
    state_edges_.clear();
  }

  void build_single_word_tables() {
    const std::size_t count = glob_.positions_.size();
    // Bit p of entry c is set when position p accepts ASCII c; for "a?" entry 'a' has bits 0 and
    // 1, entry 'b' only bit 1.
    glob_.ascii_accepts_.assign(128, 0);
    for (std::uint32_t c = 0; c < 128; ++c) {
      for (std::size_t p = 0; p < count; ++p) {
        if (glob_.accepts(glob_.positions_[p], c)) {
          glob_.ascii_accepts_[c] |= std::uint64_t{1} << p;
        }
      }
    }
    // Positions are split into groups of 8 so each byte of a consumed set indexes a 256-entry row;
    // 10 positions give 2 groups and 512 entries. Byte 0 stays zero, since no consumed positions
    // bring no follow positions.
    const std::size_t groups = (count + 7) / 8;
    glob_.follow_by_byte_.assign(groups * 256, 0);
    for (std::size_t g = 0; g < groups; ++g) {
      for (std::size_t byte = 1; byte < 256; ++byte) {
        std::uint64_t follow = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
          const std::size_t p = g * 8 + bit;
          if ((byte >> bit & 1) != 0 && p < count) {
            follow |= glob_.follow_[p];
          }
        }
        glob_.follow_by_byte_[g * 256 + byte] = follow;
      }
    }
  }

  auto empty_set() const -> std::vector<std::uint64_t> {
    return std::vector<std::uint64_t>(glob_.words_, 0);
  }

  // Every position of `from` may be followed by every position of `to`.
  void link(const std::vector<std::uint64_t>& from, const std::vector<std::uint64_t>& to) {
    const std::size_t words = glob_.words_;
    // For "ab", linking last {0} to first {1} sets bit 1 in follow row 0.
    for_each_bit(from.data(), words, [&](std::size_t position) {
      unite(glob_.follow_.data() + position * words, to.data(), words);
    });
  }

  // Returns which positions can start and end a match of node `index` and whether it matches empty
  // text, recording follow links into glob_.follow_ along the way.
  auto analyse(std::size_t index) -> Sets {
    // Copied out: analysing children appends nothing, but keeps the reference question moot.
    const Node node = nodes_[index];
    switch (node.kind) {
      case NodeKind::atom: {
        Sets sets{empty_set(), empty_set(), false};
        set_bit(sets.first.data(), node.position);
        set_bit(sets.last.data(), node.position);
        return sets;
      }
      case NodeKind::sequence: {
        Sets sets{empty_set(), empty_set(), true};
        for (const std::size_t child : node.children) {
          Sets next = analyse(child);
          // Everything that can end the sequence so far may be followed by the child's first
          // positions; in "ab*c" this links a to c as well, since the nullable star left a in
          // last.
          link(sets.last, next.first);
          // While all children so far can be empty, the child's first positions can also start the
          // whole sequence.
          if (sets.nullable) {
            unite(sets.first.data(), next.first.data(), glob_.words_);
          }
          // A nullable child keeps the earlier last positions as possible ends.
          if (next.nullable) {
            unite(next.last.data(), sets.last.data(), glob_.words_);
          }
          sets.last = std::move(next.last);
          sets.nullable = sets.nullable && next.nullable;
        }
        return sets;
      }
      case NodeKind::alternatives: {
        // A group is nullable only if some alternative is, so this starts false.
        Sets sets{empty_set(), empty_set(), false};
        for (const std::size_t child : node.children) {
          const Sets next = analyse(child);
          unite(sets.first.data(), next.first.data(), glob_.words_);
          unite(sets.last.data(), next.last.data(), glob_.words_);
          sets.nullable = sets.nullable || next.nullable;
        }
        return sets;
      }
      case NodeKind::star: {
        Sets sets = analyse(node.children.front());
        // Linking the body's last positions to its first lets it repeat; for "*" the any position
        // follows itself.
        link(sets.last, sets.first);
        sets.nullable = true;
        return sets;
      }
      case NodeKind::optional: {
        Sets sets = analyse(node.children.front());
        sets.nullable = true;
        return sets;
      }
    }
    return Sets{empty_set(), empty_set(), true};
  }

  Glob& glob_;
  std::string_view pattern_;
  std::vector<Node> nodes_;
  std::vector<std::vector<std::uint32_t>> state_edges_;
};

// One zero word each so that first_[0] and last_[0] exist; with no positions nothing is first or
// last.
Glob::Glob() : words_(1), first_(1, 0), last_(1, 0) {}

auto Glob::compile(std::string_view pattern) -> std::expected<Glob, GlobError> {
  Glob glob;
  // The builder views the glob's own stored copy of the pattern and is finished with it before
  // glob is returned.
  glob.pattern_ = std::string(pattern);
  Builder builder(glob, glob.pattern_);
  if (auto built = builder.build(); !built) {
    return std::unexpected(built.error());
  }
  return glob;
}

auto Glob::accepts(const Position& position, std::uint32_t character) const -> bool {
  switch (position.kind) {
    case PositionKind::literal:
      return position.value == character;
    case PositionKind::any:
      return true;
    case PositionKind::char_class: {
      // For 'b' against "[!a-c]" the range makes it a member and negated turns that into a
      // rejection.
      const CharClass& char_class = classes_[position.value];
      bool member = false;
      for (std::uint32_t r = 0; r < char_class.range_count && !member; ++r) {
        const Range& range = ranges_[char_class.first_range + r];
        member = range.low <= character && character <= range.high;
      }
      return member != char_class.negated;
    }
  }
  return false;
}

auto Glob::matches_single_word(std::string_view text) const -> bool {
  const std::size_t groups = follow_by_byte_.size() / 256;
  // candidates are the positions allowed to consume the next character; consumed holds those used
  // by the latest one, which decides at the end whether the text may stop there.
  std::uint64_t candidates = first_[0];
  std::uint64_t consumed = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) {
      consumed = candidates & ascii_accepts_[byte];
      ++index;
    } else {
      // Non-ASCII characters skip the table and test each candidate position directly.
      const std::uint32_t character = decode(text, index);
      consumed = 0;
      for_each_bit(&candidates, 1, [&](std::size_t position) {
        if (accepts(positions_[position], character)) {
          consumed |= std::uint64_t{1} << position;
        }
      });
    }
    // No position takes this character, and candidates would be empty from here on, so the text
    // cannot match.
    if (consumed == 0) {
      return false;
    }
    candidates = 0;
    // For "a*" after 'a', consumed is bit 0, so group 0 reads entry 1, which is follow_[0]: the
    // star's position.
    for (std::size_t g = 0; g < groups; ++g) {
      candidates |= follow_by_byte_[g * 256 + ((consumed >> (g * 8)) & 0xFF)];
    }
  }
  // The text is non-empty here, since matches handles the empty case, so consumed belongs to its
  // final character.
  return (consumed & last_[0]) != 0;
}

auto Glob::matches_automaton(std::string_view text) const -> bool {
  // The states reached so far, with the choice states already followed through: only the
  // consuming states and the accepting one are kept. `seen` marks a state per step.
  std::vector<std::uint32_t> current;
  std::vector<std::uint32_t> next;
  // seen[s] == step means s was already added during this step, so a state reached along two paths
  // enters the list once.
  std::vector<std::uint32_t> seen(nfa_.size(), UINT32_MAX);
  std::vector<std::uint32_t> stack;
  const auto reach = [&](std::uint32_t state, std::uint32_t step,
                         std::vector<std::uint32_t>& into) {
    stack.push_back(state);
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      stack.pop_back();
      if (seen[s] == step) {
        continue;
      }
      seen[s] = step;
      const NfaState& at = nfa_[s];
      // Consuming states and the accept state are kept; any other choice state is expanded through
      // its edges.
      if (at.position != kChoice || s == nfa_accept_) {
        into.push_back(s);
        continue;
      }
      // Pushed in reverse so that edges are followed in their written order (it does not
      // change the answer, only keeps runs reproducible).
      for (std::uint32_t e = at.edge_count; e > 0; --e) {
        stack.push_back(nfa_edges_[at.first_edge + e - 1]);
      }
    }
  };
  std::uint32_t step = 0;
  reach(nfa_start_, step, current);
  std::size_t index = 0;
  // The loop stops early once no state survives; index then stays short of the end and the result
  // is false.
  while (index < text.size() && !current.empty()) {
    const std::uint32_t character = decode(text, index);
    ++step;
    next.clear();
    for (const std::uint32_t s : current) {
      const NfaState& at = nfa_[s];
      if (at.position != kChoice && accepts(positions_[at.position], character)) {
        // The atom's single edge leads to its successor, and any choice states after that are
        // expanded at once.
        reach(nfa_edges_[at.first_edge], step, next);
      }
    }
    current.swap(next);
  }
  return index == text.size() &&
         std::find(current.begin(), current.end(), nfa_accept_) != current.end();
}

auto Glob::matches(std::string_view text) const -> bool {
  // Only build_automaton fills nfa_, and it always adds the accept state, so a non-empty nfa_
  // marks a pattern of more than 64 positions.
  if (!nfa_.empty()) {
    return matches_automaton(text);
  }
  if (text.empty()) {
    return nullable_;
  }
  // The default glob has no tables: it is the empty pattern, which only the empty text matches.
  return !ascii_accepts_.empty() && matches_single_word(text);
}

}  // namespace zorvik
