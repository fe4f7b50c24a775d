#include "serialization.h"

#include "attrs.h"
#include "failure.h"
#include "list.h"
#include "names.h"
#include "optimize.h"
#include "parser.h"
#include "str.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::serialization {

namespace {

// "__deserialize_{struct}_{field}_default_on_error". Raw identifiers give
// their text without `r#`, so `r#type` yields a valid name.
Text deserializer_name(const Token& struct_name, const Token& field) {
  return format_message("__deserialize_{}_{}_default_on_error",
                        {struct_name.text, field.text});
}

// The names a deserializer inserts: the Part's ones unless the struct names
// them too (a type `D`, a `for<'de>` bound in a field type, a unit struct
// `value`), which would capture or shadow the struct's own.
struct Inserted {
  Str de, d, deserializer, value, err;
};

// `ty` as the free function sees it: `Self` does not exist there, and the
// struct has no generic parameters, so its name means the same.
void copy_type(Builder& b, TokenStream& out, TokenSlice ty,
               const Token& struct_name) {
  std::size_t from = out.tokens().size();
  b.copy(ty);
  List<Token>& tokens = out.mutable_tokens();
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i].is_ident("Self")) tokens[i] = struct_name;
  }
}

// The field's deserializer: its type, or on an error the field's value in
// the struct's default, after logging the error. Gated by the field's own
// `cfg` attributes, so it exists exactly when the field does.
void write_deserializer(Builder& b, TokenStream& out, const Token& struct_name,
                        const Field& field, Str fn_name, const Inserted& n) {
  for (const Attribute& a : field.attrs) {
    if (attrs::is_attr(a.path, "cfg")) b.copy(a.tokens);
  }
  b.code("fn").ident_owned(fn_name);
  b.code("<").lifetime(n.de).code(",").ident(n.d).code(">");
  b.code("(").ident(n.deserializer).code(":").ident(n.d);
  b.code(") -> ::std::result::Result<");
  copy_type(b, out, field.ty, struct_name);
  b.code(",").ident(n.d).code(":: Error > where").ident(n.d);
  b.code(": ::serde::Deserializer <").lifetime(n.de).code(">, {");
  b.code("let").ident(n.value).code("= <");
  copy_type(b, out, field.ty, struct_name);
  b.code("as ::serde::Deserialize <").lifetime(n.de).code(">>::deserialize(");
  b.ident(n.deserializer).code(")");
  b.code(".unwrap_or_else(|").ident(n.err).code("| { ::log::error!(");
  b.string_literal("error deserializing field '{}': {err}");
  b.code(", ::std::stringify!(").copy(*field.name).code(")");
  // The message names the error `err`: a renamed one is passed under that
  // name.
  if (n.err != "err") b.code(", err =").ident(n.err);
  b.code(");");
  b.code("<").copy(struct_name);
  b.code("as ::std::default::Default>::default().").copy(*field.name);
  b.code("}); ::std::result::Result::Ok(").ident(n.value).code(") }");
}

// The field as written, with the `serde` attribute after its own ones.
void write_field(Builder& b, const Field& field, Str fn_name) {
  for (const Attribute& a : field.attrs) b.copy(a.tokens);
  b.code("#[serde(deserialize_with =").string_literal(fn_name).code(")]");
  b.copy(field.vis).copy(*field.name).code(":").copy(field.ty).code(",");
}

}  // namespace

TokenStream deserialize_default_on_error(TokenSlice input) {
  Parsed<Item> parsed = parser::parse_struct(input);
  if (!parsed.has_value()) {
    stop("macro can only be applied to struct definitions");
  }
  const Item& item = parsed.value();
  if (!item.generics.params.empty()) {
    stop("macro does not support structs with generic parameters");
  }
  if (item.fields.kind == FieldsKind::Unnamed && !item.fields.list.empty()) {
    stop("macro does not support structs with unnamed fields");
  }

  List<Text> names;
  names.reserve(item.fields.list.size());
  for (const Field& field : item.fields.list) {
    names.push_back(deserializer_name(*item.name, *field.name));
  }

  TokenStream out;
  // About 140 tokens per field, and its type and attributes copied twice.
  out.reserve(64 + 140 * item.fields.list.size() + 2 * input.token_count());
  Builder b(out);
  constexpr Str kInserted[] = {"de", "D", "deserializer", "value", "err"};
  names::Names taken(item, kInserted);
  Inserted inserted{taken.lifetime("de", out), taken.ident("D", out),
                    taken.ident("deserializer", out), taken.ident("value", out),
                    taken.ident("err", out)};
  for (std::size_t i = 0; i < item.fields.list.size(); ++i) {
    write_deserializer(b, out, *item.name, item.fields.list[i], names[i],
                       inserted);
  }
  for (const Attribute& a : item.attrs) b.copy(a.tokens);
  b.copy(item.vis).code("struct").copy(*item.name).code("{");
  for (std::size_t i = 0; i < item.fields.list.size(); ++i) {
    write_field(b, item.fields.list[i], names[i]);
  }
  b.code("}");
  return out;
}

}  // namespace quorvel::serialization

QUORVEL_OPTIMIZE_LIGHTLY_END
