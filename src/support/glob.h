// A glob matcher for file paths, compiled once and matched many times.
//
// Syntax (case-sensitive, the whole text must match, "/" is not special):
//   ?        any one character
//   *        any sequence of characters, "/" included
//   **       as a whole path component: any number of components. "**/x" matches x at any
//            depth (the top included), "x/**" everything below x, "a/**/b" also a/b.
//            Anywhere else (and inside {...}) it is the same as *.
//   [abc]    one character of the class; [!abc] and [^abc] negate it; a-z is a range; a "]"
//            right after the opening (or after the negation) is a member
//   {a,b}    any one of the alternatives; alternatives do not nest
//   \c       the character c itself
//
// Characters are Unicode code points of UTF-8 text; a byte that is not part of valid UTF-8
// stands for itself, so any file name can be matched.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

enum class GlobFault {
  unclosed_class,
  invalid_range,
  unopened_alternates,
  unclosed_alternates,
  nested_alternates,
  dangling_escape,
};

/// Why a pattern does not compile. `message` quotes the pattern and names the fault.
struct GlobError {
  GlobFault fault;
  std::string message;
};

/// A compiled glob. Compiling takes time and memory in proportion to the pattern's length;
/// matching takes time proportional to the text's length times the pattern's, however many
/// stars the pattern has, and never allocates for patterns of up to 64 character positions.
class Glob {
 public:
  /// The empty pattern, which matches only the empty text.
  Glob();

  /// Compiles `pattern`.
  /// Example: Glob::compile("tests/**/test_*.py")->matches("tests/a/test_b.py") is true.
  static auto compile(std::string_view pattern) -> std::expected<Glob, GlobError>;

  /// Whether the pattern matches the whole of `text`.
  [[nodiscard]] auto matches(std::string_view text) const -> bool;

  /// The pattern as it was given.
  [[nodiscard]] auto pattern() const -> const std::string& { return pattern_; }

 private:
  // The compiled form is a Glushkov automaton: one state per character-consuming position of
  // the pattern, with no empty transitions, so a match is one pass over the text that keeps
  // the set of live positions in a few machine words.
  enum class PositionKind : std::uint8_t { literal, any, char_class };
  struct Position {
    PositionKind kind;
    std::uint32_t value;  // the code point of a literal, the index of a class
  };
  struct CharClass {
    std::uint32_t first_range;  // index into ranges_
    std::uint32_t range_count;
    bool negated;
  };
  struct Range {
    std::uint32_t low;
    std::uint32_t high;
  };

  class Builder;

  [[nodiscard]] auto accepts(const Position& position, std::uint32_t character) const -> bool;
  [[nodiscard]] auto follow(std::size_t position) const -> const std::uint64_t* {
    return follow_.data() + position * words_;
  }

  std::string pattern_;
  std::vector<Position> positions_;
  std::vector<CharClass> classes_;
  std::vector<Range> ranges_;
  std::size_t words_ = 0;              // 64-bit words in one set of positions
  std::vector<std::uint64_t> first_;   // positions that can consume the first character
  std::vector<std::uint64_t> last_;    // positions after which the pattern may end
  std::vector<std::uint64_t> follow_;  // per position: the positions that may come next
  bool nullable_ = true;               // whether the pattern matches the empty text

  // Patterns of at most 64 positions (nearly all) match through two tables so that one
  // character costs a mask and a few lookups: the positions accepting each ASCII character,
  // and the union of the follow sets of every combination of 8 consecutive positions.
  [[nodiscard]] auto matches_single_word(std::string_view text) const -> bool;
  std::vector<std::uint64_t> ascii_accepts_;   // 128 sets
  std::vector<std::uint64_t> follow_by_byte_;  // 256 sets per group of 8 positions

  // Longer patterns would need a follow set per position, quadratic in the pattern (and
  // cubic to build). They match through a Thompson automaton instead: one state per position
  // plus one per choice point, linear in size, simulated one character at a time.
  static constexpr std::uint32_t kChoice = UINT32_MAX;  // a state that consumes nothing
  struct NfaState {
    std::uint32_t position = kChoice;  // the position it consumes, or kChoice
    std::uint32_t first_edge = 0;      // into nfa_edges_: where it may go next
    std::uint32_t edge_count = 0;
  };
  [[nodiscard]] auto matches_automaton(std::string_view text) const -> bool;
  std::vector<NfaState> nfa_;  // empty for patterns matched through the tables above
  std::vector<std::uint32_t> nfa_edges_;
  std::uint32_t nfa_start_ = 0;
  std::uint32_t nfa_accept_ = 0;  // a choice state without edges: reached, the text may end
};

}  // namespace zorvik
