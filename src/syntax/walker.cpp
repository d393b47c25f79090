// Children of each node kind, in the order they are written in the source.
#include "syntax/walker.h"

namespace zorvik::syntax {
namespace {

class Out {
 public:
  explicit Out(std::vector<NodeRef>& out) : out_(out) {}

  void stmt(const Stmt* node) { add(NodeFamily::Stmt, node); }
  void expr(const Expr* node) { add(NodeFamily::Expr, node); }
  void pattern(const Pattern* node) { add(NodeFamily::Pattern, node); }
  void stmts(StmtSeq nodes) {
    for (const Stmt* node : nodes) {
      stmt(node);
    }
  }
  void exprs(ExprSeq nodes) {
    for (const Expr* node : nodes) {
      expr(node);
    }
  }
  void patterns(PatternSeq nodes) {
    for (const Pattern* node : nodes) {
      pattern(node);
    }
  }
  void type_params(Seq<TypeParam*> nodes) {
    for (const TypeParam* node : nodes) {
      add(NodeFamily::TypeParam, node);
    }
  }
  void comprehensions(Seq<Comprehension*> nodes) {
    for (const Comprehension* node : nodes) {
      add(NodeFamily::Comprehension, node);
    }
  }
  void arguments(const Arguments* node) { add(NodeFamily::Arguments, node); }
  void keyword(const Keyword* node) { add(NodeFamily::Keyword, node); }

  // Positional arguments and keywords may interleave (`f(a, k=1, *b)`): merge by position.
  void args_and_keywords(ExprSeq args, Seq<Keyword*> keywords) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < args.size() || j < keywords.size()) {
      if (j == keywords.size() ||
          (i < args.size() && args[i]->range.start < keywords[j]->range.start)) {
        expr(args[i++]);
      } else {
        keyword(keywords[j++]);
      }
    }
  }

  void add(NodeFamily family, const void* node) {
    if (node != nullptr) {
      out_.push_back({family, false, node});
    }
  }

 private:
  std::vector<NodeRef>& out_;
};

