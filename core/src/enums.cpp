#include "enums.h"

#include "failure.h"
#include "parser.h"

namespace quorvel::enums {

namespace {

// Whether a variant has at least one field.
bool has_fields(const Variant& v) { return !v.fields.list.empty(); }

// Writes `Self :: V`, `Self :: V ( )` or `Self :: V { }`: a variant declared
// with an empty field list must be named with it, in patterns and values.
void write_self_variant(Builder& b, const Variant& v) {
  b.code("Self ::").copy(*v.name);
  if (v.fields.kind == FieldsKind::Unnamed) b.code("()");
  if (v.fields.kind == FieldsKind::Named) b.code("{}");
}

}  // namespace

TokenStream enum_display(TokenSlice input) {
  Item item = parse_item_or_stop(input, "unable to parse input");
  std::string name = printed(*item.name);
  if (item.kind != ItemKind::Enum) {
    stop(format_message(
        "EnumDisplay derive macro can only be applied to enums; {} is not an "
        "enum",
        {name}));
  }
  for (const Variant& v : item.variants) {
    if (has_fields(v)) {
      stop(format_message(
          "EnumDisplay macro only supports enums with only fieldless variants; "
          "{}::{} has fields",
          {name, printed(*v.name)}));
    }
  }

  TokenStream out;
  Builder b(out);
  b.code("impl").copy(*item.name);
  b.code("{ pub fn to_str(&self) -> &'static str {");
  // A reference to an empty enum is inhabited: match the value itself.
  b.code(item.variants.empty() ? "match *self {" : "match self {");
  for (const Variant& v : item.variants) {
    write_self_variant(b, v);
    b.code("=>").string_literal(printed(*v.name)).code(",");
  }
  b.code("} } }");
  b.code("impl ::std::fmt::Display for").copy(*item.name);
  b.code(
      "{ fn fmt(&self, f: &mut ::std::fmt::Formatter<'_>) -> "
      "::std::fmt::Result { ::std::write!(f,");
  b.string_literal("{}").code(", self.to_str()) } }");
  return out;
}

}  // namespace quorvel::enums
