#include "partialclone.h"

#include "attrs.h"
#include "failure.h"
#include "generics.h"
#include "list.h"
#include "names.h"
#include "optimize.h"
#include "parser.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::partialclone {

namespace {

// The value of one field in the copy. In a struct body the field is reached
// through `self` (`through_self`), and in a packed struct (`packed`) read by
// value in a block, `&{ self.x }`, as its place cannot be borrowed; in a
// match arm the binding is already a reference. `name` writes the field's
// name, position or binding.
template <typename Name>
void write_value(Builder& b, PartialCloneAttr mode, bool through_self,
                 bool packed, Name name) {
  switch (mode) {
    case PartialCloneAttr::Clone:
      b.code("::std::clone::Clone::clone(");
      break;
    case PartialCloneAttr::Partial:
      b.code("::quorvel_common::frontend::PartialClone::partial_clone(");
      break;
    case PartialCloneAttr::Default:
      b.code("::std::default::Default::default()");
      return;
  }
  if (through_self) b.code(packed ? Fragment("&{ self.") : Fragment("&self."));
  name();
  b.code(packed ? Fragment("})") : Fragment(")"));
}

// `t0`, `t1`, ...: the binding of a positional field.
Text positional_binding(std::size_t i) {
  Text binding("t");
  binding.append_decimal(i);
  return binding;
}

// The modes of a struct's fields, read once each in declaration order
// before anything is written.
List<PartialCloneAttr> struct_modes(const Fields& fields) {
  List<PartialCloneAttr> modes;
  modes.reserve(fields.list.size());
  for (const Field& f : fields.list) {
    if (fields.kind == FieldsKind::Named && f.name == nullptr) {
      stop("Nested inside Fields::Named match arm");
    }
    modes.push_back(parse_partial_clone_attr(f));
  }
  return modes;
}

// The modes of the fields of every variant, variant by variant and field by
// field, read once each before anything is written.
List<PartialCloneAttr> enum_modes(const List<Variant>& variants) {
  List<PartialCloneAttr> modes;
  for (const Variant& v : variants) {
    for (const Field& f : v.fields.list) {
      modes.push_back(parse_partial_clone_attr(f));
    }
  }
  return modes;
}

// What an arm binds: `t0`, `t1`, ... and the named fields' own names, except
// where the item's tokens could make the binding a constant or unit struct
// (a const parameter, or a name its bounds, types or discriminants use;
// not the enum's own name, a variant's or a type parameter's), which the
// pattern would match instead of binding: such a field is bound under the
// arm's next `__binding`, `__binding1`, ... that the item does not name.
struct Bindings {
  const names::Names& names;
  names::Fresh fresh;
  TokenStream& out;
  // The name each field of the arm is bound to, empty for a named field
  // bound under its own name; kept across arms.
  List<Str> bound;
};

// Writes the binding of field `i`, as `bindings.bound` holds it.
void write_binding(Builder& b, const List<Field>& list, std::size_t i,
                   const Bindings& bindings) {
  if (bindings.bound[i].empty()) {
    b.copy(*list[i].name);
  } else {
    b.ident(bindings.bound[i]);
  }
}

// `modes` holds the mode of each of the variant's fields.
void write_arm(Builder& b, const Variant& v, const PartialCloneAttr* modes,
               Bindings& bindings) {
  const List<Field>& list = v.fields.list;
  bool positional = v.fields.kind == FieldsKind::Unnamed;
  std::size_t fresh_used = 0;
  bindings.bound.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    Str name;
    if (modes[i] == PartialCloneAttr::Default) {
      // Matched by `_` or `field: _`, never read.
    } else if (positional) {
      Text own = positional_binding(i);
      name = bindings.names.binds(own) ? bindings.fresh[fresh_used++]
                                       : bindings.out.store(own);
    } else if (bindings.names.binds(list[i].name->text)) {
      name = bindings.fresh[fresh_used++];
    }
    bindings.bound.push_back(name);
  }
  b.code("Self::").copy(*v.name);
  switch (v.fields.kind) {
    case FieldsKind::Unit:
      b.code("=> Self::").copy(*v.name);
      return;
    case FieldsKind::Unnamed:
      b.code("(");
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (modes[i] == PartialCloneAttr::Default) {
          b.code("_");
        } else {
          write_binding(b, list, i, bindings);
        }
        b.code(",");
      }
      b.code(") => Self::").copy(*v.name).code("(");
      for (std::size_t i = 0; i < list.size(); ++i) {
        write_value(b, modes[i], /*through_self=*/false, /*packed=*/false,
                    [&] { write_binding(b, list, i, bindings); });
        b.code(",");
      }
      b.code(")");
      return;
    case FieldsKind::Named:
      b.code("{");
      for (std::size_t i = 0; i < list.size(); ++i) {
        b.copy(*list[i].name);
        if (modes[i] == PartialCloneAttr::Default) {
          b.code(": _");
        } else if (!bindings.bound[i].empty()) {
          b.code(":").ident(bindings.bound[i]);
        }
        b.code(",");
      }
      b.code("} => Self::").copy(*v.name).code("{");
      for (std::size_t i = 0; i < list.size(); ++i) {
        b.copy(*list[i].name).code(":");
        write_value(b, modes[i], /*through_self=*/false, /*packed=*/false,
                    [&] { write_binding(b, list, i, bindings); });
        b.code(",");
      }
      b.code("}");
      return;
  }
}

