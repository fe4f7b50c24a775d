// The `PartialClone` derive: an implementation of
// `::quorvel_common::frontend::PartialClone` that copies each field by
// `Clone`, by the field type's own `PartialClone`, or as its `Default`, as
// the field's `partial_clone` attribute says.
#pragma once

#include <cstdint>

#include "list.h"
#include "syntax.h"
#include "tokens.h"

namespace quorvel::partialclone {

// How the copy gets one field.
enum class PartialCloneAttr : std::uint8_t {
  // No `partial_clone` attribute: `::std::clone::Clone::clone`.
  Clone = 0,
  // `#[partial_clone(partial)]`: the field type's own `PartialClone`.
  Partial = 1,
  // `#[partial_clone(default)]`: not read; `::std::default::Default`.
  Default = 2,
};

// The mode of `field`, read from its first `partial_clone` attribute. Stops
// the generator on a malformed attribute.
PartialCloneAttr parse_partial_clone_attr(const Field& field);

// The copy of a struct: `Self { .. }`, `Self ( .. )` or `Self`, reading the
// fields through `self`: borrowed, `&self.x`, or for a `packed` struct read
// by value in a block, `&{ self.x }`. The result borrows the fields' tokens.
TokenStream partial_clone_struct_body(const Fields& fields,
                                      bool packed = false);

// The copy of an enum: a `match` with one arm per variant that rebuilds the
// variant from its bindings. The result borrows the variants' tokens.
TokenStream partial_clone_enum_body(const List<Variant>& variants);

// `PartialClone`: the trait implementation, with the trait bound added to
// every type parameter. Unions are rejected.
TokenStream partial_clone(TokenSlice input);

}  // namespace quorvel::partialclone
