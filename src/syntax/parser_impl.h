// The recursive-descent parser behind parse_module and parse_expression. Internal to the
// syntax layer; the grammar areas live in parse_*.cpp.
//
// The parser reads the significant tokens (comments and NL dropped) by index. A node's range
// runs from the first token its rule consumed to the last one, which gives CPython's ranges
// without further work: `(a) + b` starts at the parenthesis, `(a)` alone is just `a`.
//
// The first syntax error is recorded and thrown as ParseFailure, caught at the entry points;
// speculative parses (a `match` statement, parenthesised `with` items, the read-ahead of
// CPython's error rules) catch it too and rewind, dropping what they allocated. Recursion is
// bounded: brackets nest at most 200 deep (the tokenizer refuses more), indentation 100, and every
// other recursion (unary operators, `lambda`, conditional expressions) counts against kMaxDepth and
// fails with CPython's "too complex" message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "syntax/arena.h"
#include "syntax/ast.h"
#include "syntax/syntax_error.h"
#include "syntax/token.h"

namespace zorvik::syntax::detail {

struct ParseFailure {};

class Parser {
 public:
  /// Parses `source` from `tokens`, its whole token stream, and `significant`, the same
  /// without comments and NL tokens, which gains an end marker if it lacks one.
  Parser(std::string_view source, std::span<const Token> tokens, TokenBuffer& significant,
         Arena& arena);

  auto parse_file() -> StmtSeq;
  auto parse_eval() -> Expr*;

  auto error() const -> const std::optional<SyntaxError>& { return error_; }
  /// Whether the first error came at the end of the tokens (where a tokenizer error cut
  /// them short).
  auto failed_at_end() const -> bool { return failed_at_end_; }
  /// Where the furthest token the parser looked at starts: CPython's parser has fetched
  /// that far when it settles on its error.
  auto lookahead_start() const -> std::uint32_t { return lookahead_start_; }

 private:
  static constexpr int kMaxDepth = 2500;

