// Writes the oracle's AST JSON. Field order and value forms follow CPython's `ast` classes.
#include "syntax/ast_dump.h"

#include <pthread.h>

#include <cstdio>
#include <utility>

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

// These tables are indexed by the enum's underlying value. Their order must therefore match the
// declarations of Operator, UnaryOperator, CmpOperator and ExprContext in ast.h.
constexpr const char* kOperators[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                      "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                      "BitXor", "BitAnd", "FloorDiv"};
constexpr const char* kUnary[] = {"Invert", "Not", "UAdd", "USub"};
constexpr const char* kCompare[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                    "GtE", "Is",    "IsNot", "In",  "NotIn"};
constexpr const char* kContext[] = {"Load", "Store", "Del"};
constexpr const char* kTypeParamNames[] = {"TypeVar", "ParamSpec", "TypeVarTuple"};

// Writes nodes; which fields, in which order, comes from nodes.def (see fields_at below).
class Writer {
 public:
  // Only appends to `out`. The source is kept so that numeric constants can be written as their
  // literal text.
  Writer(std::string& out, std::string_view source) : out_(out), source_(source) {}

  // The span is turned into a StmtSeq so the Seq overload writes the body as a JSON array. The
  // Module object gets no _range.
  void module(StmtList body) {
    out_ += "{\"_type\":\"Module\",\"body\":";
    value(StmtSeq(body.data(), static_cast<std::uint32_t>(body.size())));
    out_ += '}';
  }

  // Each field writes a leading comma through key(). This is correct because open() has already
  // written the "_type" member, so every node object starts with one member.
  template <class T>
  void field(const char* name, const T& content) {
    key(name);
    value(content);
  }
  // Only when `present` (the bound of a TypeVar: the other type parameters have no such field).
  void field_if(bool present, const char* name, const Expr* content) {
    if (present) {
      field(name, content);
    }
  }
  // A string CPython keeps as a constant: `"str":{"str":"..."}`.
  void constant_string(const char* name, std::string_view text) {
    key(name);
    out_ += "{\"str\":";
    string(text);
    out_ += '}';
  }
  void constant_value(const Constant& n);
  // The kind is "u" only for a u-prefixed string; every other constant gets null.
  void constant_kind(const Constant& n) {
    key("kind");
    out_ += n.kind_u ? "\"u\"" : "null";
  }

 private:
  template <class T>
  void node(const T& n);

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
  // Writes the half-open byte range as a two-element array and closes the object opened by open().
  void close(Range range) {
    out_ += ",\"_range\":[";
    number(range.start);
    out_ += ',';
    number(range.end);
    out_ += "]}";
  }
  // 24 bytes hold any long long in decimal: at most 19 digits, a sign and the terminating NUL.
  // snprintf's return value is the count of characters to append.
  void number(long long content) {
    char buffer[24];
    int n = std::snprintf(buffer, sizeof buffer, "%lld", content);
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  void string(std::string_view text) { append_json_string(out_, text); }
  void quoted(const char* name) {
    out_ += '"';
    out_ += name;
    out_ += '"';
  }

  // One value per field type.
  void value(const Stmt* n);
  void value(const Expr* n);
  void value(const Pattern* n);
  template <class T>
  void value(const T* n) {
    if (n == nullptr) {
      out_ += "null";
    } else {
      node(*n);
    }
  }
  // Items are joined by commas. An empty Seq writes [].
  template <class T>
  void value(Seq<T> items) {
    out_ += '[';
    bool first = true;
    for (const T& item : items) {
      if (!first) {
        out_ += ',';
      }
      first = false;
      value(item);
    }
    out_ += ']';
  }
  // Writes the NFKC-normalised `id`, not the text as written, because that is CPython's value. An
  // absent identifier is null.
  void value(const Identifier& id) {
    if (id.present()) {
      string(id.id);
    } else {
      out_ += "null";
    }
  }
  // Flags go out as the numbers 0 or 1, not as JSON true or false.
  void value(bool flag) { number(flag ? 1 : 0); }
  void value(int content) { number(content); }
  void value(std::uint32_t content) { number(content); }
  void value(Operator op) { quoted(kOperators[static_cast<int>(op)]); }
  void value(UnaryOperator op) { quoted(kUnary[static_cast<int>(op)]); }
  void value(BoolOperator op) { quoted(op == BoolOperator::And ? "And" : "Or"); }
  void value(CmpOperator op) { quoted(kCompare[static_cast<int>(op)]); }
  void value(ExprContext ctx) { quoted(kContext[static_cast<int>(ctx)]); }
  // The value of a MatchSingleton.
  void value(Constant::Type singleton) {
    out_ += singleton == Constant::None ? "null" : singleton == Constant::True ? "true" : "false";
  }

  std::string& out_;
  std::string_view source_;
};

// Each Constant type has its own JSON form. Bytes are written as lowercase hex pairs, so b"\x01A"
// becomes "0141". Ints, floats and complexes are written as their exact source text, so 0x1F stays
// "0x1F".
void Writer::constant_value(const Constant& n) {
  key("value");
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
      // The literal's text is cut from the source by the node's range, so digit separators and
      // prefixes are kept exactly as written.
      string(source_.substr(n.range.start, n.range.end - n.range.start));
      out_ += '}';
      return;
  }
}

// dump_name(node) and fields_at<R>(node, writer): the node's class name and its field at
// place R of CPython's `_fields`. (The writer's type is a parameter so that the fields at
// other places are never compiled.)
#define ZORVIK_STMT(Type, Kind, name) ZORVIK_FIELDS_AT(Type, name)
#define ZORVIK_EXPR(Type, Kind, name) ZORVIK_FIELDS_AT(Type, name)
#define ZORVIK_PATTERN(Type, Kind, name) ZORVIK_FIELDS_AT(Type, name)
#define ZORVIK_NODE(Type, name) ZORVIK_FIELDS_AT(Type, name)
// For each node type this generates dump_name and fields_at<R>. Each FIELD or DUMP_STEP becomes an
// `if constexpr` on its dump place, so fields_at<R> emits only the entry at place R, and places
// the node lacks compile to nothing. Walk places are ignored here.
#define ZORVIK_FIELDS_AT(Type, name)                            \
  [[maybe_unused]] auto dump_name(const Type& n)->const char* { \
    static_cast<void>(n);                                       \
    return name;                                                \
  }                                                             \
  template <int R, class W>                                     \
  [[maybe_unused]] void fields_at(const Type& n, W& w) {        \
    static_cast<void>(n);                                       \
    static_cast<void>(w);
#define ZORVIK_FIELD(type, name, initial, walk, dump) \
  if constexpr (R == (dump)) {                        \
    w.field(#name, n.name);                           \
  }
#define ZORVIK_DUMP_STEP(dump, statement) \
  if constexpr (R == (dump)) {            \
    statement;                            \
  }
#define ZORVIK_END }
#include "syntax/nodes.def"
#undef ZORVIK_FIELDS_AT

// fields_at is instantiated for places 1 to 8 only. A field or step with a dump place above 8
// would not be written.
constexpr int kMostPlaces = 8;

// Opens the object with the class name, then calls fields_at<1> through fields_at<8> in order
// through the fold, so fields come out in dump-place order. Types with a `range` member end with
// _range; the others just close the brace.
template <class T>
void Writer::node(const T& n) {
  open(dump_name(n));
  [&]<int... R>(std::integer_sequence<int, R...>) {
    (fields_at<R + 1>(n, *this), ...);
  }(std::make_integer_sequence<int, kMostPlaces>{});
  if constexpr (requires { n.range; }) {
    close(n.range);
  } else {
    out_ += '}';
  }
}

// with_type dispatches on the statement's kind to node<T> for its concrete type.
void Writer::value(const Stmt* n) {
  with_type(*n, [this](const auto& typed) { node(typed); });
}

void Writer::value(const Expr* n) {
  if (n == nullptr) {
    out_ += "null";
  } else {
    with_type(*n, [this](const auto& typed) { node(typed); });
  }
}

void Writer::value(const Pattern* n) {
  if (n == nullptr) {
    out_ += "null";
  } else {
    with_type(*n, [this](const auto& typed) { node(typed); });
  }
}

// The arguments for the writer thread, passed by pointer. The Job lives on the caller's stack,
// which holds because the caller joins the thread before returning.
struct Job {
  std::string* out;
  const ParseResult* parse;
  std::string_view source;
};

// Has the signature pthread_create needs for a start routine. The writer's result goes into *out,
// so it returns null.
auto run_job(void* raw) -> void* {
  auto* job = static_cast<Job*>(raw);
  Writer(*job->out, job->source).module(job->parse->body());
  return nullptr;
}

}  // namespace

// Runs the writer on a thread with a 2 GiB stack (2 << 30) and waits for it. If the thread cannot
// be created, the writer runs on the calling thread with its usual stack.
void append_ast_json(std::string& out, const ParseResult& parse, std::string_view source) {
  // Trees as deep as a million-term sum recurse a million levels here: give the writer a
  // stack to match (reserved address space; only the pages touched are used).
  Job job{&out, &parse, source};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{2} << 30);
  pthread_t thread;
  // Joining before returning means `job`, `out` and `parse` are not used after this function ends.
  if (pthread_create(&thread, &attr, run_job, &job) == 0) {
    pthread_join(thread, nullptr);
  } else {
    run_job(&job);
  }
  pthread_attr_destroy(&attr);
}

}  // namespace zorvik::syntax
