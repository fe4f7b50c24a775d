// The enum derives: text conversion, the variant list, the command-line value
// list and the per-variant dispatch macro.
#pragma once

#include "list.h"
#include "syntax.h"
#include "tokens.h"

namespace quorvel::enums {

// `EnumDisplay`: an inherent `to_str` and `::std::fmt::Display`.
TokenStream enum_display(TokenSlice input);

// `EnumFromStr`: `::std::str::FromStr` matching variant names with ASCII
// letters folded to lower case; the error is a `::std::string::String`.
TokenStream enum_from_str(TokenSlice input);

// `EnumAll`: an associated `pub const ALL: [Self; N]` holding every unit
// variant in declaration order.
TokenStream enum_all(TokenSlice input);

// `CustomValueEnum`: `::clap::ValueEnum` offering each variant not marked
// `#[value_enum(skip)]`, named by the enum's `to_str`.
TokenStream custom_value_enum(TokenSlice input);

// Whether a variant with these attributes is left out of the values that
// `custom_value_enum` offers: every `value_enum` attribute is read in order
// until one holds `skip`. Stops the generator on a malformed one.
bool value_enum_should_skip(const List<Attribute>& attributes);

// `MatchEachVariantMacro`: a `macro_rules! match_each_variant` that matches
// an enum whose variants each wrap one value, running one expression per arm.
TokenStream match_each_variant_macro(TokenSlice input);

}  // namespace quorvel::enums