void stmt_children(const Stmt& node, Out& out) {
  switch (node.kind) {
    case StmtKind::FunctionDef: {
      const auto& n = static_cast<const FunctionDef&>(node);
      out.exprs(n.decorator_list);
      out.type_params(n.type_params);
      out.arguments(n.args);
      out.expr(n.returns);
      out.stmts(n.body);
      return;
    }
    case StmtKind::ClassDef: {
      const auto& n = static_cast<const ClassDef&>(node);
      out.exprs(n.decorator_list);
      out.type_params(n.type_params);
      out.args_and_keywords(n.bases, n.keywords);
      out.stmts(n.body);
      return;
    }
    case StmtKind::Return:
      out.expr(static_cast<const Return&>(node).value);
      return;
    case StmtKind::Delete:
      out.exprs(static_cast<const Delete&>(node).targets);
      return;
    case StmtKind::Assign: {
      const auto& n = static_cast<const Assign&>(node);
      out.exprs(n.targets);
      out.expr(n.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& n = static_cast<const TypeAlias&>(node);
      out.expr(n.name);
      out.type_params(n.type_params);
      out.expr(n.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& n = static_cast<const AugAssign&>(node);
      out.expr(n.target);
      out.expr(n.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& n = static_cast<const AnnAssign&>(node);
      out.expr(n.target);
      out.expr(n.annotation);
      out.expr(n.value);
      return;
    }
    case StmtKind::For: {
      const auto& n = static_cast<const For&>(node);
      out.expr(n.target);
      out.expr(n.iter);
      out.stmts(n.body);
      out.stmts(n.orelse);
      return;
    }
    case StmtKind::While: {
      const auto& n = static_cast<const While&>(node);
      out.expr(n.test);
      out.stmts(n.body);
      out.stmts(n.orelse);
      return;
    }
    case StmtKind::If: {
      const auto& n = static_cast<const If&>(node);
      out.expr(n.test);
      out.stmts(n.body);
      out.stmts(n.orelse);
      return;
    }
    case StmtKind::With: {
      const auto& n = static_cast<const With&>(node);
      for (const WithItem* item : n.items) {
        out.add(NodeFamily::WithItem, item);
      }
      out.stmts(n.body);
      return;
    }
    case StmtKind::Match: {
      const auto& n = static_cast<const Match&>(node);
      out.expr(n.subject);
      for (const MatchCase* item : n.cases) {
        out.add(NodeFamily::MatchCase, item);
      }
      return;
    }
    case StmtKind::Raise: {
      const auto& n = static_cast<const Raise&>(node);
      out.expr(n.exc);
      out.expr(n.cause);
      return;
    }
    case StmtKind::Try: {
      const auto& n = static_cast<const Try&>(node);
      out.stmts(n.body);
      for (const ExceptHandler* handler : n.handlers) {
        out.add(NodeFamily::ExceptHandler, handler);
      }
      out.stmts(n.orelse);
      out.stmts(n.finalbody);
      return;
    }
    case StmtKind::Assert: {
      const auto& n = static_cast<const Assert&>(node);
      out.expr(n.test);
      out.expr(n.msg);
      return;
    }
    case StmtKind::Import:
      for (const Alias* alias : static_cast<const Import&>(node).names) {
        out.add(NodeFamily::Alias, alias);
      }
      return;
    case StmtKind::ImportFrom:
      for (const Alias* alias : static_cast<const ImportFrom&>(node).names) {
        out.add(NodeFamily::Alias, alias);
      }
      return;
    case StmtKind::Expr:
      out.expr(static_cast<const ExprStmt&>(node).value);
      return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

void expr_children(const Expr& node, Out& out) {
  switch (node.kind) {
    case ExprKind::BoolOp:
      out.exprs(static_cast<const BoolOp&>(node).values);
      return;
    case ExprKind::NamedExpr: {
      const auto& n = static_cast<const NamedExpr&>(node);
      out.expr(n.target);
      out.expr(n.value);
      return;
    }
    case ExprKind::BinOp: {
      const auto& n = static_cast<const BinOp&>(node);
      out.expr(n.left);
      out.expr(n.right);
      return;
    }
    case ExprKind::UnaryOp:
      out.expr(static_cast<const UnaryOp&>(node).operand);
      return;
    case ExprKind::Lambda: {
      const auto& n = static_cast<const Lambda&>(node);
      out.arguments(n.args);
      out.expr(n.body);
      return;
    }
    case ExprKind::IfExp: {
      const auto& n = static_cast<const IfExp&>(node);
      out.expr(n.body);
      out.expr(n.test);
      out.expr(n.orelse);
      return;
    }
    case ExprKind::Dict: {
      const auto& n = static_cast<const Dict&>(node);
      for (std::size_t i = 0; i < n.values.size(); ++i) {
        out.expr(n.keys[i]);
        out.expr(n.values[i]);
      }
      return;
    }
    case ExprKind::Set:
      out.exprs(static_cast<const Set&>(node).elts);
      return;
    case ExprKind::ListComp: {
      const auto& n = static_cast<const ListComp&>(node);
      out.expr(n.elt);
      out.comprehensions(n.generators);
      return;
    }
    case ExprKind::SetComp: {
      const auto& n = static_cast<const SetComp&>(node);
      out.expr(n.elt);
      out.comprehensions(n.generators);
      return;
    }
    case ExprKind::GeneratorExp: {
      const auto& n = static_cast<const GeneratorExp&>(node);
      out.expr(n.elt);
      out.comprehensions(n.generators);
      return;
    }
    case ExprKind::DictComp: {
      const auto& n = static_cast<const DictComp&>(node);
      out.expr(n.key);
      out.expr(n.value);
      out.comprehensions(n.generators);
      return;
    }
    case ExprKind::Await:
      out.expr(static_cast<const Await&>(node).value);
      return;
    case ExprKind::Yield:
      out.expr(static_cast<const Yield&>(node).value);
      return;
    case ExprKind::YieldFrom:
      out.expr(static_cast<const YieldFrom&>(node).value);
      return;
    case ExprKind::Compare: {
      const auto& n = static_cast<const Compare&>(node);
      out.expr(n.left);
      out.exprs(n.comparators);
      return;
    }
    case ExprKind::Call: {
      const auto& n = static_cast<const Call&>(node);
      out.expr(n.func);
      out.args_and_keywords(n.args, n.keywords);
      return;
    }
    case ExprKind::FormattedValue: {
      const auto& n = static_cast<const FormattedValue&>(node);
      out.expr(n.value);
      out.expr(n.format_spec);
      return;
    }
    case ExprKind::Interpolation: {
      const auto& n = static_cast<const Interpolation&>(node);
      out.expr(n.value);
      out.expr(n.format_spec);
      return;
    }
    case ExprKind::JoinedStr:
      out.exprs(static_cast<const JoinedStr&>(node).values);
      return;
    case ExprKind::TemplateStr:
      out.exprs(static_cast<const TemplateStr&>(node).values);
      return;
    case ExprKind::Attribute:
      out.expr(static_cast<const Attribute&>(node).value);
      return;
    case ExprKind::Subscript: {
      const auto& n = static_cast<const Subscript&>(node);
      out.expr(n.value);
      out.expr(n.slice);
      return;
    }
    case ExprKind::Starred:
      out.expr(static_cast<const Starred&>(node).value);
      return;
    case ExprKind::List:
      out.exprs(static_cast<const List&>(node).elts);
      return;
    case ExprKind::Tuple:
      out.exprs(static_cast<const Tuple&>(node).elts);
      return;
    case ExprKind::Slice: {
      const auto& n = static_cast<const Slice&>(node);
      out.expr(n.lower);
      out.expr(n.upper);
      out.expr(n.step);
      return;
    }
    case ExprKind::Constant:
    case ExprKind::Name:
      return;
  }
}

void pattern_children(const Pattern& node, Out& out) {
  switch (node.kind) {
    case PatternKind::MatchValue:
      out.expr(static_cast<const MatchValue&>(node).value);
      return;
    case PatternKind::MatchSequence:
      out.patterns(static_cast<const MatchSequence&>(node).patterns);
      return;
    case PatternKind::MatchMapping: {
      const auto& n = static_cast<const MatchMapping&>(node);
      for (std::size_t i = 0; i < n.keys.size(); ++i) {
        out.expr(n.keys[i]);
        out.pattern(n.patterns[i]);
      }
      return;
    }
    case PatternKind::MatchClass: {
      const auto& n = static_cast<const MatchClass&>(node);
      out.expr(n.cls);
      out.patterns(n.patterns);
      out.patterns(n.kwd_patterns);
      return;
    }
    case PatternKind::MatchAs:
      out.pattern(static_cast<const MatchAs&>(node).pattern);
      return;
    case PatternKind::MatchOr:
      out.patterns(static_cast<const MatchOr&>(node).patterns);
      return;
    case PatternKind::MatchSingleton:
    case PatternKind::MatchStar:
      return;
  }
}

void arguments_children(const Arguments& node, Out& out) {
  // Defaults belong to the last positional parameters, across the `/`.
  std::size_t positional = node.posonlyargs.size() + node.args.size();
  std::size_t first_default = positional - node.defaults.size();
  std::size_t index = 0;
  auto positional_arg = [&](const Arg* arg) {
    out.add(NodeFamily::Arg, arg);
    if (index >= first_default) {
      out.expr(node.defaults[index - first_default]);
    }
    ++index;
  };
  for (const Arg* arg : node.posonlyargs) {
    positional_arg(arg);
  }
  for (const Arg* arg : node.args) {
    positional_arg(arg);
  }
  out.add(NodeFamily::Arg, node.vararg);
  for (std::size_t i = 0; i < node.kwonlyargs.size(); ++i) {
    out.add(NodeFamily::Arg, node.kwonlyargs[i]);
    if (i < node.kw_defaults.size()) {
      out.expr(node.kw_defaults[i]);
    }
  }
  out.add(NodeFamily::Arg, node.kwarg);
}

}  // namespace

void append_children(NodeRef node, std::vector<NodeRef>& out_list) {
  Out out(out_list);
  switch (node.family) {
    case NodeFamily::Stmt:
      return stmt_children(*static_cast<const Stmt*>(node.node), out);
    case NodeFamily::Expr:
      return expr_children(*static_cast<const Expr*>(node.node), out);
    case NodeFamily::Pattern:
      return pattern_children(*static_cast<const Pattern*>(node.node), out);
    case NodeFamily::Arguments:
      return arguments_children(*static_cast<const Arguments*>(node.node), out);
    case NodeFamily::Arg:
      out.expr(static_cast<const Arg*>(node.node)->annotation);
      return;
    case NodeFamily::Keyword:
      out.expr(static_cast<const Keyword*>(node.node)->value);
      return;
    case NodeFamily::Alias:
      return;
    case NodeFamily::ExceptHandler: {
      const auto* n = static_cast<const ExceptHandler*>(node.node);
      out.expr(n->type);
      out.stmts(n->body);
      return;
    }
    case NodeFamily::TypeParam: {
      const auto* n = static_cast<const TypeParam*>(node.node);
      out.expr(n->bound);
      out.expr(n->default_value);
      return;
    }
    case NodeFamily::Comprehension: {
      const auto* n = static_cast<const Comprehension*>(node.node);
      out.expr(n->target);
      out.expr(n->iter);
      out.exprs(n->ifs);
      return;
    }
    case NodeFamily::WithItem: {
      const auto* n = static_cast<const WithItem*>(node.node);
      out.expr(n->context_expr);
      out.expr(n->optional_vars);
      return;
    }
    case NodeFamily::MatchCase: {
      const auto* n = static_cast<const MatchCase*>(node.node);
      out.pattern(n->pattern);
      out.expr(n->guard);
      out.stmts(n->body);
      return;
    }
  }
}

}  // namespace zorvik::syntax
