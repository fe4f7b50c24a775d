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

// The names a deserializer inserts: the usual ones unless the struct's
// tokens would clash with them. Its `'de` and `D` are renamed only for a
// field whose type names them (`for<'de>`, a type `D`) and, for `D`, in
// every function when the struct itself is named `D`; the bindings
// `deserializer`, `value` and `err` in every function when the struct uses
// the name at all, as a constant or unit struct of the module that any of
// the patterns would match.
struct Inserted {
  Str de, d, deserializer, value, err;
};

// The end of the entry of a comma-separated list that starts at `at`.
const Token* entry_end(const Token* at, const Token* end) {
  while (at != end && !at->is_punct(',')) at += at->size;
  return at;
}

constexpr Str kCfg = "cfg";
constexpr Str kCfgAttr = "cfg_attr";

// Whether `t` is the identifier `word`, raw or not: a raw `r#cfg` is the
// same attribute as `cfg`.
bool is_name(const Token& t, Str word) {
  return t.is_ident() && t.text == word;
}

// Whether the entry [at, end) reads `word(...)`.
bool is_list(const Token* at, const Token* end, Str word) {
  return end - at >= 2 && is_name(*at, word) &&
         (at + 1)->is_group(Delimiter::Parenthesis) &&
         at + 1 + (at + 1)->size == end;
}

// `attr`, a `cfg_attr`, with only the conditions among the attributes it
// applies: its predicate, then its `cfg` entries and, the same way, its
// nested `cfg_attr` entries that hold one; nothing when it holds none. So a
// function has its field's conditions and none of its helper attributes,
// which do not compile on a function. Nested lists are walked with a stack
// of their own.
void write_conditions(Builder& b, TokenStream& out, const Attribute& attr) {
  // Most hold no `cfg` at all (`cfg_attr(p, serde(...))`): nothing to write.
  bool any = false;
  for (const Token* t = attr.list + 1; t != attr.list + attr.list->size; ++t) {
    any = any || is_name(*t, kCfg);
  }
  if (!any) return;
  struct Frame {
    const Token* at;   // the next entry
    const Token* end;  // the end of the list
    std::size_t mark;  // the output's size before the list's own entry
    bool kept;
  };
  List<Frame> frames;
  auto open = [&](const Token& path, const Token& list, std::size_t mark) {
    b.copy(path).open(Delimiter::Parenthesis);
    TokenSlice inner = contents(list);
    const Token* predicate = entry_end(inner.first(), inner.last());
    b.copy(TokenSlice(inner.first(), predicate));
    const Token* next = predicate == inner.last() ? predicate : predicate + 1;
    frames.push_back(Frame{next, inner.last(), mark, false});
  };
  std::size_t start = out.tokens().size();
  b.code("#[");
  open(*attr.path.first(), *attr.list, out.tokens().size());
  bool kept = false;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.at == f.end) {
      b.close();
      Frame done = f;
      frames.pop_back();
      if (frames.empty()) {
        kept = done.kept;
      } else if (done.kept) {
        frames.back().kept = true;
      } else {
        out.mutable_tokens().truncate(done.mark);
      }
      continue;
    }
    const Token* at = f.at;
    const Token* end = entry_end(at, f.end);
    f.at = end == f.end ? end : end + 1;
    std::size_t mark = out.tokens().size();
    if (is_list(at, end, kCfg)) {
      b.code(",").copy(TokenSlice(at, end));
      f.kept = true;
    } else if (is_list(at, end, kCfgAttr)) {
      b.code(",");
      open(*at, *(at + 1), mark);
    }
  }
  b.code("]");
  if (!kept) out.mutable_tokens().truncate(start);
}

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
// the struct's default, after logging the error. Gated by the conditions of
// the field's own `cfg` and `cfg_attr` attributes, so it exists exactly when
// the field does.
void write_deserializer(Builder& b, TokenStream& out, const Token& struct_name,
                        const Field& field, Str fn_name, const Inserted& n) {
  for (const Attribute& a : field.attrs) {
    if (attrs::is_attr(a.path, kCfg)) {
      b.copy(a.tokens);
    } else if (attrs::is_attr(a.path, kCfgAttr) && a.list != nullptr) {
      write_conditions(b, out, a);
    }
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
  constexpr Str kInserted[] = {"deserializer", "value", "err"};
  names::Names taken(item, kInserted);
  Inserted inserted{"de", "D", taken.binding("deserializer", out),
                    taken.binding("value", out), taken.binding("err", out)};
  bool named_d = item.name->text == "D";
  Str fresh_de;
  Str fresh_d;
  for (std::size_t i = 0; i < item.fields.list.size(); ++i) {
    const Field& field = item.fields.list[i];
    Inserted n = inserted;
    if (names::has_lifetime(field.ty, "de")) {
      if (fresh_de.empty()) fresh_de = taken.fresh("de", true, out);
      n.de = fresh_de;
    }
    if (named_d || names::resolves(field.ty, "D")) {
      if (fresh_d.empty()) fresh_d = taken.fresh("D", false, out);
      n.d = fresh_d;
    }
    write_deserializer(b, out, *item.name, field, names[i], n);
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
