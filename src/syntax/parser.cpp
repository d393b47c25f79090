// Entry points of the parser and the helpers shared by its grammar areas.
#include "syntax/parser.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "syntax/parser_impl.h"
#include "syntax/tokenizer.h"
#include "syntax/unicode_properties.h"

namespace zorvik::syntax {
namespace detail {

Parser::Parser(std::string_view source, std::span<const Token> tokens, TokenBuffer& significant,
               Arena& arena)
    : source_(source), all_tokens_(tokens), arena_(arena) {
  // The tokens of a text the tokenizer refused stop short of the end marker.
  if (significant.empty() || significant.back().kind != TokenKind::EndMarker) {
    auto end = static_cast<std::uint32_t>(source.size());
    significant.push_back(Token{TokenKind::EndMarker, 0, 0, end, end});
  }
  tokens_ = significant.view();
}

Parser::DepthGuard::DepthGuard(Parser& p) : parser(p) {
  parser.peak_depth_ = std::max(parser.peak_depth_, ++parser.depth_);
  if (parser.depth_ > kMaxDepth) {
    parser.fail_here("too many nested expressions");
  }
}

auto Parser::level_of(std::size_t i) -> unsigned {
  // Only error rules ask, so the levels are worked out on the first question.
  if (levels_.empty()) {
    levels_.reserve(tokens_.size());
    std::uint32_t level = 0;
    for (const Token& t : tokens_) {
      TokenKind k = t.kind;
      if (k == TokenKind::LPar || k == TokenKind::LSqb || k == TokenKind::LBrace) {
        ++level;
      } else if ((k == TokenKind::RPar || k == TokenKind::RSqb || k == TokenKind::RBrace) &&
                 level > 0) {
        --level;
      }
      levels_.push_back(level);
    }
  }
  return levels_[i];
}

auto Parser::error_start(const Token& t) const -> std::uint32_t {
  if (t.kind != TokenKind::Newline) {
    return t.start;
  }
  // CPython's NEWLINE after a comment starts where the comment does.
  auto it = std::lower_bound(all_tokens_.begin(), all_tokens_.end(), t.start,
                             [](const Token& a, std::uint32_t start) { return a.start < start; });
  while (it != all_tokens_.end() && it->start == t.start && it->kind != TokenKind::Newline) {
    ++it;
  }
  if (it != all_tokens_.end() && it->kind == TokenKind::Newline && it != all_tokens_.begin() &&
      (it - 1)->kind == TokenKind::Comment) {
    return (it - 1)->start;
  }
  return t.start;
}

auto Parser::line_of(std::uint32_t offset) const -> std::size_t {
  std::size_t line = 1;
  for (std::uint32_t i = 0; i < offset && i < source_.size(); ++i) {
    if (source_[i] == '\n' ||
        (source_[i] == '\r' && (i + 1 >= source_.size() || source_[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

void Parser::fail(std::string message, Range range) {
  if (!error_) {
    failed_at_end_ = pos_ + 1 >= tokens_.size();
    furthest_ = std::max(furthest_, pos_);
    lookahead_start_ =
        tokens_[std::min(std::max(furthest_, probe_furthest_), tokens_.size() - 1)].start;
    error_ = SyntaxError{std::move(message), range.start, range.end};
  }
  throw ParseFailure{};
}

void Parser::fail_here(std::string message) {
  fail(std::move(message), {error_start(tok()), tok().end});
}

void Parser::fail_unexpected() {
  // CPython reports a generic error at the furthest token its parser looked at.
  pos_ = std::max(pos_, std::min(furthest_, tokens_.size() - 1));
  switch (kind()) {
    case TokenKind::Indent:
      // CPython's column is that of the indentation's last character.
      fail("unexpected indent", {tok().end - 1, tok().end - 1});
    case TokenKind::Dedent:
      fail("unindent does not match any outer indentation level", {tok().start, tok().end});
    case TokenKind::EndMarker:
      fail("unexpected EOF while parsing", {tok().start, tok().start});
    default:
      fail_here("invalid syntax");
  }
}

void Parser::expect(TokenKind k, const char* message) {
  if (!accept(k)) {
    if (kind() == TokenKind::Indent || kind() == TokenKind::EndMarker) {
      fail_unexpected();
    }
    fail_here(message);
  }
}

auto Parser::scratch_marks() const -> ScratchMarks {
  return {exprs_.size(),   stmts_.size(),       patterns_.size(),    keywords_.size(),
          args_.size(),    aliases_.size(),     identifiers_.size(), with_items_.size(),
          cases_.size(),   handlers_.size(),    type_params_.size(), comprehensions_.size(),
          cmp_ops_.size(), string_parts_.size()};
}

void Parser::restore_scratch(const ScratchMarks& marks) {
  exprs_.resize(marks.exprs);
  stmts_.resize(marks.stmts);
  patterns_.resize(marks.patterns);
  keywords_.resize(marks.keywords);
  args_.resize(marks.args);
  aliases_.resize(marks.aliases);
  identifiers_.resize(marks.identifiers);
  with_items_.resize(marks.with_items);
  cases_.resize(marks.cases);
  handlers_.resize(marks.handlers);
  type_params_.resize(marks.type_params);
  comprehensions_.resize(marks.comprehensions);
  cmp_ops_.resize(marks.cmp_ops);
  string_parts_.resize(marks.string_parts);
}

auto Parser::probe(ProbeKind kind, bool without_comma_rule) -> ProbeOutcome {
  const std::uint64_t key = (std::uint64_t{pos_} << 2) | (kind == ProbeKind::Bitor ? 2U : 0U) |
                            (without_comma_rule ? 1U : 0U);
  if (auto it = probes_.find(key); it != probes_.end()) {
    // The same read from a depth where it neither hits the limit nor stops short of it.
    const ProbeMemo& memo = it->second;
    if (memo.depth == depth_ ||
        (memo.peak <= kMaxDepth && depth_ + (memo.peak - memo.depth) <= kMaxDepth)) {
      probe_furthest_ = std::max(probe_furthest_, memo.furthest);
      return memo.outcome;
    }
  }
  const std::size_t start = pos_;
  const std::size_t saved_furthest = furthest_;
  const std::size_t saved_probe_furthest = probe_furthest_;
  const int saved_peak = peak_depth_;
  const bool saved_mode = probing_comma_;
  const auto saved_error = error_;
  const ScratchMarks scratch = scratch_marks();
  const Arena::Mark arena_mark = arena_.mark();
  furthest_ = pos_;
  probe_furthest_ = 0;
  peak_depth_ = depth_;
  probing_comma_ = without_comma_rule;
  ProbeMemo memo;
  memo.depth = depth_;
  try {
    const Expr* e = kind == ProbeKind::Bitor ? parse_bitor() : parse_expression();
    memo.outcome = {true, pos_, e->range};
  } catch (const ParseFailure&) {
    error_ = saved_error;
  }
  memo.furthest = std::max({furthest_, pos_, probe_furthest_});
  memo.peak = peak_depth_;
  pos_ = start;
  furthest_ = saved_furthest;
  probe_furthest_ = std::max(saved_probe_furthest, memo.furthest);
  peak_depth_ = std::max(saved_peak, memo.peak);
  probing_comma_ = saved_mode;
  restore_scratch(scratch);
  arena_.rewind(arena_mark);
  probes_.insert_or_assign(key, memo);
  return memo.outcome;
}

auto Parser::tuple_or_single(std::size_t first, std::size_t mark, bool tuple) -> Expr* {
  if (tuple) {
    auto* t = node<Tuple>(range_from(first));
    t->elts = finish(exprs_, mark);
    return t;
  }
  Expr* single = exprs_.back();
  exprs_.resize(mark);
  return single;
}

auto Parser::one_expr(Expr* e) -> ExprSeq {
  Expr** data = arena_.copy(&e, 1);
  return {data, 1};
}

void Parser::normalise(Identifier& id) {
  for (char c : id.text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      // utf8proc's Unicode may predate CPython's: a character it does not know gets its
      // NFKC form from CPython's table first (its form is made of older characters).
      std::string known;
      std::string_view input = id.text;
      utf8proc_ssize_t at = 0;
      auto size = static_cast<utf8proc_ssize_t>(id.text.size());
      while (at < size) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(id.text.data()) + at,
                                  size - at, &cp);
        if (n <= 0) {
          break;
        }
        std::string_view form;
        if (cp >= 0x80 && utf8proc_category(cp) == UTF8PROC_CATEGORY_CN) {
          form = compatibility_form(static_cast<char32_t>(cp));
        }
        known.append(form.empty()
                         ? id.text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n))
                         : form);
        at += n;
      }
      if (known != id.text) {
        input = known;
      }
      utf8proc_uint8_t* mapped = nullptr;
      auto length = utf8proc_map(
          reinterpret_cast<const utf8proc_uint8_t*>(input.data()),
          static_cast<utf8proc_ssize_t>(input.size()), &mapped,
          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
      if (length >= 0) {
        std::string_view normalised(reinterpret_cast<const char*>(mapped),
                                    static_cast<std::size_t>(length));
        if (normalised != id.text) {
          id.id = arena_.copy_string(normalised);
        }
      }
      std::free(mapped);
      break;
    }
  }
}

auto Parser::expect_name(const char* message) -> Identifier {
  if (!at(TokenKind::Name)) {
    fail_here(message);
  }
  return identifier(tokens_[pos_++]);
}

auto Parser::parse_file() -> StmtSeq {
  StmtSeq body = parse_statements_until(TokenKind::EndMarker);
  check_future_imports(body);
  return body;
}

// Future features are checked once the whole module parsed, and only in the future imports
// that open it (after an optional docstring): elsewhere CPython's parser accepts any name.
void Parser::check_future_imports(StmtList body) {
  static constexpr std::string_view kFeatures[] = {
      "nested_scopes",  "generators",       "division",       "absolute_import", "with_statement",
      "print_function", "unicode_literals", "barry_as_FLUFL", "generator_stop",  "annotations"};
  std::size_t i = 0;
  if (!body.empty()) {
    if (const auto* doc = body[0]->as<ExprStmt>();
        doc != nullptr && doc->value->is<Constant>() &&
        doc->value->as<Constant>()->type == Constant::Str) {
      i = 1;
    }
  }
  for (; i < body.size(); ++i) {
    const auto* import = body[i]->as<ImportFrom>();
    if (import == nullptr || import->level != 0 || import->module.id != "__future__") {
      return;
    }
    for (const Alias* alias : import->names) {
      if (alias->name.id == "braces") {
        fail("not a chance", alias->range);
      }
      bool known = false;
      for (std::string_view feature : kFeatures) {
        known = known || alias->name.id == feature;
      }
      if (!known) {
        fail("future feature " + std::string(alias->name.id) + " is not defined", alias->range);
      }
    }
  }
}

auto Parser::parse_eval() -> Expr* {
  // Leading indentation is an INDENT token, refused here as in CPython's expression mode.
  if (at(TokenKind::Indent) || at(TokenKind::Newline) || at(TokenKind::EndMarker)) {
    fail_unexpected();
  }
  std::size_t first = pos_;
  auto mark = exprs_.size();
  exprs_.push_back(parse_expression());
  bool tuple = false;
  while (accept(TokenKind::Comma)) {
    tuple = true;
    if (!starts_expression()) {
      break;
    }
    exprs_.push_back(parse_expression());
  }
  Expr* result = tuple_or_single(first, mark, tuple);
  while (accept(TokenKind::Newline) || accept(TokenKind::Dedent)) {
  }
  if (!at(TokenKind::EndMarker)) {
    fail_unexpected();
  }
  return result;
}

}  // namespace detail

namespace {

// The row of `offset`, counting "\n", "\r\n" and a lone "\r" as line ends.
auto row_of(std::string_view text, std::uint32_t offset) -> std::size_t {
  std::size_t row = 0;
  for (std::uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++row;
    }
  }
  return row;
}

// CPython tokenizes the rest of the file after its parser failed with "invalid syntax" or
// one of its specific messages. A tokenizer error that raises an exception there replaces
// the parser's error, unless it comes from inside an f-string; the indentation errors and
// the bad line continuation only stop that scan. A bracket left open at the end of the file
// replaces it when the parser had read past the line of that bracket.
auto overridden_by_tokenizer(std::string_view text, std::uint32_t lookahead_start,
                             const SyntaxError& parser_error, const TokenizeStatus& tokens)
    -> bool {
  const std::string& parser_message = parser_error.message;
  if (parser_message == "unexpected indent" || parser_message == "unexpected unindent" ||
      parser_message == "unexpected EOF while parsing") {
    return false;
  }
  const std::string& message = tokens.error->message;
  if (message.ends_with("was never closed")) {
    return row_of(text, lookahead_start) > row_of(text, tokens.error->start);
  }
  if (message == "unindent does not match any outer indentation level" ||
      message == "inconsistent use of tabs and spaces in indentation" ||
      message == "too many levels of indentation" ||
      message == "unexpected character after line continuation character" ||
      message == "unexpected EOF while parsing" ||
      message == "unexpected EOF in multi-line statement") {
    return false;
  }
  return !tokens.error_in_fstring;
}

auto too_long(std::string_view text) -> bool {
  return text.size() >= std::numeric_limits<std::uint32_t>::max();
}

// Parses `source`, whose padded form `padded` the tokenizer reads, into the given buffers.
// The tree's views point into `source`.
auto parse_into(std::string_view source, const PaddedText& padded, Arena& arena,
                TokenBuffer& tokens, TokenBuffer& significant)
    -> std::expected<StmtSeq, SyntaxError> {
  TokenizeStatus status = tokenize_into(padded, {}, tokens, significant);
  if (status.error) {
    // CPython's parser pulls tokens one at a time: a syntax error before the place the
    // tokenizer fails is the one it reports.
    detail::Parser parser(source, tokens.view(), significant, arena);
    try {
      parser.parse_file();
    } catch (const detail::ParseFailure&) {
      if (!parser.failed_at_end() &&
          !overridden_by_tokenizer(source, parser.lookahead_start(), *parser.error(), status)) {
        return std::unexpected(*parser.error());
      }
    }
    return std::unexpected(std::move(*status.error));
  }
  detail::Parser parser(source, tokens.view(), significant, arena);
  try {
    return parser.parse_file();
  } catch (const detail::ParseFailure&) {
    return std::unexpected(*parser.error());
  }
}

// The most memory a workspace keeps from one parse for the next: one huge file must not
// hold its memory for the rest of the run.
constexpr std::size_t kRetainedBytes = std::size_t{16} << 20;

}  // namespace

void ParseWorkspace::reset(std::size_t size) {
  if (memory_bytes() > kRetainedBytes) {
    arena_.reset(0, 0);
    tokens_.release();
    significant_.release();
  }
  // Real code needs about three bytes of tree per byte of text.
  arena_.reset(size * 3, kRetainedBytes);
}

// What the entry points do with the insides of a workspace and a result.
struct detail::WorkspaceParse {
  // Parses `source`, whose padded form `padded` the tokenizer reads, into `workspace`.
  static auto run(std::string_view source, const PaddedText& padded, ParseWorkspace& workspace)
      -> std::expected<ParseResult, SyntaxError> {
    if (too_long(source)) {
      return std::unexpected(SyntaxError{"source text is 4 GiB or longer", 0, 0});
    }
    if (&padded != &workspace.copy_ && workspace.copy_.capacity() > kRetainedBytes) {
      workspace.copy_ = PaddedText();
    }
    workspace.reset(source.size());
    auto body =
        parse_into(source, padded, workspace.arena_, workspace.tokens_, workspace.significant_);
    if (!body) {
      return std::unexpected(std::move(body.error()));
    }
    return ParseResult(workspace.tokens_.view(), *body, workspace.memory_bytes());
  }

