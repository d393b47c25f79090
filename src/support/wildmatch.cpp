#include "support/wildmatch.h"

#include <cstdint>
#include <unordered_map>

namespace zorvik {
namespace {

// Besides a plain match or mismatch, a failed attempt can tell the callers above it that no
// later starting point can succeed either; that keeps patterns with several stars from
// backtracking without bound.
enum class Wild : std::uint8_t { match, no_match, abort_all, abort_to_double_star };

auto is_ascii_in_class(std::string_view name, unsigned char c, bool& known) -> bool {
  known = true;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7f;
  if (name == "alnum") {
    return upper || lower || digit;
  }
  if (name == "alpha") {
    return upper || lower;
  }
  if (name == "blank") {
    return c == ' ' || c == '\t';
  }
  if (name == "cntrl") {
    return c < 0x20 || c == 0x7f;
  }
  if (name == "digit") {
    return digit;
  }
  if (name == "graph") {
    return graph;
  }
  if (name == "lower") {
    return lower;
  }
  if (name == "print") {
    return graph || c == ' ';
  }
  if (name == "punct") {
    return graph && !upper && !lower && !digit;
  }
  if (name == "space") {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }
  if (name == "upper") {
    return upper;
  }
  if (name == "xdigit") {
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  known = false;
  return false;
}

struct BracketResult {
  bool well_formed = false;
  bool matched = false;
  std::size_t close = 0;  // index of the closing "]"
};

// Reads the bracket expression opening at `open` and tests `c` against it. The first
// character after "[" (or "[!") is taken literally even when it is "]"; a "[" not followed
// by a complete "[:name:]" is an ordinary member.
auto match_bracket(std::string_view pattern, std::size_t open, unsigned char c) -> BracketResult {
  const std::size_t n = pattern.size();
  std::size_t p = open + 1;
  auto at = [&](std::size_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(pattern[i]) : 0;
  };
  unsigned char pc = at(p);
  bool negated = false;
  if (pc == '!' || pc == '^') {
    negated = true;
    pc = at(++p);
  }
  unsigned char prev = 0;
  bool matched = false;
  do {
    if (p >= n) {
      return {};
    }
    if (pc == '\\') {
      pc = at(++p);
      if (p >= n) {
        return {};
      }
      matched = matched || c == pc;
    } else if (pc == '-' && prev != 0 && p + 1 < n && pattern[p + 1] != ']') {
      pc = at(++p);
      if (pc == '\\') {
        pc = at(++p);
        if (p >= n) {
          return {};
        }
      }
      matched = matched || (c <= pc && c >= prev);
      pc = 0;  // a range cannot start a following range
    } else if (pc == '[' && at(p + 1) == ':') {
      const std::size_t name_start = p + 2;
      std::size_t q = name_start;
      while (q < n && pattern[q] != ']') {
        ++q;
      }
      if (q >= n) {
        return {};
      }
      if (q == name_start || pattern[q - 1] != ':') {
        // Not a class after all: the "[" is an ordinary member and scanning goes on at ":".
        matched = matched || c == '[';
      } else {
        bool known = false;
        const bool in_class =
            is_ascii_in_class(pattern.substr(name_start, q - name_start - 1), c, known);
        if (!known) {
          return {};
        }
        matched = matched || in_class;
        p = q;
        pc = 0;
      }
    } else {
      matched = matched || c == pc;
    }
    prev = pc;
    pc = at(++p);
  } while (p >= n || pc != ']');
  return {true, matched != negated, p};
}

// What one match shares across its recursive attempts. A "**" may stand for any number of
// directories, so a pattern with several of them can reach the same (pattern position, text
// position) pair along exponentially many paths; each pair's answer is remembered once a
// "**" is involved. Most patterns never get there and allocate nothing.
struct MatchContext {
  std::unordered_map<std::uint64_t, Wild> memo;
};

auto match_here(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                bool pathname, MatchContext& context) -> Wild;

auto match_remembered(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                      bool pathname, MatchContext& context) -> Wild {
  const std::uint64_t key = (static_cast<std::uint64_t>(p) << 32) | t;
  if (const auto it = context.memo.find(key); it != context.memo.end()) {
    return it->second;
  }
  const Wild result = match_here(pattern, p, text, t, pathname, context);
  context.memo.emplace(key, result);
  return result;
}

// A star that may span "/" tries the rest of the pattern from every later text position and
// stops at the first attempt that matches or rules out all later ones. Those outcomes are
// remembered per starting position as well (the high bit of the key tells them apart), so
// each (pattern position, text position) pair costs one attempt in all, and a match takes
// time in proportion to the pattern's stars times the text's length.
auto first_decisive(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                    bool pathname, MatchContext& context) -> Wild {
  constexpr std::uint64_t kLoop = std::uint64_t{1} << 63;
  const auto key = [&](std::size_t at) {
    return kLoop | (static_cast<std::uint64_t>(p) << 32) | at;
  };
  Wild result = Wild::abort_all;
  std::size_t u = t;
  for (; u < text.size(); ++u) {
    if (const auto it = context.memo.find(key(u)); it != context.memo.end()) {
      result = it->second;
      break;
    }
    const Wild r = match_remembered(pattern, p, text, u, pathname, context);
    if (r == Wild::match || r == Wild::abort_all) {
      result = r;
      context.memo.emplace(key(u), r);
      break;
    }
  }
  for (std::size_t v = t; v < u; ++v) {
    context.memo.emplace(key(v), result);
  }
  return result;
}

auto match_here(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
                bool pathname, MatchContext& context) -> Wild {
  const std::size_t pn = pattern.size();
  const std::size_t tn = text.size();
  while (p < pn) {
    const auto pc = static_cast<unsigned char>(pattern[p]);
    if (t >= tn && pc != '*') {
      return Wild::abort_all;
    }
    const auto tc = t < tn ? static_cast<unsigned char>(text[t]) : 0;
    switch (pc) {
      case '\\':
        if (++p >= pn || static_cast<unsigned char>(pattern[p]) != tc) {
          return Wild::no_match;
        }
        break;
      case '?':
        if (pathname && tc == '/') {
          return Wild::no_match;
        }
        break;
      case '[': {
        const BracketResult bracket = match_bracket(pattern, p, tc);
        if (!bracket.well_formed) {
          return Wild::abort_all;
        }
        if (!bracket.matched || (pathname && tc == '/')) {
          return Wild::no_match;
        }
        p = bracket.close;
        break;
      }
      case '*': {
        const std::size_t first_star = p;
        bool match_slash = !pathname;
        if (++p < pn && pattern[p] == '*') {
          while (p < pn && pattern[p] == '*') {
            ++p;
          }
          const bool after_slash = first_star == 0 || pattern[first_star - 1] == '/';
          const bool before_slash = p == pn || pattern[p] == '/' ||
                                    (pattern[p] == '\\' && p + 1 < pn && pattern[p + 1] == '/');
          if (after_slash && before_slash) {
            // "**/" may stand for no directory at all.
            if (p < pn && pattern[p] == '/' &&
                match_remembered(pattern, p + 1, text, t, pathname, context) == Wild::match) {
              return Wild::match;
            }
            match_slash = true;
          } else {
            match_slash = false;
          }
        }
        if (p == pn) {
          if (!match_slash && text.find('/', t) != std::string_view::npos) {
            return Wild::abort_to_double_star;
          }
          return Wild::match;
        }
        if (!match_slash && pattern[p] == '/') {
          // One star before a slash spans exactly the rest of this component.
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) {
            return Wild::abort_all;
          }
          t = slash;
          continue;
        }
        if (match_slash) {
          return first_decisive(pattern, p, text, t, pathname, context);
        }
        for (; t < tn; ++t) {
          const Wild r = match_here(pattern, p, text, t, pathname, context);
          if (r != Wild::no_match) {
            if (!match_slash || r != Wild::abort_to_double_star) {
              return r;
            }
          } else if (!match_slash && text[t] == '/') {
            return Wild::abort_to_double_star;
          }
        }
        return Wild::abort_all;
      }
      default:
        if (tc != pc) {
          return Wild::no_match;
        }
        break;
    }
    ++p;
    ++t;
  }
  return t >= tn ? Wild::match : Wild::no_match;
}

}  // namespace

auto wildmatch(std::string_view pattern, std::string_view text, bool pathname) -> bool {
  MatchContext context;
  return match_here(pattern, 0, text, 0, pathname, context) == Wild::match;
}

auto is_valid_wildmatch(std::string_view pattern) -> bool {
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '\\') {
      if (++p >= pattern.size()) {
        return false;
      }
    } else if (pattern[p] == '[') {
      const BracketResult bracket = match_bracket(pattern, p, 'a');
      if (!bracket.well_formed) {
        return false;
      }
      p = bracket.close;
    }
  }
  return true;
}

}  // namespace zorvik
