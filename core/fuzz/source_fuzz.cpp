// Fuzz target: Rust source text, lexed by the core's lexer; the whole
// stream and every struct, enum and union the scanner finds in it go
// through every generator by way of the C interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "lexer.h"
#include "scan.h"
#include "tokens.h"
#include "wire.h"
#include "wire_input.h"

namespace {

// Items run per input; more add time, not coverage.
constexpr std::size_t kMaxItems = 16;

void run_stream(const quorvel::TokenStream& stream) {
  quorvel::Text bytes = quorvel::wire::encode_input(stream);
  quorvel::TokenStream decoded;
  quorvel::Text error;
  if (!quorvel::wire::decode(bytes, decoded, error)) {
    // The lexer's trees always encode to a valid buffer.
    quorvel::fuzz::violated();
  }
  quorvel::fuzz::run_generators(bytes, &decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  quorvel::lexer::Lexed lexed = quorvel::lexer::lex(source);
  if (!lexed.ok) {
    if (lexed.error.message.empty() || !lexed.stream.empty()) {
      quorvel::fuzz::violated();
    }
    return 0;
  }
  run_stream(lexed.stream);
  std::vector<quorvel::scan::FoundItem> items =
      quorvel::scan::find_items(lexed.stream.slice());
  for (std::size_t i = 0; i < items.size() && i < kMaxItems; ++i) {
    quorvel::TokenStream item;
    quorvel::Builder(item).copy(items[i].tokens);
    run_stream(item);
  }
  return 0;
}
