// The host's side of the wire: a token stream encoded as the adapter
// encodes its input, for tests, fuzzing, tools and benchmarks that drive the
// C interface without a compiler. The macro crate's build never compiles it.
#pragma once

#include "text.h"
#include "tokens.h"

namespace quorvel::wire {

// Encodes a stream as host input: every token with its span id, literals as
// their source text.
Text encode_input(const TokenStream& stream);

}  // namespace quorvel::wire
