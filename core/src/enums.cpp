#include "enums.h"

#include "attrs.h"
#include "failure.h"
#include "list.h"
#include "names.h"
#include "optimize.h"
#include "parser.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::enums {

namespace {

// Whether a variant has at least one field.
bool has_fields(const Variant& v) { return !v.fields.list.empty(); }

// Appends `( )` or `{ }` after the path of a variant declared `V()` or
// `V {}`; unit variants and variants with fields are named by the path alone.
void write_empty_list(Builder& b, const Variant& v) {
  if (has_fields(v)) return;
  if (v.fields.kind == FieldsKind::Unnamed) b.code("()");
  if (v.fields.kind == FieldsKind::Named) b.code("{}");
}

// Writes `Self :: V`, `Self :: V ( )` or `Self :: V { }`: a variant declared
// with an empty field list must be named with it, in patterns and values.
void write_self_variant(Builder& b, const Variant& v) {
  b.code("Self::").copy(*v.name);
  write_empty_list(b, v);
}

// The item as an enum of fieldless variants, for the derive `macro`; stops
// with that derive's message on anything else.
Item parse_fieldless_enum(TokenSlice input, Str macro) {
  Item item = parse_item_or_stop(input, "unable to parse input");
  Text name = printed(*item.name);
  if (item.kind != ItemKind::Enum) {
    stop(format_message(
        "{} derive macro can only be applied to enums; {} is not an enum",
        {macro, name}));
  }
  for (const Variant& v : item.variants) {
    if (has_fields(v)) {
      stop(format_message(
          "{} macro only supports enums with only fieldless variants; {}::{} "
          "has fields",
          {macro, name, printed(*v.name)}));
    }
  }
  return item;
}

// `text` with `A` to `Z` turned into `a` to `z`; every other byte, those of
// non-ASCII letters included, is kept.
Text ascii_lowercase(Text text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

TokenStream enum_display(TokenSlice input) {
  Item item = parse_fieldless_enum(input, "EnumDisplay");

  TokenStream out;
  // About 9 tokens per variant.
  out.reserve(96 + 9 * item.variants.size());
  Builder b(out);
  b.code("impl").copy(*item.name);
  b.code("{ #[doc =").string_literal("Returns the variant's name as written.");
  b.code("] pub fn to_str(&self) -> &'static str {");
  // A reference to an empty enum is inhabited: match the value itself.
  b.code(item.variants.empty() ? Fragment("match *self {")
                               : Fragment("match self {"));
  for (const Variant& v : item.variants) {
    write_self_variant(b, v);
    b.code("=>").string_literal(printed(*v.name)).code(",");
  }
  b.code("} } }");
  // A constant `f` that a discriminant uses would be matched by the
  // parameter's pattern instead of bound; the enum's own name and its
  // parameters are not in the value namespace here.
  constexpr Str kInserted[] = {"f"};
  Str f = names::Names(item, kInserted).binding("f", out, /*generics=*/false);
  // Trait impls carry `#[automatically_derived]`, as the compiler's own
  // derives do; inherent impls cannot (rustc warns on them).
  b.code("#[automatically_derived] impl ::std::fmt::Display for")
      .copy(*item.name);
  b.code("{ fn fmt(&self,").ident(f);
  b.code(": &mut ::std::fmt::Formatter<'_>) -> ::std::fmt::Result {");
  b.code("::std::write!(").ident(f).code(",");
  b.string_literal("{}").code(", self.to_str()) } }");
  return out;
}

TokenStream enum_from_str(TokenSlice input) {
  Item item = parse_fieldless_enum(input, "EnumFromStr");
  Text name = printed(*item.name);

  TokenStream out;
  // About 22 tokens per variant.
  out.reserve(96 + 22 * item.variants.size());
  Builder b(out);
  constexpr Str kInserted[] = {"s"};
  Str s = names::Names(item, kInserted).binding("s", out, /*generics=*/false);
  // With a variant `Err`, `Self::Err` would be ambiguous between the
  // variant and the associated type.
  bool err_variant = false;
  for (const Variant& v : item.variants) err_variant |= v.name->text == "Err";
  b.code("#[automatically_derived] impl ::std::str::FromStr for")
      .copy(*item.name);
  b.code("{ type Err = ::std::string::String; fn from_str(").ident(s);
  b.code(": &str) -> ::std::result::Result<Self,");
  b.code(err_variant ? Fragment("<Self as ::std::str::FromStr>::Err")
                     : Fragment("Self::Err"));
  b.code("> { match").ident(s).code(". to_ascii_lowercase().as_str() {");
  for (const Variant& v : item.variants) {
    b.string_literal(ascii_lowercase(printed(*v.name)));
    b.code("=> ::std::result::Result::Ok(");
    write_self_variant(b, v);
    b.code("),");
  }
  b.code("_ => ::std::result::Result::Err(::std::format!(");
  // The second `{}` is kept: it is the format's own.
  b.string_literal(format_message("invalid {} string: '{}'", {name}));
  b.code(",").ident(s).code(")) } } }");
  return out;
}

TokenStream enum_all(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");
  Text name = printed(*item.name);
  if (item.kind != ItemKind::Enum) {
    stop(format_message("EnumAll only supports enums; {} is not an enum",
                        {name}));
  }
  for (const Variant& v : item.variants) {
    if (v.fields.kind != FieldsKind::Unit) {
      stop(format_message(
          "EnumAll only supports enums with fieldless variants; {}::{} is not "
          "a fieldless variant",
          {name, printed(*v.name)}));
    }
  }

  TokenStream out;
  // About 5 tokens per variant.
  out.reserve(24 + 5 * item.variants.size());
  Builder b(out);
  b.code("impl").copy(*item.name);
  b.code("{ #[doc =").string_literal("Every variant, in declaration order.");
  b.code("] pub const ALL: [Self;").usize_literal(item.variants.size());
  b.code("] = [");
  for (const Variant& v : item.variants) {
    b.code("Self::").copy(*v.name).code(",");
  }
  b.code("]; }");
  return out;
}

bool value_enum_should_skip(const List<Attribute>& attributes) {
  for (const Attribute& attr : attributes) {
    if (!attrs::is_attr(attr.path, "value_enum")) continue;
    // The whole attribute is read before it counts: a bad option after
    // `skip` still fails.
    bool skip = false;
    attrs::OptionReader reader(attr, "Failed to parse value_enum attribute");
    TokenSlice option;
    while (reader.next(option)) {
      if (!attrs::is_word(option, "skip"))
        reader.fail("Invalid value_enum meta");
      skip = true;
    }
    if (skip) return true;
  }
  return false;
}

TokenStream custom_value_enum(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");
  if (item.kind != ItemKind::Enum) stop("CustomValueEnum only supports enums");
  // Variants with fields are not refused here; the code below then names
  // them by their bare paths, which the compiler rejects.
  // Indices of the variants kept.
  List<std::size_t> kept;
  for (std::size_t i = 0; i < item.variants.size(); ++i) {
    if (!value_enum_should_skip(item.variants[i].attrs)) kept.push_back(i);
  }

  TokenStream out;
  // About 44 tokens per variant.
  out.reserve(96 + 44 * kept.size());
  Builder b(out);
  b.code("#[automatically_derived] impl ::clap::ValueEnum for")
      .copy(*item.name)
      .code("{");
  b.code("fn value_variants<'a>() -> &'a [Self] { const ALL: &[");
  b.copy(*item.name).code("] = &[");
  for (std::size_t i : kept) {
    const Variant& v = item.variants[i];
    b.copy(*item.name).code("::").copy(*v.name);
    write_empty_list(b, v);
    b.code(",");
  }
  b.code("]; ALL }");
  b.code(
      "fn to_possible_value(&self) -> "
      "::std::option::Option<::clap::builder::PossibleValue> { match self {");
  for (std::size_t i : kept) {
    const Variant& v = item.variants[i];
    b.code("Self::").copy(*v.name);
    write_empty_list(b, v);
    b.code(
        "=> ::std::option::Option::Some("
        "::clap::builder::PossibleValue::new(self.to_str())),");
  }
  b.code("_ => ::std::option::Option::None } }");
  b.code("}");
  return out;
}

TokenStream match_each_variant_macro(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");
  Text name = printed(*item.name);
  if (item.kind != ItemKind::Enum) {
    stop(format_message("{} is not an enum", {name}));
  }
  // Every variant is checked, in order, before anything is written.
  for (const Variant& v : item.variants) {
    if (v.fields.kind != FieldsKind::Unnamed) {
      stop(format_message("{}::{} should have unnamed fields",
                          {name, printed(*v.name)}));
    }
    if (v.fields.list.size() != 1) {
      Text count;
      count.append_decimal(v.fields.list.size());
      stop(format_message(
          "assertion `left == right` failed: {}::{} has {} unnamed fields, "
          "expected 1\n  left: {}\n right: 1",
          {name, printed(*v.name), count, count}));
    }
  }

  TokenStream out;
  // About 29 tokens per variant.
  out.reserve(64 + 29 * item.variants.size());
  Builder b(out);
  b.code("macro_rules! match_each_variant {");
  b.code("($value:expr, $field:ident => $match_arm:expr) => {");
  b.code("match $value {");
  for (const Variant& v : item.variants) {
    b.copy(*item.name).code("::").copy(*v.name);
    b.code("($field) => $match_arm,");
  }
  b.code("} };");
  b.code("($value:expr, $field:ident => :variant($match_arm:expr)) => {");
  b.code("match $value {");
  for (const Variant& v : item.variants) {
    b.copy(*item.name).code("::").copy(*v.name);
    b.code("($field) =>").copy(*item.name).code("::").copy(*v.name);
    b.code("($match_arm),");
  }
  b.code("} }; }");
  return out;
}

}  // namespace quorvel::enums

QUORVEL_OPTIMIZE_LIGHTLY_END