  // ---- tokens
  auto kind() const -> TokenKind { return tokens_[pos_].kind; }
  auto kind_at(std::size_t ahead) const -> TokenKind {
    std::size_t i = pos_ + ahead;
    furthest_ = std::max(furthest_, i);
    return i < tokens_.size() ? tokens_[i].kind : TokenKind::EndMarker;
  }
  auto tok() const -> const Token& { return tokens_[pos_]; }
  auto at(TokenKind k) const -> bool { return tokens_[pos_].kind == k; }
  auto accept(TokenKind k) -> bool {
    if (tokens_[pos_].kind == k) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(TokenKind k, const char* message);
  auto text(const Token& t) const -> std::string_view {
    return source_.substr(t.start, t.end - t.start);
  }
  auto at_soft(std::string_view word) const -> bool {
    return kind() == TokenKind::Name && text(tok()) == word;
  }
  auto range_from(std::size_t first) const -> Range {
    return {tokens_[first].start, tokens_[pos_ - 1].end};
  }
  auto last_end() const -> std::uint32_t { return tokens_[pos_ - 1].end; }
  /// Where a compound statement that ends here ends: after the last token read that is not
  /// a NEWLINE, INDENT or DEDENT (so a block's trailing `;` belongs to it, as in CPython).
  auto significant_end() const -> std::uint32_t {
    std::size_t i = pos_;
    while (i > 0) {
      --i;
      TokenKind k = tokens_[i].kind;
      if (k != TokenKind::Newline && k != TokenKind::Indent && k != TokenKind::Dedent) {
        return tokens_[i].end;
      }
    }
    return 0;
  }
  /// The 1-based line of `offset`, for messages that name a line.
  auto line_of(std::uint32_t offset) const -> std::size_t;
  /// How many brackets are open after token `i`, an opening bracket counting itself
  /// (CPython's token level).
  auto level_of(std::size_t i) -> unsigned;
  /// Where CPython's error at token `t` starts.
  auto error_start(const Token& t) const -> std::uint32_t;

  // ---- errors
  [[noreturn]] void fail(std::string message, Range range);
  [[noreturn]] void fail_here(std::string message);
  [[noreturn]] void fail_unexpected();

  // ---- nodes and lists
  template <class T>
  auto node(Range range) -> T* {
    T* n = arena_.make<T>();
    n->kind = T::kKind;
    n->range = range;
    if constexpr (std::is_same_v<T, ListComp> || std::is_same_v<T, SetComp> ||
                  std::is_same_v<T, DictComp> || std::is_same_v<T, GeneratorExp>) {
      ++comprehensions_made_;
    }
    return n;
  }
  // Notes on `statement` that a comprehension was made since `before` (a count of them): all
  // of a statement's nodes are made while it is parsed. One made and dropped on a path not
  // taken may note a statement that holds none; that only costs its readers a look.
  void note_comprehensions(Stmt& statement, std::uint32_t before) const {
    if (comprehensions_made_ != before) {
      statement.notes |= kHoldsComprehension;
    }
  }
  template <class T>
  auto finish(std::vector<T>& scratch, std::size_t mark) -> Seq<T> {
    auto count = scratch.size() - mark;
    Seq<T> out(arena_.copy(scratch.data() + mark, count), static_cast<std::uint32_t>(count));
    scratch.resize(mark);
    return out;
  }
  // The items of `first_item, item, ...` from the first comma on: after each comma `more()`
  // says whether an item follows (else the comma was a trailing one) and `item()` reads it.
  template <class T, class More, class Item>
  auto comma_list(std::vector<T>& scratch, T first_item, More more, Item item) -> Seq<T> {
    auto mark = scratch.size();
    scratch.push_back(first_item);
    while (accept(TokenKind::Comma)) {
      if (!more()) {
        break;
      }
      scratch.push_back(item());
    }
    return finish(scratch, mark);
  }
  // The items of `first_item (separator item)*`, as in `a or b or c` and `p | q`.
  template <class T, class Item>
  auto separated(std::vector<T>& scratch, T first_item, TokenKind separator, Item item) -> Seq<T> {
    auto mark = scratch.size();
    scratch.push_back(first_item);
    while (accept(separator)) {
      scratch.push_back(item());
    }
    return finish(scratch, mark);
  }
  // A tuple from token `first` of the expressions pushed since `mark`, or the one expression
  // when there was no comma.
  auto tuple_or_single(std::size_t first, std::size_t mark, bool tuple) -> Expr*;
  auto one_expr(Expr* e) -> ExprSeq;
  // Names are a third of the tokens: the ASCII ones, nearly all, cost a few stores.
  auto identifier(const Token& t) -> Identifier {
    Identifier id{text(t), text(t), {t.start, t.end}};
    if ((t.flags & TokenFlagNonAscii) != 0) [[unlikely]] {
      normalise(id);
    }
    return id;
  }
  // Gives `id` CPython's NFKC form of its text.
  void normalise(Identifier& id);
  auto name_expr(const Token& t, ExprContext ctx) -> Name* {
    auto* n = node<Name>({t.start, t.end});
    n->id = identifier(t);
    n->ctx = ctx;
    return n;
  }
  auto expect_name(const char* message) -> Identifier;

  // ---- probes
  // CPython's error rules read an expression ahead and give up: after `a` in `[a b`, is `b`
  // an expression (a missing comma)? What such a read finds depends only on where it starts,
  // whether it runs without the comma rule, and how deep it recursed, so it is kept per start:
  // on a line of unclosed brackets each level would otherwise re-read the rest of the line,
  // and every level below it again.
  enum class ProbeKind : std::uint8_t { Expression, Bitor };
  struct ProbeOutcome {
    bool parsed = false;
    std::size_t end = 0;  // the token after the expression
    Range range;          // the expression's
  };
  struct ProbeMemo {
    ProbeOutcome outcome;
    std::size_t furthest = 0;  // the furthest token the read looked at
    int depth = 0;             // the nesting depth it started at
    int peak = 0;              // and the deepest it went
  };
  // Reads one expression (or a bitwise-or operand) at the current token, then puts back the
  // token position, the error and everything allocated; the comma rule is off inside when
  // `without_comma_rule`.
  auto probe(ProbeKind kind, bool without_comma_rule) -> ProbeOutcome;
  // The sizes of the scratch lists, to drop what an abandoned read pushed.
  struct ScratchMarks {
    std::size_t exprs, stmts, patterns, keywords, args, aliases, identifiers, with_items, cases,
        handlers, type_params, comprehensions, cmp_ops, string_parts;
  };
  auto scratch_marks() const -> ScratchMarks;
  void restore_scratch(const ScratchMarks& marks);

  struct DepthGuard {
    explicit DepthGuard(Parser& p);
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // ---- statements (parse_statements.cpp)
  auto parse_statements_until(TokenKind end) -> StmtSeq;
  void parse_statement(std::vector<Stmt*>& out);
  void parse_statement_of_any_kind(std::vector<Stmt*>& out);
  void parse_simple_statements(std::vector<Stmt*>& out);
  auto parse_simple_statement() -> Stmt*;
  auto parse_expression_statement() -> Stmt*;
  void scan_tuple_runs(const Tuple& tuple);
  auto parse_block(const char* what, std::size_t keyword) -> StmtSeq;
  auto parse_if(bool is_elif) -> Stmt*;
  auto parse_while() -> Stmt*;
  auto parse_for(std::size_t first, bool is_async) -> Stmt*;
  auto parse_with(std::size_t first, bool is_async) -> Stmt*;
  auto parse_with_item(bool in_parens) -> WithItem*;
  auto parse_try() -> Stmt*;
  auto parse_function(std::size_t first, bool is_async, ExprSeq decorators) -> Stmt*;
  auto parse_class(std::size_t first, ExprSeq decorators) -> Stmt*;
  auto parse_decorated() -> Stmt*;
  auto parse_import() -> Stmt*;
  auto parse_from_import() -> Stmt*;
  auto parse_dotted_name() -> Identifier;
  void check_future_imports(StmtList body);
  auto parse_type_alias() -> Stmt*;
  // A match statement, or null when the line is not one; `subject_error` then receives a
  // message CPython's rules for a mistaken `=` gave its subject.
  auto try_parse_match(std::optional<SyntaxError>& subject_error) -> Stmt*;
  auto parse_type_params() -> Seq<TypeParam*>;

  // ---- targets
  void set_context(Expr* e, ExprContext ctx);
  void check_target(Expr* e, ExprContext ctx, bool star_ok);
  [[noreturn]] void fail_target(Expr* e, ExprContext ctx);
  [[noreturn]] void fail_misused_target(const char* role);
  void check_import_target();
  auto describe(const Expr* e) const -> std::string;
  auto parse_star_targets() -> Expr*;
  auto parse_del_targets() -> ExprSeq;

  // ---- expressions (parse_expressions.cpp)
  void expect_close(TokenKind close, const Expr* last);
  // Where an expression from token `first` that just failed with a generic error ends as
  // CPython's backtracking reads it: before the operators left dangling at the failure
  // (`0x2d - :`, `a. 'b'`), or kNoPosition when it failed otherwise.
  auto dangling_operator_start(std::size_t first) const -> std::size_t;
  void suggest_missing_comma(std::size_t first, const Expr* body);
  void fail_if_name_between_strings();
  auto parse_star_expressions() -> Expr*;
  auto parse_star_expression() -> Expr*;
  auto parse_star_named_expression() -> Expr*;
  auto parse_named_expression(bool equals_hint = true) -> Expr*;
  void check_mistaken_assignment(std::size_t first, const Expr* e);
  auto parse_expression() -> Expr*;
  auto parse_annotated_rhs() -> Expr*;
  auto parse_yield() -> Expr*;
  auto parse_lambda() -> Expr*;
  auto parse_disjunction() -> Expr*;
  auto parse_conjunction() -> Expr*;
  auto parse_bool_op(BoolOperator op) -> Expr*;
  auto parse_inversion() -> Expr*;
  auto parse_comparison() -> Expr*;
  auto parse_bitor() -> Expr*;
  auto parse_binary(int level) -> Expr*;
  auto parse_factor() -> Expr*;
  auto parse_power() -> Expr*;
  auto parse_await_primary() -> Expr*;
  auto parse_primary() -> Expr*;
  auto parse_atom() -> Expr*;
  auto parse_paren() -> Expr*;
  auto parse_list_display() -> Expr*;
  auto parse_brace_display() -> Expr*;
  auto parse_call(Expr* func, std::size_t first) -> Expr*;
  auto parse_slices() -> Expr*;
  auto parse_slice() -> Expr*;
  auto parse_comprehensions() -> Seq<Comprehension*>;
  // Where `operand (, operand)* [,]` from token `first` ends when no 'in' follows it, else
  // kNoPosition (CPython's rule for a comprehension's missing 'in').
  auto operands_without_in(std::size_t first) -> std::size_t;
  auto starts_expression() const -> bool;
  auto parse_number() -> Expr*;
  auto parse_parameters(TokenKind end, bool lambda) -> Arguments*;

  // ---- strings (parse_strings.cpp)
  auto parse_strings() -> Expr*;
  void parse_fstring(std::vector<Expr*>& values, std::string& pending, std::uint32_t& pending_start,
                     bool template_string, bool raw);
  void parse_replacement_field(std::vector<Expr*>& values, std::string& pending,
                               std::uint32_t& pending_start, bool template_string, bool raw,
                               TokenKind middle);
  void flush_text(std::vector<Expr*>& values, std::string& pending, std::uint32_t start,
                  std::uint32_t end);
  void decode_literal_text(std::string_view body, bool raw, bool bytes, std::string& out,
                           std::uint32_t offset, bool fstring);

  // ---- patterns (parse_patterns.cpp)
  auto parse_match_case() -> MatchCase*;
  auto parse_patterns_top() -> Pattern*;
  auto parse_as_pattern() -> Pattern*;
  auto parse_or_pattern() -> Pattern*;
  auto parse_closed_pattern() -> Pattern*;
  auto parse_star_pattern() -> Pattern*;
  auto parse_maybe_star_pattern() -> Pattern*;
  auto parse_literal_or_value_pattern() -> Pattern*;
  auto parse_signed_number() -> Expr*;
  auto parse_sequence_pattern(TokenKind close) -> Pattern*;
  auto parse_mapping_pattern() -> Pattern*;
  auto parse_class_pattern(Expr* cls, std::size_t first) -> Pattern*;
  auto parse_name_or_attr() -> Expr*;

  std::string_view source_;
  std::span<const Token> all_tokens_;  // every token, comments included
  std::span<const Token> tokens_;      // significant tokens only, ending with EndMarker
  std::vector<std::uint32_t> levels_;  // see level_of
  Arena& arena_;
  std::size_t pos_ = 0;
  mutable std::size_t furthest_ = 0;  // the furthest token looked at
  // The furthest token looked at while trying CPython's error rules, which its generic
  // error position ignores but its reading of the rest of the file starts after.
  std::size_t probe_furthest_ = 0;
  // Ends a try of an error rule begun when the furthest token was `saved_furthest`.
  void end_probe(std::size_t saved_furthest) {
    probe_furthest_ = std::max({probe_furthest_, furthest_, pos_});
    furthest_ = saved_furthest;
  }
  int depth_ = 0;
  int peak_depth_ = 0;  // the deepest depth_ since the innermost probe began
  std::unordered_map<std::uint64_t, ProbeMemo> probes_;  // by start token, kind and mode
  std::uint32_t comprehensions_made_ = 0;                // for note_comprehensions
  Range literal_range_;  // the string literal being decoded, for its errors
  bool failed_at_end_ = false;
  bool probing_comma_ = false;
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
  // The token where an expression is to be read without CPython's error rules.
  std::size_t plain_expression_at_ =
      kNoPosition;  // parsing the expression after a possibly missing comma
  std::uint32_t lookahead_start_ = 0;
  std::optional<SyntaxError> error_;

  std::vector<Expr*> exprs_;
  std::vector<Stmt*> stmts_;
  std::vector<Pattern*> patterns_;
  std::vector<Keyword*> keywords_;
  std::vector<Arg*> args_;
  std::vector<Alias*> aliases_;
  std::vector<Identifier> identifiers_;
  std::vector<WithItem*> with_items_;
  std::vector<MatchCase*> cases_;
  std::vector<ExceptHandler*> handlers_;
  std::vector<TypeParam*> type_params_;
  std::vector<Comprehension*> comprehensions_;
  std::vector<CmpOperator> cmp_ops_;
  std::vector<StringPart> string_parts_;
  std::string text_scratch_;
};

/// Decodes a `\N{...}` name to its code point, or returns false.
auto lookup_unicode_name(std::string_view name, char32_t& out) -> bool;

}  // namespace zorvik::syntax::detail
