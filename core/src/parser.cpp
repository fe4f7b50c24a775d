#include "parser.h"

#include <string_view>

#include "failure.h"
#include "parser_impl.h"

namespace quorvel::parser {

namespace detail {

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

namespace {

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

}  // namespace detail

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

Parsed<Item> parse_item(TokenSlice input) { return detail::run(input, false); }

Parsed<Item> parse_struct(TokenSlice input) { return detail::run(input, true); }

}  // namespace quorvel::parser

namespace quorvel {

Item parse_item_or_stop(TokenSlice input, std::string_view parse_failure_text) {
  Parsed<Item> parsed = parser::parse_item(input);
  if (!parsed.has_value()) stop(wrap_error(parse_failure_text, parsed.error()));
  return std::move(parsed.value());
}

}  // namespace quorvel