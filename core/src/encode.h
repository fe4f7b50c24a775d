// The placeholder codec derives: `bincode` encoding and decoding traits
// implemented without reading or writing anything.
#pragma once

#include "tokens.h"

namespace quorvel::encode {

// `FakeEncode`: `::bincode::Encode` whose `encode` writes nothing.
TokenStream fake_encode(TokenSlice input);

// `FakeDecode`: `::bincode::Decode` and `::bincode::BorrowDecode` whose
// decode functions read nothing and return `Self::default()`.
TokenStream fake_decode(TokenSlice input);

}  // namespace quorvel::encode
