// Shared by the fuzz targets: runs every generator through the C interface
// and checks that each answer is one the host adapter can take apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "entry_points.h"
#include "quorvel/abi.h"
#include "tokens.h"
#include "wire.h"

namespace quorvel::fuzz {

// A broken promise of the C interface: the fuzzer reports it as a crash.
[[noreturn]] inline void violated() { std::abort(); }

// Reads the records of an OK answer as the adapter does and checks them:
// known tags, whole records, balanced groups, punctuation the host accepts,
// and span ids that name an input leaf (COPY) or an input group (OPEN).
inline void check_answer(std::string_view bytes, const TokenStream& input) {
  std::unordered_set<std::uint32_t> leaves;
  std::unordered_set<std::uint32_t> groups;
  for (const Token& t : input.tokens()) {
    (t.is_group() ? groups : leaves).insert(t.span);
  }
  std::size_t at = 0;
  auto take = [&](std::size_t n) {
    if (bytes.size() - at < n) violated();
    std::string_view out = bytes.substr(at, n);
    at += n;
    return out;
  };
  auto u32 = [&] {
    std::string_view b = take(4);
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
      v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(k)]);
    }
    return v;
  };
  auto text = [&] { return take(u32()); };
  std::size_t depth = 0;
  while (at < bytes.size()) {
    auto tag = static_cast<std::uint8_t>(take(1)[0]);
    switch (tag) {
      case wire::kOpen: {
        if (static_cast<std::uint8_t>(take(1)[0]) > 3) violated();
        std::uint32_t span = u32();
        if (span != kCallSite && groups.count(span) == 0) violated();
        ++depth;
        break;
      }
      case wire::kClose:
        if (depth == 0) violated();
        --depth;
        break;
      case wire::kIdent:
      case wire::kRaw:
        if (text().empty()) violated();
        break;
      case wire::kAlone:
      case wire::kJoint: {
        char c = take(1)[0];
        if (!is_punct_char(c)) violated();
        break;
      }
      case wire::kCopy:
        if (leaves.count(u32()) == 0) violated();
        break;
      case wire::kString:
        text();
        break;
      case wire::kUsize:
      case wire::kInteger:
        take(8);
        break;
      case wire::kSource:
        if (text().empty()) violated();
        break;
      default:
        violated();
    }
  }
  if (depth != 0) violated();
}

// Runs every generator on `bytes`; each answer must be output that checks
// (`input` is the decoded stream, or null when `bytes` does not decode) or
// a non-empty failure message.
inline void run_generators(std::string_view bytes, const TokenStream* input) {
  for (const EntryPoint& entry : kEntryPoints) {
    AbiFn generator = entry.fn;
    uint8_t* answer = nullptr;
    size_t answer_len = 0;
    int32_t status = generator(reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size(), &answer, &answer_len);
    if (answer == nullptr) violated();
    std::string_view out(reinterpret_cast<const char*>(answer), answer_len);
    if (status == QUORVEL_OK) {
      if (input == nullptr) violated();
      check_answer(out, *input);
    } else if (status != QUORVEL_FAILURE || out.empty()) {
      violated();
    }
    quorvel_free(answer, answer_len);
  }
}

}  // namespace quorvel::fuzz
