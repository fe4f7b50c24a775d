#include "parser.h"

#include <string_view>

#include "failure.h"
#include "parser_impl.h"

namespace quorvel::parser {

namespace detail {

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
