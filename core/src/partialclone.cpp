#include "partialclone.h"

#include <string>
#include <vector>

#include "attrs.h"
#include "failure.h"
#include "generics.h"
#include "parser.h"

namespace quorvel::partialclone {

namespace {

constexpr std::string_view kReadingFailure =
    "partial_clone attribute missing nested attribute of 'partial' or "
    "'default'";

// The modes of `fields`, read once each, in declaration order.
std::vector<PartialCloneAttr> modes_of(const Fields& fields) {
  std::vector<PartialCloneAttr> modes;
  modes.reserve(fields.list.size());
  for (const Field& f : fields.list) {
    modes.push_back(parse_partial_clone_attr(f));
  }
  return modes;
}

// The value of a field reached as `self.member` (a struct body). `member`
// writes the field's name or position.
template <typename Member>
void write_struct_value(Builder& b, PartialCloneAttr mode, Member member) {
  switch (mode) {
    case PartialCloneAttr::Clone:
      b.code("::std::clone::Clone::clone(&self.");
      member();
      b.code(")");
      return;
    case PartialCloneAttr::Partial:
      b.code("::quorvel_common::frontend::PartialClone::partial_clone(&self.");
      member();
      b.code(")");
      return;
    case PartialCloneAttr::Default:
      b.code("::std::default::Default::default()");
      return;
  }
}

// The value of a field bound by a match arm; the binding is already a
// reference. `binding` writes its name.
template <typename Binding>
void write_arm_value(Builder& b, PartialCloneAttr mode, Binding binding) {
  switch (mode) {
    case PartialCloneAttr::Clone:
      b.code("::std::clone::Clone::clone(");
      binding();
      b.code(")");
      return;
    case PartialCloneAttr::Partial:
      b.code("::quorvel_common::frontend::PartialClone::partial_clone(");
      binding();
      b.code(")");
      return;
    case PartialCloneAttr::Default:
      b.code("::std::default::Default::default()");
      return;
  }
}

// `t0`, `t1`, ...: the binding of a positional field.
std::string positional_binding(std::size_t i) {
  return "t" + std::to_string(i);
}

void write_arm(Builder& b, const Variant& v) {
  std::vector<PartialCloneAttr> modes = modes_of(v.fields);
  const std::vector<Field>& list = v.fields.list;
  b.code("Self ::").copy(*v.name);
  switch (v.fields.kind) {
    case FieldsKind::Unit:
      b.code("=> Self ::").copy(*v.name);
      return;
    case FieldsKind::Unnamed:
      b.code("(");
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (modes[i] == PartialCloneAttr::Default) {
          b.code("_");
        } else {
          b.ident_owned(positional_binding(i));
        }
        b.code(",");
      }
      b.code(") => Self ::").copy(*v.name).code("(");
      for (std::size_t i = 0; i < list.size(); ++i) {
        write_arm_value(b, modes[i],
                        [&] { b.ident_owned(positional_binding(i)); });
        b.code(",");
      }
      b.code(")");
      return;
    case FieldsKind::Named:
      b.code("{");
      for (std::size_t i = 0; i < list.size(); ++i) {
        b.copy(*list[i].name);
        if (modes[i] == PartialCloneAttr::Default) b.code(": _");
        b.code(",");
      }
      b.code("} => Self ::").copy(*v.name).code("{");
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Token& name = *list[i].name;
        b.copy(name).code(":");
        write_arm_value(b, modes[i], [&] { b.copy(name); });
        b.code(",");
      }
      b.code("}");
      return;
  }
}

}  // namespace