// `modes` as `struct_modes` gives them.
void write_struct_body(Builder& b, const Fields& fields,
                       const List<PartialCloneAttr>& modes, bool packed) {
  const List<Field>& list = fields.list;
  switch (fields.kind) {
    case FieldsKind::Unit:
      b.code("Self");
      break;
    case FieldsKind::Unnamed:
      b.code("Self(");
      for (std::size_t i = 0; i < list.size(); ++i) {
        write_value(b, modes[i], /*through_self=*/true, packed,
                    [&] { b.unsuffixed_literal(i); });
        b.code(",");
      }
      b.code(")");
      break;
    case FieldsKind::Named:
      b.code("Self {");
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Token& name = *list[i].name;
        b.copy(name).code(":");
        write_value(b, modes[i], /*through_self=*/true, packed,
                    [&] { b.copy(name); });
        b.code(",");
      }
      b.code("}");
      break;
  }
}

// `modes` as `enum_modes` gives them.
void write_enum_body(Builder& b, const List<Variant>& variants,
                     const List<PartialCloneAttr>& modes,
                     const names::Names& names, TokenStream& out) {
  Bindings bindings{names, names::Fresh(names, "__binding", out), out, {}};
  // A reference to an empty enum is inhabited, so `match self { }` is not
  // exhaustive; the value itself is uninhabited.
  if (variants.empty()) {
    b.code("match *self {");
  } else {
    b.code("match self {");
  }
  const PartialCloneAttr* mode = modes.data();
  for (const Variant& v : variants) {
    write_arm(b, v, mode, bindings);
    mode += v.fields.list.size();
    b.code(",");
  }
  b.code("}");
}

}  // namespace

PartialCloneAttr parse_partial_clone_attr(const Field& field) {
  const Attribute* attr = attrs::find(field.attrs, "partial_clone");
  if (attr == nullptr) return PartialCloneAttr::Clone;
  bool partial = false;
  bool default_value = false;
  attrs::OptionReader reader(
      *attr,
      "partial_clone attribute missing nested attribute of 'partial' or "
      "'default'");
  TokenSlice option;
  while (reader.next(option)) {
    if (attrs::is_word(option, "partial")) {
      partial = true;
    } else if (attrs::is_word(option, "default")) {
      default_value = true;
    } else {
      reader.fail(
          "nested partial_clone attribute must be 'partial' or 'default'");
    }
  }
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

TokenStream partial_clone_struct_body(const Fields& fields, bool packed) {
  List<PartialCloneAttr> modes = struct_modes(fields);
  TokenStream out;
  Builder b(out);
  write_struct_body(b, fields, modes, packed);
  return out;
}

TokenStream partial_clone_enum_body(const List<Variant>& variants) {
  List<PartialCloneAttr> modes = enum_modes(variants);
  TokenStream out;
  Builder b(out);
  write_enum_body(b, variants, modes, names::Names(variants), out);
  return out;
}

TokenStream partial_clone(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");
  if (item.kind == ItemKind::Union) {
    stop(format_message("PartialClone does not support unions; {} is a union",
                        {printed(*item.name)}));
  }
  bool is_struct = item.kind == ItemKind::Struct;
  List<PartialCloneAttr> modes =
      is_struct ? struct_modes(item.fields) : enum_modes(item.variants);

  generics::GenericsCopy bounded(item.generics);
  bounded.append_bound("::quorvel_common::frontend::PartialClone");

  TokenStream out;
  // About 20 tokens per field and 12 per variant, and the generics written
  // twice with their bounds.
  out.reserve(64 + 20 * modes.size() + 12 * item.variants.size() +
              2 * input.token_count());
  Builder b(out);
  auto write_header = [&] {
    generics::write_impl_header(b, bounded, item, [&] {
      b.code("::quorvel_common::frontend::PartialClone");
    });
    b.code("{ fn partial_clone(&self) -> Self {");
  };
  if (is_struct) {
    // A struct body binds nothing: its names matter only for a parameter
    // named like the struct.
    if (names::has_own_param(item)) {
      constexpr Str kFreshOnly[] = {"__"};
      names::Names names(item, kFreshOnly);
      bounded.rename(item.name->text, names.own_param(out));
    }
    write_header();
    write_struct_body(b, item.fields, modes, attrs::is_packed(item.attrs));
  } else {
    // The arms ask about `t0`, `t1`, ... and the named fields' names.
    names::Names names(item, 't');
    bounded.rename(item.name->text, names.own_param(out));
    write_header();
    write_enum_body(b, item.variants, modes, names, out);
  }
  b.code("} }");
  return out;
}

}  // namespace quorvel::partialclone

QUORVEL_OPTIMIZE_LIGHTLY_END
