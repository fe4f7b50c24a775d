// Fuzz target: the host's input buffer, as the C interface receives it.
// Every generator runs on the bytes; a buffer that decodes must also
// survive a round trip through the input encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "tokens.h"
#include "wire.h"
#include "wire_input.h"

namespace {

bool same_tokens(const quorvel::TokenStream& a, const quorvel::TokenStream& b) {
  if (a.tokens().size() != b.tokens().size()) return false;
  for (std::size_t i = 0; i < a.tokens().size(); ++i) {
    const quorvel::Token& x = a.tokens()[i];
    const quorvel::Token& y = b.tokens()[i];
    if (x.kind != y.kind || x.delimiter != y.delimiter ||
        x.spacing != y.spacing || x.raw != y.raw || x.span != y.span ||
        x.size != y.size || x.text != y.text) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorvel::TokenStream decoded;
  quorvel::Text error;
  bool ok = quorvel::wire::decode(bytes, decoded, error);
  if (!ok && (error.empty() || !decoded.empty())) quorvel::fuzz::violated();
  if (ok) {
    quorvel::Text again = quorvel::wire::encode_input(decoded);
    quorvel::TokenStream redecoded;
    if (!quorvel::wire::decode(again, redecoded, error) ||
        !same_tokens(decoded, redecoded)) {
      quorvel::fuzz::violated();
    }
  }
  quorvel::fuzz::run_generators(bytes, ok ? &decoded : nullptr);
  return 0;
}
