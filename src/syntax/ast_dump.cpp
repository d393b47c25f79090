// Writes the oracle's AST JSON. Field order and value forms follow CPython's `ast` classes.
#include "syntax/ast_dump.h"

#include <pthread.h>

#include <cstdio>

namespace zorvik::syntax {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
    } else if (c == 0xED && i + 2 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0) {
      // A surrogate code point, kept as three bytes by the string decoder.
      unsigned cp = 0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      out += "\\u";
      out += kHex[(cp >> 12) & 15];
      out += kHex[(cp >> 8) & 15];
      out += kHex[(cp >> 4) & 15];
      out += kHex[cp & 15];
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

namespace {

constexpr const char* kOperators[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                      "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                      "BitXor", "BitAnd", "FloorDiv"};
constexpr const char* kUnary[] = {"Invert", "Not", "UAdd", "USub"};
constexpr const char* kCompare[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                    "GtE", "Is",    "IsNot", "In",  "NotIn"};
constexpr const char* kContext[] = {"Load", "Store", "Del"};

class Writer {
 public:
  Writer(std::string& out, std::string_view source) : out_(out), source_(source) {}

  void module(StmtList body) {
    out_ += "{\"_type\":\"Module\",\"body\":";
    stmts(StmtSeq(body.data(), static_cast<std::uint32_t>(body.size())));
    out_ += '}';
  }

 private:
  void open(const char* type) {
    out_ += "{\"_type\":\"";
    out_ += type;
    out_ += '"';
  }
  void key(const char* name) {
    out_ += ",\"";
    out_ += name;
    out_ += "\":";
  }
  void close(Range range) {
    out_ += ",\"_range\":[";
    number(range.start);
    out_ += ',';
    number(range.end);
    out_ += "]}";
  }
  void number(long long value) {
    char buffer[24];
    int n = std::snprintf(buffer, sizeof buffer, "%lld", value);
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  void string(std::string_view text) { append_json_string(out_, text); }
  void identifier(const Identifier& id) {
    if (id.present()) {
      string(id.id);
    } else {
      out_ += "null";
    }
  }
  void name_field(const char* name, const char* value) {
    key(name);
    out_ += '"';
    out_ += value;
    out_ += '"';
  }

  template <class T, class F>
  void list(Seq<T> items, F&& each) {
    out_ += '[';
    bool first = true;
    for (const T& item : items) {
      if (!first) {
        out_ += ',';
      }
      first = false;
      each(item);
    }
    out_ += ']';
  }
  void stmts(StmtSeq items) {
    list(items, [&](const Stmt* s) { stmt(*s); });
  }
  void exprs(ExprSeq items) {
    list(items, [&](const Expr* e) { expr(e); });
  }
  void patterns(PatternSeq items) {
    list(items, [&](const Pattern* p) { pattern(*p); });
  }
  void type_params(Seq<TypeParam*> items) {
    list(items, [&](const TypeParam* p) {
      static constexpr const char* kNames[] = {"TypeVar", "ParamSpec", "TypeVarTuple"};
      open(kNames[p->kind]);
      key("name");
      identifier(p->name);
      if (p->kind == TypeParam::TypeVar) {
        key("bound");
        expr(p->bound);
      }
      key("default_value");
      expr(p->default_value);
      close(p->range);
    });
  }
  void arg(const Arg* a) {
    if (a == nullptr) {
      out_ += "null";
      return;
    }
    open("arg");
    key("arg");
    identifier(a->arg);
    key("annotation");
    expr(a->annotation);
    close(a->range);
  }
  void arguments(const Arguments& a) {
    open("arguments");
    key("posonlyargs");
    list(a.posonlyargs, [&](const Arg* x) { arg(x); });
    key("args");
    list(a.args, [&](const Arg* x) { arg(x); });
    key("vararg");
    arg(a.vararg);
    key("kwonlyargs");
    list(a.kwonlyargs, [&](const Arg* x) { arg(x); });
    key("kw_defaults");
    exprs(a.kw_defaults);
    key("kwarg");
    arg(a.kwarg);
    key("defaults");
    exprs(a.defaults);
    out_ += '}';
  }
  void keywords(Seq<Keyword*> items) {
    list(items, [&](const Keyword* k) {
      open("keyword");
      key("arg");
      identifier(k->arg);
      key("value");
      expr(k->value);
      close(k->range);
    });
  }
  void aliases(Seq<Alias*> items) {
    list(items, [&](const Alias* a) {
      open("alias");
      key("name");
      identifier(a->name);
      key("asname");
      identifier(a->asname);
      close(a->range);
    });
  }
  void comprehensions(Seq<Comprehension*> items) {
    list(items, [&](const Comprehension* c) {
      open("comprehension");
      key("target");
      expr(c->target);
      key("iter");
      expr(c->iter);
      key("ifs");
      exprs(c->ifs);
      key("is_async");
      number(c->is_async ? 1 : 0);
      out_ += '}';
    });
  }

  void stmt(const Stmt& node) {
    switch (node.kind) {
      case StmtKind::FunctionDef: {
        const auto& n = static_cast<const FunctionDef&>(node);
        open(n.is_async ? "AsyncFunctionDef" : "FunctionDef");
        key("name");
        identifier(n.name);
        key("args");
        arguments(*n.args);
        key("body");
        stmts(n.body);
        key("decorator_list");
        exprs(n.decorator_list);
        key("returns");
        expr(n.returns);
        key("type_params");
        type_params(n.type_params);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& n = static_cast<const ClassDef&>(node);
        open("ClassDef");
        key("name");
        identifier(n.name);
        key("bases");
        exprs(n.bases);
        key("keywords");
        keywords(n.keywords);
        key("body");
        stmts(n.body);
        key("decorator_list");
        exprs(n.decorator_list);
        key("type_params");
        type_params(n.type_params);
        break;
      }
      case StmtKind::Return:
        open("Return");
        key("value");
        expr(static_cast<const Return&>(node).value);
        break;
      case StmtKind::Delete:
        open("Delete");
        key("targets");
        exprs(static_cast<const Delete&>(node).targets);
        break;
      case StmtKind::Assign: {
        const auto& n = static_cast<const Assign&>(node);
        open("Assign");
        key("targets");
        exprs(n.targets);
        key("value");
        expr(n.value);
        break;
      }
      case StmtKind::TypeAlias: {
        const auto& n = static_cast<const TypeAlias&>(node);
        open("TypeAlias");
        key("name");
        expr(n.name);
        key("type_params");
        type_params(n.type_params);
        key("value");
        expr(n.value);
        break;
      }
      case StmtKind::AugAssign: {
        const auto& n = static_cast<const AugAssign&>(node);
        open("AugAssign");
        key("target");
        expr(n.target);
        name_field("op", kOperators[static_cast<int>(n.op)]);
        key("value");
        expr(n.value);
        break;
      }
      case StmtKind::AnnAssign: {
        const auto& n = static_cast<const AnnAssign&>(node);
        open("AnnAssign");
        key("target");
        expr(n.target);
        key("annotation");
        expr(n.annotation);
        key("value");
        expr(n.value);
        key("simple");
        number(n.simple ? 1 : 0);
        break;
      }
      case StmtKind::For: {
        const auto& n = static_cast<const For&>(node);
        open(n.is_async ? "AsyncFor" : "For");
        key("target");
        expr(n.target);
        key("iter");
        expr(n.iter);
        key("body");
        stmts(n.body);
        key("orelse");
        stmts(n.orelse);
        break;
      }
      case StmtKind::While: {
        const auto& n = static_cast<const While&>(node);
        open("While");
        key("test");
        expr(n.test);
        key("body");
        stmts(n.body);
        key("orelse");
        stmts(n.orelse);
        break;
      }
      case StmtKind::If: {
        const auto& n = static_cast<const If&>(node);
        open("If");
        key("test");
        expr(n.test);
        key("body");
        stmts(n.body);
        key("orelse");
        stmts(n.orelse);
        break;
      }
      case StmtKind::With: {
        const auto& n = static_cast<const With&>(node);
        open(n.is_async ? "AsyncWith" : "With");
        key("items");
        list(n.items, [&](const WithItem* item) {
          open("withitem");
          key("context_expr");
          expr(item->context_expr);
          key("optional_vars");
          expr(item->optional_vars);
          out_ += '}';
        });
        key("body");
        stmts(n.body);
        break;
      }
      case StmtKind::Match: {
        const auto& n = static_cast<const Match&>(node);
        open("Match");
        key("subject");
        expr(n.subject);
        key("cases");
        list(n.cases, [&](const MatchCase* c) {
          open("match_case");
          key("pattern");
          pattern(*c->pattern);
          key("guard");
          expr(c->guard);
          key("body");
          stmts(c->body);
          out_ += '}';
        });
        break;
      }
      case StmtKind::Raise: {
        const auto& n = static_cast<const Raise&>(node);
        open("Raise");
        key("exc");
        expr(n.exc);
        key("cause");
        expr(n.cause);
        break;
      }
      case StmtKind::Try: {
        const auto& n = static_cast<const Try&>(node);
        open(n.is_star ? "TryStar" : "Try");
        key("body");
        stmts(n.body);
        key("handlers");
        list(n.handlers, [&](const ExceptHandler* h) {
          open("ExceptHandler");
          key("type");
          expr(h->type);
          key("name");
          identifier(h->name);
          key("body");
          stmts(h->body);
          close(h->range);
        });
        key("orelse");
        stmts(n.orelse);
        key("finalbody");
        stmts(n.finalbody);
        break;
      }
      case StmtKind::Assert: {
        const auto& n = static_cast<const Assert&>(node);
        open("Assert");
        key("test");
        expr(n.test);
        key("msg");
        expr(n.msg);
        break;
      }
      case StmtKind::Import:
        open("Import");
        key("names");
        aliases(static_cast<const Import&>(node).names);
        break;
      case StmtKind::ImportFrom: {
        const auto& n = static_cast<const ImportFrom&>(node);
        open("ImportFrom");
        key("module");
        identifier(n.module);
        key("names");
        aliases(n.names);
        key("level");
        number(n.level);
        break;
      }
      case StmtKind::Global:
      case StmtKind::Nonlocal: {
        bool global = node.kind == StmtKind::Global;
        open(global ? "Global" : "Nonlocal");
        key("names");
        list(global ? static_cast<const Global&>(node).names
                    : static_cast<const Nonlocal&>(node).names,
             [&](const Identifier& id) { string(id.id); });
        break;
      }
      case StmtKind::Expr:
        open("Expr");
        key("value");
        expr(static_cast<const ExprStmt&>(node).value);
        break;
      case StmtKind::Pass:
        open("Pass");
        break;
      case StmtKind::Break:
        open("Break");
        break;
      case StmtKind::Continue:
        open("Continue");
        break;
    }
    close(node.range);
  }

  void constant_value(const Constant& n) {
    switch (n.type) {
      case Constant::None:
        out_ += "null";
        return;
      case Constant::True:
        out_ += "true";
        return;
      case Constant::False:
        out_ += "false";
        return;
      case Constant::Ellipsis:
        out_ += "{\"ellipsis\":true}";
        return;
      case Constant::Str:
        out_ += "{\"str\":";
        string(n.value);
        out_ += '}';
        return;
      case Constant::Bytes: {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "{\"bytes\":\"";
        for (char c : n.value) {
          auto b = static_cast<unsigned char>(c);
          out_ += kHex[b >> 4];
          out_ += kHex[b & 15];
        }
        out_ += "\"}";
        return;
      }
      case Constant::Int:
      case Constant::Float:
      case Constant::Complex:
        out_ += "{\"num\":";
        string(source_.substr(n.range.start, n.range.end - n.range.start));
        out_ += '}';
        return;
    }
  }

  void expr(const Expr* e) {
    if (e == nullptr) {
      out_ += "null";
      return;
    }
    const Expr& node = *e;
    switch (node.kind) {
      case ExprKind::BoolOp: {
        const auto& n = static_cast<const BoolOp&>(node);
        open("BoolOp");
        name_field("op", n.op == BoolOperator::And ? "And" : "Or");
        key("values");
        exprs(n.values);
        break;
      }
      case ExprKind::NamedExpr: {
        const auto& n = static_cast<const NamedExpr&>(node);
        open("NamedExpr");
        key("target");
        expr(n.target);
        key("value");
        expr(n.value);
        break;
      }
      case ExprKind::BinOp: {
        const auto& n = static_cast<const BinOp&>(node);
        open("BinOp");
        key("left");
        expr(n.left);
        name_field("op", kOperators[static_cast<int>(n.op)]);
        key("right");
        expr(n.right);
        break;
      }
      case ExprKind::UnaryOp: {
        const auto& n = static_cast<const UnaryOp&>(node);
        open("UnaryOp");
        name_field("op", kUnary[static_cast<int>(n.op)]);
        key("operand");
        expr(n.operand);
        break;
      }
      case ExprKind::Lambda: {
        const auto& n = static_cast<const Lambda&>(node);
        open("Lambda");
        key("args");
        arguments(*n.args);
        key("body");
        expr(n.body);
        break;
      }
      case ExprKind::IfExp: {
        const auto& n = static_cast<const IfExp&>(node);
        open("IfExp");
        key("test");
        expr(n.test);
        key("body");
        expr(n.body);
        key("orelse");
        expr(n.orelse);
        break;
      }
      case ExprKind::Dict: {
        const auto& n = static_cast<const Dict&>(node);
        open("Dict");
        key("keys");
        exprs(n.keys);
        key("values");
        exprs(n.values);
        break;
      }
      case ExprKind::Set:
        open("Set");
        key("elts");
        exprs(static_cast<const Set&>(node).elts);
        break;
      case ExprKind::ListComp: {
        const auto& n = static_cast<const ListComp&>(node);
        open("ListComp");
        key("elt");
        expr(n.elt);
        key("generators");
        comprehensions(n.generators);
        break;
      }
      case ExprKind::SetComp: {
        const auto& n = static_cast<const SetComp&>(node);
        open("SetComp");
        key("elt");
        expr(n.elt);
        key("generators");
        comprehensions(n.generators);
        break;
      }
      case ExprKind::DictComp: {
        const auto& n = static_cast<const DictComp&>(node);
        open("DictComp");
        key("key");
        expr(n.key);
        key("value");
        expr(n.value);
        key("generators");
        comprehensions(n.generators);
        break;
      }
      case ExprKind::GeneratorExp: {
        const auto& n = static_cast<const GeneratorExp&>(node);
        open("GeneratorExp");
        key("elt");
        expr(n.elt);
        key("generators");
        comprehensions(n.generators);
        break;
      }
      case ExprKind::Await:
        open("Await");
        key("value");
        expr(static_cast<const Await&>(node).value);
        break;
      case ExprKind::Yield:
        open("Yield");
        key("value");
        expr(static_cast<const Yield&>(node).value);
        break;
      case ExprKind::YieldFrom:
        open("YieldFrom");
        key("value");
        expr(static_cast<const YieldFrom&>(node).value);
        break;
      case ExprKind::Compare: {
        const auto& n = static_cast<const Compare&>(node);
        open("Compare");
        key("left");
        expr(n.left);
        key("ops");
        list(n.ops, [&](CmpOperator op) {
          out_ += '"';
          out_ += kCompare[static_cast<int>(op)];
          out_ += '"';
        });
        key("comparators");
        exprs(n.comparators);
        break;
      }
      case ExprKind::Call: {
        const auto& n = static_cast<const Call&>(node);
        open("Call");
        key("func");
        expr(n.func);
        key("args");
        exprs(n.args);
        key("keywords");
        keywords(n.keywords);
        break;
      }
      case ExprKind::FormattedValue: {
        const auto& n = static_cast<const FormattedValue&>(node);
        open("FormattedValue");
        key("value");
        expr(n.value);
        key("conversion");
        number(n.conversion);
        key("format_spec");
        expr(n.format_spec);
        break;
      }
      case ExprKind::Interpolation: {
        const auto& n = static_cast<const Interpolation&>(node);
        open("Interpolation");
        key("value");
        expr(n.value);
        key("str");
        out_ += "{\"str\":";
        string(n.str);
        out_ += '}';
        key("conversion");
        number(n.conversion);
        key("format_spec");
        expr(n.format_spec);
        break;
      }
      case ExprKind::JoinedStr:
        open("JoinedStr");
        key("values");
        exprs(static_cast<const JoinedStr&>(node).values);
        break;
      case ExprKind::TemplateStr:
        open("TemplateStr");
        key("values");
        exprs(static_cast<const TemplateStr&>(node).values);
        break;
      case ExprKind::Constant: {
        const auto& n = static_cast<const Constant&>(node);
        open("Constant");
        key("value");
        constant_value(n);
        key("kind");
        out_ += n.kind_u ? "\"u\"" : "null";
        break;
      }
      case ExprKind::Attribute: {
        const auto& n = static_cast<const Attribute&>(node);
        open("Attribute");
        key("value");
        expr(n.value);
        key("attr");
        identifier(n.attr);
        name_field("ctx", kContext[static_cast<int>(n.ctx)]);
        break;
      }
      case ExprKind::Subscript: {
        const auto& n = static_cast<const Subscript&>(node);
        open("Subscript");
        key("value");
        expr(n.value);
        key("slice");
        expr(n.slice);
        name_field("ctx", kContext[static_cast<int>(n.ctx)]);
        break;
      }
      case ExprKind::Starred: {
        const auto& n = static_cast<const Starred&>(node);
        open("Starred");
        key("value");
        expr(n.value);
        name_field("ctx", kContext[static_cast<int>(n.ctx)]);
        break;
      }
      case ExprKind::Name: {
        const auto& n = static_cast<const Name&>(node);
        open("Name");
        key("id");
        identifier(n.id);
        name_field("ctx", kContext[static_cast<int>(n.ctx)]);
        break;
      }
      case ExprKind::List: {
        const auto& n = static_cast<const List&>(node);
        open("List");
        key("elts");
        exprs(n.elts);
        name_field("ctx", kContext[static_cast<int>(n.ctx)]);
        break;
      }
      case ExprKind::Tuple: {
        const auto& n = static_cast<const Tuple&>(node);
        open("Tuple");
        key("elts");
        exprs(n.elts);
        name_field("ctx", kContext[static_cast<int>(n.ctx)]);
        break;
      }
      case ExprKind::Slice: {
        const auto& n = static_cast<const Slice&>(node);
        open("Slice");
        key("lower");
        expr(n.lower);
        key("upper");
        expr(n.upper);
        key("step");
        expr(n.step);
        break;
      }
    }
    close(node.range);
  }

  void pattern(const Pattern& node) {
    switch (node.kind) {
      case PatternKind::MatchValue:
        open("MatchValue");
        key("value");
        expr(static_cast<const MatchValue&>(node).value);
        break;
      case PatternKind::MatchSingleton: {
        auto value = static_cast<const MatchSingleton&>(node).value;
        open("MatchSingleton");
        key("value");
        out_ += value == Constant::None ? "null" : value == Constant::True ? "true" : "false";
        break;
      }
      case PatternKind::MatchSequence:
        open("MatchSequence");
        key("patterns");
        patterns(static_cast<const MatchSequence&>(node).patterns);
        break;
      case PatternKind::MatchMapping: {
        const auto& n = static_cast<const MatchMapping&>(node);
        open("MatchMapping");
        key("keys");
        exprs(n.keys);
        key("patterns");
        patterns(n.patterns);
        key("rest");
        identifier(n.rest);
        break;
      }
      case PatternKind::MatchClass: {
        const auto& n = static_cast<const MatchClass&>(node);
        open("MatchClass");
        key("cls");
        expr(n.cls);
        key("patterns");
        patterns(n.patterns);
        key("kwd_attrs");
        list(n.kwd_attrs, [&](const Identifier& id) { string(id.id); });
        key("kwd_patterns");
        patterns(n.kwd_patterns);
        break;
      }
      case PatternKind::MatchStar:
        open("MatchStar");
        key("name");
        identifier(static_cast<const MatchStar&>(node).name);
        break;
      case PatternKind::MatchAs: {
        const auto& n = static_cast<const MatchAs&>(node);
        open("MatchAs");
        key("pattern");
        if (n.pattern != nullptr) {
          pattern(*n.pattern);
        } else {
          out_ += "null";
        }
        key("name");
        identifier(n.name);
        break;
      }
      case PatternKind::MatchOr:
        open("MatchOr");
        key("patterns");
        patterns(static_cast<const MatchOr&>(node).patterns);
        break;
    }
    close(node.range);
  }

  std::string& out_;
  std::string_view source_;
};

struct Job {
  std::string* out;
  const ParseResult* parse;
  std::string_view source;
};

auto run_job(void* raw) -> void* {
  auto* job = static_cast<Job*>(raw);
  Writer(*job->out, job->source).module(job->parse->body());
  return nullptr;
}

}  // namespace

void append_ast_json(std::string& out, const ParseResult& parse, std::string_view source) {
  // Trees as deep as a million-term sum recurse a million levels here: give the writer a
  // stack to match (reserved address space; only the pages touched are used).
  Job job{&out, &parse, source};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{2} << 30);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_job, &job) == 0) {
    pthread_join(thread, nullptr);
  } else {
    run_job(&job);
  }
  pthread_attr_destroy(&attr);
}

}  // namespace zorvik::syntax