PartialCloneAttr parse_partial_clone_attr(const Field& field) {
  const Attribute* attr = attrs::find(field.attrs, "partial_clone");
  if (attr == nullptr) return PartialCloneAttr::Clone;
  bool partial = false;
  bool default_value = false;
  std::string error;
  attrs::OptionReader reader(*attr);
  TokenSlice option;
  while (reader.next(option)) {
    if (attrs::is_word(option, "partial")) {
      partial = true;
    } else if (attrs::is_word(option, "default")) {
      default_value = true;
    } else {
      error = "nested partial_clone attribute must be 'partial' or 'default'";
      break;
    }
  }
  if (error.empty()) error = reader.error();
  if (!error.empty()) stop(wrap_error(kReadingFailure, error));
  if (partial && default_value) {
    stop(
        "partial_clone has both 'partial' and 'default' attributes, expected "
        "exactly one");
  }
  if (!partial && !default_value) {
    stop(
        "partial_clone attribute must have nested attribute of either "
        "'partial' or 'default'");
  }
  return partial ? PartialCloneAttr::Partial : PartialCloneAttr::Default;
}

namespace {

// The bodies are written straight into the output: a spliced stream would
// not carry the texts it owns (the `t0`, `t1`, ... bindings and literals).
void write_struct_body(Builder& b, const Fields& fields) {
  const std::vector<Field>& list = fields.list;
  switch (fields.kind) {
    case FieldsKind::Unit:
      b.code("Self");
      break;
    case FieldsKind::Unnamed:
      b.code("Self (");
      for (std::size_t i = 0; i < list.size(); ++i) {
        PartialCloneAttr mode = parse_partial_clone_attr(list[i]);
        write_struct_value(b, mode, [&] { b.unsuffixed_literal(i); });
        b.code(",");
      }
      b.code(")");
      break;
    case FieldsKind::Named:
      b.code("Self {");
      for (const Field& f : list) {
        if (f.name == nullptr) stop("Nested inside Fields::Named match arm");
        PartialCloneAttr mode = parse_partial_clone_attr(f);
        b.copy(*f.name).code(":");
        write_struct_value(b, mode, [&] { b.copy(*f.name); });
        b.code(",");
      }
      b.code("}");
      break;
  }
}

void write_enum_body(Builder& b, std::span<const Variant> variants) {
  // A reference to an empty enum is inhabited, so `match self { }` is not
  // exhaustive; the value itself is uninhabited.
  b.code(variants.empty() ? "match *self {" : "match self {");
  for (const Variant& v : variants) {
    write_arm(b, v);
    b.code(",");
  }
  b.code("}");
}

}  // namespace

TokenStream partial_clone_struct_body(const Fields& fields) {
  TokenStream out;
  Builder b(out);
  write_struct_body(b, fields);
  return out;
}

TokenStream partial_clone_enum_body(std::span<const Variant> variants) {
  TokenStream out;
  Builder b(out);
  write_enum_body(b, variants);
  return out;
}

TokenStream partial_clone(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");
  if (item.kind == ItemKind::Union) {
    stop(format_message("PartialClone does not support unions; {} is a union",
                        {printed(*item.name)}));
  }
  generics::GenericsCopy bounded(item.generics);
  bounded.append_bound("::quorvel_common::frontend::PartialClone");

  // Only the body can fail (on a field attribute), and a failure discards
  // the whole output, so the header is written first.
  TokenStream out;
  // About 20 tokens per field and 12 per variant, and the generics written
  // twice with their bounds.
  std::size_t fields = item.fields.list.size();
  for (const Variant& v : item.variants) fields += v.fields.list.size();
  out.reserve(64 + 20 * fields + 12 * item.variants.size() +
              2 * input.token_count());
  Builder b(out);
  b.code("impl");
  bounded.write_impl_generics(b);
  b.code("::quorvel_common::frontend::PartialClone for").copy(*item.name);
  generics::write_type_generics(b, item.generics);
  generics::write_where_clause(b, item.generics);
  b.code("{ fn partial_clone(&self) -> Self {");
  if (item.kind == ItemKind::Struct) {
    write_struct_body(b, item.fields);
  } else {
    write_enum_body(b, item.variants);
  }
  b.code("} }");
  return out;
}

}  // namespace quorvel::partialclone
