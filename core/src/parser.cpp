#include "parser.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "failure.h"

namespace quorvel::parser {

namespace {

struct ParseError {
  std::string text;
};

[[noreturn]] void fail(std::string text) { throw ParseError{std::move(text)}; }

// Keywords of every edition; the edition-dependent ones (`async`, `dyn`,
// `try`, `gen`) are names in older editions and accepted as such.
constexpr std::array<std::string_view, 35> kKeywords = {
    "as",     "break",  "const", "continue", "crate",  "else",   "enum",
    "extern", "false",  "fn",    "for",      "if",     "impl",   "in",
    "let",    "loop",   "match", "mod",      "move",   "mut",    "pub",
    "ref",    "return", "self",  "Self",     "static", "struct", "super",
    "trait",  "true",   "type",  "unsafe",   "use",    "where",  "while"};

bool is_keyword(const Token& t) {
  if (!t.is_ident() || t.raw) return false;
  for (std::string_view k : kKeywords) {
    if (t.text == k) return true;
  }
  return false;
}

// Keywords that may start a path segment in expressions and types.
bool is_path_keyword(const Token& t) {
  return t.is_ident("self") || t.is_ident("Self") || t.is_ident("super") ||
         t.is_ident("crate");
}

// The address of the current stack frame.
std::uintptr_t stack_position() {
#if defined(__GNUC__) || defined(__clang__)
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
  volatile char probe = 0;
  return reinterpret_cast<std::uintptr_t>(&probe);
#endif
}

// Checks, on entry to a function that may recurse, that the stack used
// since the parse began stays within kStackBudget.
class DepthGuard {
 public:
  explicit DepthGuard(std::uintptr_t base) {
    std::uintptr_t here = stack_position();
    std::uintptr_t used = here < base ? base - here : here - base;
    if (used > kStackBudget) fail("declaration nested too deeply");
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// A position among sibling token trees.
class Cursor {
 public:
  Cursor(const Token* at, const Token* end) : at_(at), end_(end) {}
  explicit Cursor(TokenSlice s) : at_(s.first()), end_(s.last()) {}

  bool done() const { return at_ == end_; }
  const Token* pos() const { return at_; }
  const Token* end() const { return end_; }
  // The tree `k` steps ahead, or null past the end.
  const Token* peek(int k = 0) const {
    const Token* p = at_;
    for (int i = 0; i < k && p != end_; ++i) p += p->size;
    return p == end_ ? nullptr : p;
  }
  const Token& next() {
    const Token* t = at_;
    at_ += at_->size;
    return *t;
  }
  bool is_punct(char c, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_punct(c);
  }
  bool is_ident(std::string_view name, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_ident(name);
  }
  bool is_group(Delimiter d, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_group(d);
  }
  // Two punctuation characters written together, as in `::` or `->`.
  bool is_pair(char a, char b, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_punct(a) && t->joint() && is_punct(b, k + 1);
  }
  bool is_path_sep(int k = 0) const { return is_pair(':', ':', k); }
  bool is_lifetime(int k = 0) const {
    const Token* t = peek(k);
    if (t == nullptr) return false;
    if (t->is_punct('\'')) {
      const Token* n = peek(k + 1);
      return t->joint() && n != nullptr && n->is_ident();
    }
    // A lifetime passed through a macro fragment.
    if (t->is_group(Delimiter::None)) {
      Cursor inner(contents(*t));
      return inner.is_lifetime() && inner.peek(2) == nullptr;
    }
    return false;
  }
  bool eat_punct(char c) {
    if (!is_punct(c)) return false;
    next();
    return true;
  }
  bool eat_ident(std::string_view name) {
    if (!is_ident(name)) return false;
    next();
    return true;
  }

 private:
  const Token* at_;
  const Token* end_;
};

std::string found(const Cursor& c) {
  if (c.done()) return "end of input";
  return "`" + describe(*c.peek()) + "`";
}

[[noreturn]] void expected(std::string_view what, const Cursor& c) {
  fail("expected " + std::string(what) + ", found " + found(c));
}

void expect_punct(Cursor& c, char ch) {
  if (!c.eat_punct(ch)) expected(std::string("`") + ch + "`", c);
}

void expect_end(const Cursor& c, std::string_view context) {
  if (!c.done()) {
    fail("unexpected token " + found(c) + " " + std::string(context));
  }
}

class Parser {
 public:
  Item item(Cursor& c, bool struct_only);

 private:
  std::vector<Attribute> outer_attrs(Cursor& c);
  TokenSlice visibility(Cursor& c);
  bool visibility_inner(Cursor& c);
  const Token* name(Cursor& c);
  void generics(Cursor& c, Generics& g);
  void where_clause(Cursor& c, Generics& g);
  Fields named_fields(const Token& group);
  Fields tuple_fields(const Token& group);
  std::vector<Variant> variants(const Token& group);

  void lifetime(Cursor& c);
  void bounds(Cursor& c, bool lifetimes_only);
  void bound(Cursor& c);
  void for_lifetimes(Cursor& c);
  void type(Cursor& c, bool allow_plus = true);
  void type_list(Cursor c);
  void path(Cursor& c, bool expr_style);
  void path_rest(Cursor& c, bool expr_style);
  void type_suffix(Cursor& c, bool allow_plus);
  void path_segment(Cursor& c, bool expr_style);
  void generic_args(Cursor& c);
  void generic_arg(Cursor& c);
  void fn_pointer(Cursor& c);
  void qualified_self(Cursor& c);
  void const_arg(Cursor& c);
  void expr(Cursor& c, bool no_struct = false);
  void unary_expr(Cursor& c, bool no_struct);
  void primary_expr(Cursor& c, bool no_struct);
  void expr_list(Cursor c);
  void skip_pattern_until(Cursor& c, std::string_view stop_ident, char stop);
  bool at_expr_end(const Cursor& c) const;
  bool binary_op(Cursor& c);

  // Where the parse began, for DepthGuard.
  std::uintptr_t stack_base_ = stack_position();
};

std::vector<Attribute> Parser::outer_attrs(Cursor& c) {
  std::vector<Attribute> attrs;
  while (c.is_punct('#')) {
    const Token* pound = c.pos();
    c.next();
    if (c.is_punct('!')) fail("inner attributes are not allowed here");
    if (!c.is_group(Delimiter::Bracket)) expected("`[`", c);
    const Token& group = c.next();
    Attribute a;
    a.tokens = TokenSlice(pound, &group + group.size);
    Cursor inner(contents(group));
    // An attribute passed through a `$m:meta` fragment.
    if (inner.is_group(Delimiter::None) && inner.peek(1) == nullptr) {
      inner = Cursor(contents(*inner.peek()));
    }
    const Token* path_start = inner.pos();
    if (inner.is_ident("unsafe") && inner.is_group(Delimiter::Parenthesis, 1) &&
        inner.peek(2) == nullptr) {
      // `#[unsafe(no_mangle)]`: the path is inside.
      inner = Cursor(contents(*inner.peek(1)));
      path_start = inner.pos();
    }
    inner.eat_punct(':') && inner.eat_punct(':');
    if (inner.done() || !inner.peek()->is_ident()) {
      expected("attribute path", inner);
    }
    inner.next();
    while (inner.is_path_sep()) {
      inner.next();
      inner.next();
      if (inner.done() || !inner.peek()->is_ident()) {
        expected("identifier", inner);
      }
      inner.next();
    }
    a.path = TokenSlice(path_start, inner.pos());
    if (inner.done()) {
      a.form = Attribute::Form::Path;
    } else if (inner.peek()->is_group() &&
               !inner.peek()->is_group(Delimiter::None)) {
      a.form = Attribute::Form::List;
      a.list = &inner.next();
      expect_end(inner, "after attribute arguments");
    } else if (inner.is_punct('=')) {
      inner.next();
      a.form = Attribute::Form::NameValue;
      a.value = TokenSlice(inner.pos(), inner.end());
      if (a.value.empty()) expected("expression", inner);
      Cursor value(a.value);
      expr(value);
      expect_end(value, "in attribute value");
    } else {
      expected("`(`, `[`, `{`, `=` or `]`", inner);
    }
    attrs.push_back(a);
  }
  return attrs;
}

// Restricted forms: `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`.
bool Parser::visibility_inner(Cursor& c) {
  if (c.eat_ident("pub")) {
    if (c.is_group(Delimiter::Parenthesis)) {
      Cursor inner(contents(*c.peek()));
      bool restricted = false;
      if ((inner.is_ident("crate") || inner.is_ident("self") ||
           inner.is_ident("super")) &&
          inner.peek(1) == nullptr) {
        restricted = true;
      } else if (inner.is_ident("in")) {
        inner.next();
        path(inner, false);
        expect_end(inner, "in visibility path");
        restricted = true;
      }
      if (restricted) c.next();
    }
    return true;
  }
  // `crate` alone as a visibility, accepted by the parser of older editions.
  if (c.is_ident("crate") && !c.is_path_sep(1)) {
    c.next();
    return true;
  }
  return false;
}

TokenSlice Parser::visibility(Cursor& c) {
  const Token* start = c.pos();
  if (c.is_group(Delimiter::None)) {
    // A `$vis:vis` fragment: empty, or a whole visibility.
    Cursor inner(contents(*c.peek()));
    if (inner.done()) {
      c.next();
      return TokenSlice(start, c.pos());
    }
    Cursor probe = inner;
    if (visibility_inner(probe) && probe.done()) {
      c.next();
      return TokenSlice(start, c.pos());
    }
    return TokenSlice(start, start);
  }
  visibility_inner(c);
  return TokenSlice(start, c.pos());
}

const Token* Parser::name(Cursor& c) {
  if (c.done() || !c.peek()->is_ident() || is_keyword(*c.peek()) ||
      c.peek()->is_ident("_")) {
    expected("identifier", c);
  }
  return &c.next();
}

void Parser::lifetime(Cursor& c) {
  if (c.is_group(Delimiter::None) && c.is_lifetime()) {
    c.next();
    return;
  }
  if (!c.is_lifetime()) expected("lifetime", c);
  c.next();
  c.next();
}

void Parser::for_lifetimes(Cursor& c) {
  // `for<'a, 'b>` (the caller has seen `for`).
  c.next();
  expect_punct(c, '<');
  while (!c.is_punct('>')) {
    outer_attrs(c);
    lifetime(c);
    if (c.eat_punct(':')) bounds(c, true);
    if (!c.eat_punct(',')) break;
  }
  expect_punct(c, '>');
}

// A `+`-separated list, possibly empty, possibly ending in `+`.
void Parser::bounds(Cursor& c, bool lifetimes_only) {
  DepthGuard guard(stack_base_);
  while (true) {
    if (c.is_lifetime()) {
      lifetime(c);
    } else if (lifetimes_only) {
      break;
    } else if (c.is_group(Delimiter::Parenthesis)) {
      Cursor inner(contents(c.next()));
      bound(inner);
      expect_end(inner, "in parenthesized bound");
    } else if (c.is_group(Delimiter::None)) {
      c.next();
    } else if (!c.done() &&
               (c.peek()->is_ident() || c.is_punct('?') || c.is_punct('~') ||
                c.is_punct('!') || c.is_path_sep() || c.is_punct('<'))) {
      if (c.peek()->is_ident() && is_keyword(*c.peek()) && !c.is_ident("for") &&
          !c.is_ident("const") && !c.is_ident("async") && !c.is_ident("use") &&
          !is_path_keyword(*c.peek())) {
        break;
      }
      bound(c);
    } else {
      break;
    }
    if (!c.eat_punct('+')) break;
  }
}

void Parser::bound(Cursor& c) {
  if (c.is_ident("use") && c.is_punct('<', 1)) {
    // Precise capturing: `use<'a, T>`.
    c.next();
    generic_args(c);
    return;
  }
  if (c.is_punct('~')) {
    c.next();
    if (!c.eat_ident("const")) expected("`const`", c);
  } else {
    c.eat_ident("const");
  }
  c.eat_ident("async");
  if (c.is_punct('?') || c.is_punct('!')) c.next();
  if (c.is_ident("for")) for_lifetimes(c);
  if (c.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  path(c, false);
}

void Parser::generics(Cursor& c, Generics& g) {
  if (!c.is_punct('<')) return;
  c.next();
  while (!c.is_punct('>')) {
    GenericParam p;
    const Token* attrs_start = c.pos();
    outer_attrs(c);
    p.attrs = TokenSlice(attrs_start, c.pos());
    const Token* name_start = c.pos();
    if (c.is_lifetime()) {
      p.kind = ParamKind::Lifetime;
      lifetime(c);
      p.name = TokenSlice(name_start, c.pos());
      if (c.is_punct(':')) {
        p.colon = &c.next();
        const Token* b = c.pos();
        bounds(c, true);
        p.bounds = TokenSlice(b, c.pos());
      }
    } else if (c.is_ident("const")) {
      p.kind = ParamKind::Const;
      p.const_kw = &c.next();
      const Token* n = name(c);
      p.name = TokenSlice(n, n + 1);
      if (!c.is_punct(':')) expected("`:`", c);
      p.colon = &c.next();
      const Token* t = c.pos();
      type(c);
      p.const_ty = TokenSlice(t, c.pos());
      if (c.eat_punct('=')) {
        const Token* d = c.pos();
        const_arg(c);
        p.default_value = TokenSlice(d, c.pos());
      }
    } else {
      p.kind = ParamKind::Type;
      const Token* n = name(c);
      p.name = TokenSlice(n, n + 1);
      if (c.is_punct(':') && !c.is_path_sep()) {
        p.colon = &c.next();
        const Token* b = c.pos();
        bounds(c, false);
        p.bounds = TokenSlice(b, c.pos());
      }
      if (c.eat_punct('=')) {
        const Token* d = c.pos();
        type(c);
        p.default_value = TokenSlice(d, c.pos());
      }
    }
    g.params.push_back(p);
    if (!c.eat_punct(',')) break;
  }
  expect_punct(c, '>');
}

void Parser::where_clause(Cursor& c, Generics& g) {
  if (!c.is_ident("where")) return;
  const Token* start = c.pos();
  c.next();
  while (!c.done() && !c.is_group(Delimiter::Brace) && !c.is_punct(';')) {
    const Token* p = c.pos();
    if (c.is_lifetime()) {
      lifetime(c);
      expect_punct(c, ':');
      bounds(c, true);
    } else {
      if (c.is_ident("for")) for_lifetimes(c);
      type(c, false);
      expect_punct(c, ':');
      bounds(c, false);
    }
    g.predicates.emplace_back(p, c.pos());
    if (!c.eat_punct(',')) break;
  }
  g.where_clause = TokenSlice(start, c.pos());
}

Fields Parser::named_fields(const Token& group) {
  Fields f;
  f.kind = FieldsKind::Named;
  Cursor c(contents(group));
  while (!c.done()) {
    Field field;
    field.attrs = outer_attrs(c);
    field.vis = visibility(c);
    c.eat_ident("unsafe");
    field.name = name(c);
    if (!c.is_punct(':') || c.is_path_sep()) expected("`:`", c);
    c.next();
    const Token* t = c.pos();
    type(c);
    field.ty = TokenSlice(t, c.pos());
    if (c.is_punct('=')) {
      // A default field value.
      c.next();
      expr(c);
    }
    f.list.push_back(std::move(field));
    if (c.done()) break;
    expect_punct(c, ',');
  }
  return f;
}

Fields Parser::tuple_fields(const Token& group) {
  Fields f;
  f.kind = FieldsKind::Unnamed;
  Cursor c(contents(group));
  while (!c.done()) {
    Field field;
    field.attrs = outer_attrs(c);
    field.vis = visibility(c);
    const Token* t = c.pos();
    type(c);
    field.ty = TokenSlice(t, c.pos());
    f.list.push_back(std::move(field));
    if (c.done()) break;
    expect_punct(c, ',');
  }
  return f;
}

std::vector<Variant> Parser::variants(const Token& group) {
  std::vector<Variant> out;
  Cursor c(contents(group));
  while (!c.done()) {
    Variant v;
    v.attrs = outer_attrs(c);
    v.vis = visibility(c);
    v.name = name(c);
    if (c.is_group(Delimiter::Brace)) {
      v.fields = named_fields(c.next());
    } else if (c.is_group(Delimiter::Parenthesis)) {
      v.fields = tuple_fields(c.next());
    }
    if (c.eat_punct('=')) {
      const Token* d = c.pos();
      expr(c);
      v.discriminant = TokenSlice(d, c.pos());
    }
    out.push_back(std::move(v));
    if (c.done()) break;
    expect_punct(c, ',');
  }
  return out;
}

Item Parser::item(Cursor& c, bool struct_only) {
  Item it;
  it.attrs = outer_attrs(c);
  it.vis = visibility(c);
  if (c.is_ident("struct")) {
    it.kind = ItemKind::Struct;
  } else if (!struct_only && c.is_ident("enum")) {
    it.kind = ItemKind::Enum;
  } else if (!struct_only && c.is_ident("union") && c.peek(1) != nullptr &&
             c.peek(1)->is_ident()) {
    it.kind = ItemKind::Union;
  } else {
    expected(struct_only ? "`struct`" : "`struct`, `enum` or `union`", c);
  }
  c.next();
  it.name = name(c);
  generics(c, it.generics);
  switch (it.kind) {
    case ItemKind::Struct:
      if (c.is_group(Delimiter::Parenthesis)) {
        it.fields = tuple_fields(c.next());
        where_clause(c, it.generics);
        expect_punct(c, ';');
      } else {
        where_clause(c, it.generics);
        if (c.is_group(Delimiter::Brace)) {
          it.fields = named_fields(c.next());
        } else if (c.eat_punct(';')) {
          it.fields.kind = FieldsKind::Unit;
        } else {
          expected("`{`, `(` or `;`", c);
        }
      }
      break;
    case ItemKind::Enum:
      where_clause(c, it.generics);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      it.variants = variants(c.next());
      break;
    case ItemKind::Union:
      where_clause(c, it.generics);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      it.fields = named_fields(c.next());
      break;
  }
  expect_end(c, "after the item");
  return it;
}

// ---- Types ---------------------------------------------------------------

void Parser::type_list(Cursor c) {
  while (!c.done()) {
    type(c);
    if (c.done()) break;
    expect_punct(c, ',');
  }
}

void Parser::type(Cursor& c, bool allow_plus) {
  DepthGuard guard(stack_base_);
  if (c.done()) expected("type", c);
  const Token& t = *c.peek();
  if (t.is_group(Delimiter::Parenthesis)) {
    c.next();
    type_list(Cursor(contents(t)));
    // `(Trait) + Send` is a trait object; accepted like a bound list.
    if (allow_plus && c.is_punct('+')) {
      c.next();
      bounds(c, false);
    }
    return;
  }
  if (t.is_group(Delimiter::Bracket)) {
    c.next();
    Cursor inner(contents(t));
    type(inner);
    if (inner.eat_punct(';')) {
      if (inner.done()) expected("expression", inner);
      expr(inner);
    }
    expect_end(inner, "in array or slice type");
    return;
  }
  if (t.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  if (t.is_punct('!')) {
    c.next();
    return;
  }
  if (t.is_punct('*')) {
    c.next();
    if (!c.eat_ident("const") && !c.eat_ident("mut")) {
      expected("`mut` or `const`", c);
    }
    type(c, false);
    return;
  }
  if (t.is_punct('&')) {
    c.next();
    if (c.is_lifetime()) lifetime(c);
    c.eat_ident("mut");
    type(c, false);
    return;
  }
  if (t.is_punct('<')) {
    qualified_self(c);
    return;
  }
  if (t.is_ident("_")) {
    c.next();
    return;
  }
  if (t.is_ident("fn") || t.is_ident("unsafe") || t.is_ident("extern") ||
      (t.is_ident("for") && !c.is_punct('<', 1))) {
    fn_pointer(c);
    return;
  }
  if (t.is_ident("for")) {
    // `for<'a> fn(&'a u8)` or a higher-ranked trait object.
    for_lifetimes(c);
    if (c.is_ident("fn") || c.is_ident("unsafe") || c.is_ident("extern")) {
      fn_pointer(c);
    } else {
      path(c, false);
      if (allow_plus && c.eat_punct('+')) bounds(c, false);
    }
    return;
  }
  if (t.is_ident("impl") || t.is_ident("dyn")) {
    c.next();
    if (allow_plus) {
      bounds(c, false);
    } else {
      bound(c);
    }
    return;
  }
  if (t.is_ident() || t.is_punct(':')) {
    if (t.is_ident() && is_keyword(t) && !is_path_keyword(t)) {
      expected("type", c);
    }
    path(c, false);
    type_suffix(c, allow_plus);
    return;
  }
  expected("type", c);
}

// What may follow a type path: a macro call's arguments, or more bounds of a
// trait object written without `dyn`.
void Parser::type_suffix(Cursor& c, bool allow_plus) {
  if (c.is_punct('!') && c.peek(1) != nullptr && c.peek(1)->is_group() &&
      !c.peek(1)->is_group(Delimiter::None)) {
    c.next();
    c.next();
    return;
  }
  if (allow_plus && c.is_punct('+')) {
    c.next();
    bounds(c, false);
  }
}

void Parser::fn_pointer(Cursor& c) {
  if (c.is_ident("for")) for_lifetimes(c);
  c.eat_ident("unsafe");
  if (c.eat_ident("extern")) {
    if (!c.done() && c.peek()->is_literal()) c.next();
  }
  if (!c.eat_ident("fn")) expected("`fn`", c);
  if (!c.is_group(Delimiter::Parenthesis)) expected("`(`", c);
  Cursor params(contents(c.next()));
  while (!params.done()) {
    outer_attrs(params);
    if (params.is_punct('.') && params.is_punct('.', 1) &&
        params.is_punct('.', 2)) {
      params.next();
      params.next();
      params.next();
    } else {
      // An optional name: `x: T` or `_: T`.
      if (!params.done() && params.peek()->is_ident() &&
          params.is_punct(':', 1) && !params.is_path_sep(1)) {
        params.next();
        params.next();
      }
      type(params);
    }
    if (params.done()) break;
    expect_punct(params, ',');
  }
  if (c.is_pair('-', '>')) {
    c.next();
    c.next();
    type(c, false);
  }
}

void Parser::qualified_self(Cursor& c) {
  // `<T as Trait>::Rest` or `<T>::Rest`.
  expect_punct(c, '<');
  type(c);
  if (c.eat_ident("as")) path(c, false);
  expect_punct(c, '>');
  if (!c.is_path_sep()) expected("`::`", c);
  while (c.is_path_sep()) {
    c.next();
    c.next();
    path_segment(c, false);
  }
}

void Parser::path(Cursor& c, bool expr_style) {
  if (c.is_path_sep()) {
    c.next();
    c.next();
  }
  path_segment(c, expr_style);
  path_rest(c, expr_style);
}

void Parser::path_rest(Cursor& c, bool expr_style) {
  while (c.is_path_sep() && !(expr_style && c.is_punct('<', 2))) {
    c.next();
    c.next();
    path_segment(c, expr_style);
  }
  if (expr_style && c.is_path_sep() && c.is_punct('<', 2)) {
    // A turbofish, possibly followed by more segments.
    c.next();
    c.next();
    generic_args(c);
    while (c.is_path_sep()) {
      c.next();
      c.next();
      path_segment(c, expr_style);
      if (c.is_path_sep() && c.is_punct('<', 2)) {
        c.next();
        c.next();
        generic_args(c);
      }
    }
  }
}

void Parser::path_segment(Cursor& c, bool expr_style) {
  if (c.done() || !c.peek()->is_ident()) expected("identifier", c);
  const Token& seg = c.next();
  if (is_keyword(seg) && !is_path_keyword(seg)) {
    fail("expected identifier, found keyword `" + describe(seg) + "`");
  }
  if (expr_style) return;
  if (c.is_path_sep() && c.is_punct('<', 2)) {
    c.next();
    c.next();
  }
  if (c.is_punct('<') && !c.is_pair('<', '=')) {
    generic_args(c);
  } else if (c.is_group(Delimiter::Parenthesis)) {
    // `Fn(A, B) -> C` sugar, or return type notation `method(..)`.
    Cursor args(contents(c.next()));
    if (args.is_pair('.', '.') && args.peek(2) == nullptr) return;
    type_list(args);
    if (c.is_pair('-', '>')) {
      c.next();
      c.next();
      type(c, false);
    }
  }
}

void Parser::generic_args(Cursor& c) {
  DepthGuard guard(stack_base_);
  expect_punct(c, '<');
  while (!c.is_punct('>')) {
    generic_arg(c);
    if (!c.eat_punct(',')) break;
  }
  expect_punct(c, '>');
}

void Parser::generic_arg(Cursor& c) {
  if (c.is_lifetime()) {
    lifetime(c);
    return;
  }
  if (c.done()) expected("generic argument", c);
  if (c.peek()->is_literal() || c.is_punct('-') ||
      c.is_group(Delimiter::Brace) || c.is_ident("true") ||
      c.is_ident("false")) {
    const_arg(c);
    return;
  }
  // An associated item constraint: `Item = T`, `Item: Bound`,
  // `Item<'a> = T`, or return type notation `method(..)`.
  if (c.peek()->is_ident() && !is_keyword(*c.peek())) {
    Cursor probe = c;
    probe.next();
    bool has_args = probe.is_punct('<');
    if (has_args) generic_args(probe);
    if (!has_args && probe.is_group(Delimiter::Parenthesis)) {
      // Return type notation: `method(..): Bound`.
      Cursor args(contents(*probe.peek()));
      if (args.is_pair('.', '.') && args.peek(2) == nullptr &&
          probe.is_punct(':', 1) && !probe.is_path_sep(1)) {
        probe.next();
      }
    }
    if (probe.is_punct('=') && !probe.is_pair('=', '=')) {
      probe.next();
      if (!probe.done() && (probe.peek()->is_literal() || probe.is_punct('-') ||
                            probe.is_group(Delimiter::Brace))) {
        const_arg(probe);
      } else {
        type(probe);
      }
      c = probe;
      return;
    }
    if (probe.is_punct(':') && !probe.is_path_sep()) {
      probe.next();
      bounds(probe, false);
      c = probe;
      return;
    }
    if (has_args) {
      // The arguments belong to the first segment of a type path; go on
      // after them rather than parse them again.
      c = probe;
      DepthGuard guard(stack_base_);
      path_rest(c, false);
      type_suffix(c, true);
      return;
    }
  }
  type(c);
}

void Parser::const_arg(Cursor& c) {
  if (c.is_group(Delimiter::Brace)) {
    c.next();
    return;
  }
  if (c.eat_punct('-')) {
    if (c.done() || !c.peek()->is_literal()) expected("literal", c);
    c.next();
    return;
  }
  if (!c.done() &&
      (c.peek()->is_literal() || c.is_ident("true") || c.is_ident("false"))) {
    c.next();
    return;
  }
  if (c.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  path(c, true);
}

// ---- Expressions ---------------------------------------------------------
// Expressions stand in discriminants, array lengths and attribute values.
// They are parsed to find where they end; blocks and macro arguments are
// taken whole.

bool Parser::at_expr_end(const Cursor& c) const {
  return c.done() || c.is_punct(',') || c.is_punct(';') ||
         (c.is_pair('=', '>'));
}

void Parser::expr_list(Cursor c) {
  while (!c.done()) {
    expr(c);
    if (c.done()) break;
    if (c.is_punct(';')) {
      // `[value; count]`
      c.next();
      expr(c);
      expect_end(c, "in array expression");
      return;
    }
    expect_punct(c, ',');
  }
}

void Parser::skip_pattern_until(Cursor& c, std::string_view stop_ident,
                                char stop) {
  // Patterns need no checking here: they hold no `,` outside groups, and
  // end at `in`, `=` or `|`.
  while (!c.done()) {
    if (!stop_ident.empty() && c.is_ident(stop_ident)) return;
    if (stop != 0 && c.is_punct(stop)) {
      if (stop != '=') return;
      // `..=` and `==`, `<=`, `>=`, `!=` are not the binding `=`.
      if (!c.is_punct('=', 1)) return;
    }
    const Token& t = c.next();
    if (stop == '=' && t.joint() &&
        (t.is_punct('.') || t.is_punct('<') || t.is_punct('>') ||
         t.is_punct('!')) &&
        c.is_punct('=')) {
      c.next();
    }
  }
  expected(stop_ident.empty() ? std::string("`") + stop + "`"
                              : "`" + std::string(stop_ident) + "`",
           c);
}

bool Parser::binary_op(Cursor& c) {
  if (c.done() || c.peek()->kind != TokenKind::Punct) return false;
  const Token& t = *c.peek();
  if (t.is_punct(',') || t.is_punct(';') || t.is_punct('#') ||
      t.is_punct('$') || t.is_punct('?') || t.is_punct('\'') ||
      t.is_punct('@') || t.is_punct('~') || c.is_pair('=', '>')) {
    return false;
  }
  if (t.is_punct(':') || t.is_punct('!')) {
    // `!=` is an operator; a lone `!` or `:` is not.
    if (!(t.is_punct('!') && c.is_pair('!', '='))) return false;
  }
  // A multi-character operator is a run of joint punctuation.
  while (c.peek() != nullptr && c.peek()->kind == TokenKind::Punct) {
    const Token& p = c.next();
    if (!p.joint() || c.done() || c.peek()->kind != TokenKind::Punct ||
        c.is_punct(',') || c.is_punct(';') || c.is_punct('\'') ||
        c.is_punct('#')) {
      break;
    }
    // `- -x`, `* &x` and the like: stop before a prefix operator that is
    // not part of a compound operator.
    if ((p.is_punct('+') || p.is_punct('*') || p.is_punct('/') ||
         p.is_punct('%') || p.is_punct('^')) &&
        !c.is_punct('=')) {
      break;
    }
  }
  return true;
}

void Parser::expr(Cursor& c, bool no_struct) {
  DepthGuard guard(stack_base_);
  if (c.is_pair('.', '.')) {
    // A range with no start.
    c.next();
    c.next();
    c.eat_punct('=');
    if (!at_expr_end(c)) unary_expr(c, no_struct);
    return;
  }
  unary_expr(c, no_struct);
  while (!at_expr_end(c)) {
    if (c.eat_ident("as")) {
      type(c, false);
      continue;
    }
    bool range = c.is_pair('.', '.');
    if (!binary_op(c)) break;
    if (range && at_expr_end(c)) break;
    if (range && c.is_group(Delimiter::Brace) && no_struct) break;
    unary_expr(c, no_struct);
  }
}

void Parser::unary_expr(Cursor& c, bool no_struct) {
  DepthGuard guard(stack_base_);
  while (c.is_punct('-') || c.is_punct('!') || c.is_punct('*') ||
         c.is_punct('&')) {
    const Token& op = c.next();
    if (op.is_punct('&')) {
      if (c.is_ident("raw") &&
          (c.is_ident("const", 1) || c.is_ident("mut", 1))) {
        c.next();
      }
      c.eat_ident("mut");
      c.eat_ident("const");
    }
  }
  primary_expr(c, no_struct);
  // Postfix operators.
  while (!c.done()) {
    if (c.is_punct('?')) {
      c.next();
    } else if (c.is_punct('.') && !c.is_pair('.', '.')) {
      c.next();
      if (c.done()) expected("field or method", c);
      const Token& member = c.next();
      if (member.is_literal()) continue;  // tuple index
      if (!member.is_ident())
        fail("expected field or method, found `" + describe(member) + "`");
      if (c.is_path_sep() && c.is_punct('<', 2)) {
        c.next();
        c.next();
        generic_args(c);
      }
    } else if (c.is_group(Delimiter::Parenthesis)) {
      expr_list(Cursor(contents(c.next())));
    } else if (c.is_group(Delimiter::Bracket)) {
      Cursor inner(contents(c.next()));
      expr(inner);
      expect_end(inner, "in index expression");
    } else {
      break;
    }
  }
}

void Parser::primary_expr(Cursor& c, bool no_struct) {
  // `else if` chains and labels recurse here.
  DepthGuard guard(stack_base_);
  if (c.done()) expected("expression", c);
  const Token& t = *c.peek();
  if (t.is_literal() || t.is_ident("true") || t.is_ident("false")) {
    c.next();
    return;
  }
  if (t.is_group(Delimiter::Parenthesis) || t.is_group(Delimiter::Bracket)) {
    c.next();
    expr_list(Cursor(contents(t)));
    return;
  }
  if (t.is_group(Delimiter::Brace) || t.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  if (c.is_lifetime()) {
    // A label: `'a: loop { ... }`.
    lifetime(c);
    expect_punct(c, ':');
    if (!c.is_ident("loop") && !c.is_ident("while") && !c.is_ident("for") &&
        !c.is_group(Delimiter::Brace)) {
      expected("loop or block after label", c);
    }
    primary_expr(c, no_struct);
    return;
  }
  if (t.is_punct('|') || c.is_ident("move") || c.is_ident("async") ||
      c.is_ident("static")) {
    // Closures, async blocks.
    while (c.eat_ident("static") || c.eat_ident("async") ||
           c.eat_ident("move")) {
    }
    if (c.is_group(Delimiter::Brace)) {
      c.next();
      return;
    }
    if (!c.eat_punct('|')) expected("`|`", c);
    if (!c.eat_punct('|')) {
      skip_pattern_until(c, "", '|');
      c.next();
    }
    if (c.is_pair('-', '>')) {
      c.next();
      c.next();
      type(c, false);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      c.next();
      return;
    }
    expr(c, no_struct);
    return;
  }
  if (t.is_punct('<')) {
    qualified_self(c);
    return;
  }
  if (t.is_ident("unsafe") || t.is_ident("const") || t.is_ident("loop") ||
      t.is_ident("try")) {
    c.next();
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("if") || t.is_ident("while")) {
    c.next();
    if (c.eat_ident("let")) {
      skip_pattern_until(c, "", '=');
      c.next();
    }
    expr(c, true);
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    if (t.is_ident("if") && c.eat_ident("else")) {
      if (c.is_ident("if")) {
        primary_expr(c, no_struct);
      } else {
        if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
        c.next();
      }
    }
    return;
  }
  if (t.is_ident("match")) {
    c.next();
    expr(c, true);
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("for")) {
    c.next();
    skip_pattern_until(c, "in", 0);
    c.next();
    expr(c, true);
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("return") || t.is_ident("break") || t.is_ident("yield") ||
      t.is_ident("become")) {
    c.next();
    if (c.is_lifetime()) lifetime(c);
    if (!at_expr_end(c)) expr(c, no_struct);
    return;
  }
  if (t.is_ident("continue")) {
    c.next();
    if (c.is_lifetime()) lifetime(c);
    return;
  }
  if (t.is_ident() || c.is_path_sep()) {
    if (t.is_ident() && is_keyword(t) && !is_path_keyword(t) &&
        !t.is_ident("true") && !t.is_ident("false")) {
      expected("expression", c);
    }
    path(c, true);
    if (c.is_punct('!') && !c.is_pair('!', '=') && c.peek(1) != nullptr &&
        c.peek(1)->is_group() && !c.peek(1)->is_group(Delimiter::None)) {
      c.next();
      c.next();
      return;
    }
    if (!no_struct && c.is_group(Delimiter::Brace)) {
      // A struct expression; its fields are taken whole.
      c.next();
    }
    return;
  }
  expected("expression", c);
}

Parsed<Item> run(TokenSlice input, bool struct_only) {
  try {
    Cursor c(input);
    // An item passed through an `$item:item` fragment.
    if (c.is_group(Delimiter::None) && c.peek(1) == nullptr) {
      c = Cursor(contents(*c.peek()));
    }
    Parser p;
    return Parsed<Item>::ok(p.item(c, struct_only));
  } catch (ParseError& e) {
    return Parsed<Item>::error(std::move(e.text));
  }
}

}  // namespace

std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
      return printed(t);
    case TokenKind::Punct:
      return std::string(t.text);
    case TokenKind::Literal:
      return literal_source_text(t);
    case TokenKind::Group:
      break;
  }
  switch (t.delimiter) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::Brace:
      return "{";
    case Delimiter::None:
      break;
  }
  return "invisible group";
}

Parsed<Item> parse_item(TokenSlice input) { return run(input, false); }

Parsed<Item> parse_struct(TokenSlice input) { return run(input, true); }

}  // namespace quorvel::parser

namespace quorvel {

Item parse_item_or_stop(TokenSlice input, std::string_view parse_failure_text) {
  Parsed<Item> parsed = parser::parse_item(input);
  if (!parsed.has_value()) stop(wrap_error(parse_failure_text, parsed.error()));
  return std::move(parsed.value());
}

}  // namespace quorvel
