// Split generics (impl generics, type generics, where clause) and copies of
// an item's generics with inserted parameters or appended bounds.
#pragma once

#include "list.h"
#include "str.h"
#include "syntax.h"
#include "tokens.h"

namespace quorvel::generics {

// A copy of an item's generic parameters that parameters can be inserted
// into and bounds appended to; the item itself is not changed. The copy
// borrows the item's declaration.
class GenericsCopy {
 public:
  explicit GenericsCopy(const Generics& generics);

  // Inserts a new parameter (call-site span, no bounds, no default) before
  // all others. `name` has no apostrophe for a lifetime and must outlive the
  // output (a string literal).
  void insert_front(ParamKind kind, Str name);

  // Appends `bound`, such as "::std::fmt::Display", to the bound list of
  // every type parameter, with a `+` before it unless the list is empty or
  // already ends with `+`.
  void append_bound(Fragment bound);

  // Writes the item's type or const parameter `from` as `to` (nothing
  // when `to` is empty): in its declaration, in the type generics, and
  // wherever the bounds and the where clause resolve the name. For the
  // parameter named like the item itself, whose name in `for A<A>` would
  // mean the parameter. `to` must outlive the output.
  void rename(Str from, Str to);

  // `< lifetimes , types and consts >` with bounds and without defaults;
  // nothing when there are no parameters.
  void write_impl_generics(Builder& b) const;

  // `for #name #type_generics #where_clause`, from the item's own
  // parameters, the renamed one under its new name.
  void write_for_self(Builder& b, const Item& item) const;

  // `< names >` of the item's own parameters (`generics`, which the copy
  // was made from), lifetimes first, the renamed one under its new name;
  // nothing when there are no parameters.
  void write_type_generics(Builder& b, const Generics& generics) const;

  // The where clause of `generics` as written, the renamed parameter under
  // its new name; nothing when it has no predicate.
  void write_where_clause(Builder& b, const Generics& generics) const;

 private:
  struct Param {
    ParamKind kind;
    const GenericParam* source;  // null for an inserted parameter
    Str name;                    // inserted parameters only
    // A type parameter takes the bounds appended since it was added:
    // bounds_[first_bound] onwards.
    std::size_t first_bound;
  };
  void write_param(Builder& b, const Param& p) const;
  // Copies `trees`, the renamed parameter under its new name.
  void copy(Builder& b, TokenSlice trees) const;
  List<Param> params_;
  Str from_;
  Str to_;
  // Every bound appended, in order.
  List<Fragment> bounds_;
};

// `#[automatically_derived] impl #impl_generics #trait for #name
// #type_generics #where_clause`: the impl generics of `impl_generics` (a copy
// of the item's parameters, perhaps with inserted parameters or appended
// bounds), the type generics and the where clause of the item's own.
// `write_trait()` writes the trait. The attribute, as on the compiler's own
// derives, keeps rustc's and clippy's lints off the generated impl, whose
// header repeats the item's lifetimes and bounds.
template <typename WriteTrait>
void write_impl_header(Builder& b, const GenericsCopy& impl_generics,
                       const Item& item, WriteTrait write_trait) {
  b.code("#[automatically_derived] impl");
  impl_generics.write_impl_generics(b);
  write_trait();
  impl_generics.write_for_self(b, item);
}

}  // namespace quorvel::generics
