// The attribute macro that makes a `serde`-deserialized struct tolerate a
// field that fails to deserialize.
#pragma once

#include "tokens.h"

namespace quorvel::serialization {

// `#[deserialize_default_on_error]`: `input` is the struct alone (the
// attribute's arguments are never passed). Returns one private deserializer
// function per field, then the struct with each field routed through its
// function by `#[serde(deserialize_with = "...")]`.
TokenStream deserialize_default_on_error(TokenSlice input);

}  // namespace quorvel::serialization