  // A padded copy of `text` in the workspace's buffer.
  static auto copy(std::string_view text, ParseWorkspace& workspace) -> const PaddedText& {
    if (workspace.copy_.capacity() > kRetainedBytes) {
      workspace.copy_ = PaddedText();
    }
    workspace.copy_.assign(text.substr(0, too_long(text) ? 0 : text.size()));
    return workspace.copy_;
  }

  // Hands `workspace` to the result parsed into it, without what the result does not need:
  // the copy the tokenizer read (the tree points into the caller's text) and the parser's
  // tokens.
  static void adopt(ParseResult& result, std::unique_ptr<ParseWorkspace> workspace) {
    workspace->copy_ = PaddedText();
    workspace->significant_.release();
    result.memory_bytes_ = workspace->memory_bytes();
    result.owned_ = std::move(workspace);
  }
};

auto parse_module(const PaddedText& text, ParseWorkspace& workspace)
    -> std::expected<ParseResult, SyntaxError> {
  return detail::WorkspaceParse::run(text.text(), text, workspace);
}

auto parse_module(std::string_view text, ParseWorkspace& workspace)
    -> std::expected<ParseResult, SyntaxError> {
  return detail::WorkspaceParse::run(text, detail::WorkspaceParse::copy(text, workspace),
                                     workspace);
}

auto parse_module(std::string_view text) -> std::expected<ParseResult, SyntaxError> {
  auto workspace = std::make_unique<ParseWorkspace>();
  auto parsed = parse_module(text, *workspace);
  if (parsed) {
    detail::WorkspaceParse::adopt(*parsed, std::move(workspace));
  }
  return parsed;
}

auto parse_expression(std::string_view text) -> std::expected<ParsedExpression, SyntaxError> {
  if (too_long(text)) {
    return std::unexpected(SyntaxError{"source text is 4 GiB or longer", 0, 0});
  }
  TokenBuffer tokens;
  TokenBuffer significant;
  TokenizeStatus status = tokenize_into(PaddedText(text), {}, tokens, significant);
  if (status.error) {
    return std::unexpected(std::move(*status.error));
  }
  Arena arena(text.size() * 4);
  detail::Parser parser(text, tokens.view(), significant, arena);
  try {
    const Expr* expr = parser.parse_eval();
    return ParsedExpression(std::move(arena), expr);
  } catch (const detail::ParseFailure&) {
    return std::unexpected(*parser.error());
  }
}

auto is_irrefutable(const Pattern& pattern) -> bool {
  if (const auto* as = pattern.as<MatchAs>()) {
    return as->pattern == nullptr || is_irrefutable(*as->pattern);
  }
  if (const auto* alternatives = pattern.as<MatchOr>()) {
    for (const Pattern* alternative : alternatives->patterns) {
      if (is_irrefutable(*alternative)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace zorvik::syntax
