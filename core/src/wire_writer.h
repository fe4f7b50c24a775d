// The writing half of the wire codec, shared by the core's encoder and the
// host-side encoder that tests and tools use (see wire_input.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "failure.h"
#include "list.h"
#include "str.h"
#include "text.h"
#include "tokens.h"
#include "wire.h"

namespace quorvel::wire::detail {

inline std::uint8_t delimiter_byte(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis:
      return 0;
    case Delimiter::Bracket:
      return 1;
    case Delimiter::Brace:
      return 2;
    case Delimiter::None:
      break;
  }
  return 3;
}

// Appends records to an output buffer, which starts at the expected size and
// doubles when full; each record claims its bytes at once and stores them
// directly.
class Writer {
 public:
  explicit Writer(std::size_t expected_bytes) {
    out_.reserve(expected_bytes > 64 ? expected_bytes : 64);
  }

  void u8(std::uint8_t value) { *out_.extend(1) = static_cast<char>(value); }

  void u32(std::uint32_t value) { put_le(out_.extend(4), value, 4); }

  void u64(std::uint64_t value) { put_le(out_.extend(8), value, 8); }

  void text(Str value) {
    if (value.size() > 0xFFFFFFFFu) misuse("token text longer than 4 GiB");
    char* at = out_.extend(4 + value.size());
    put_le(at, value.size(), 4);
    if (!value.empty()) std::memcpy(at + 4, value.data(), value.size());
  }

  Text take() { return std::move(out_); }

 private:
  static void put_le(char* at, std::uint64_t value, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) {
      at[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    }
  }

  Text out_;
};

inline char punct_char(const Token& t) {
  if (t.text.size() != 1) {
    misuse("punctuation token without exactly one character");
  }
  return t.text[0];
}

// Walks the flat token array in order, writing OPEN and CLOSE records for
// groups (the same in both directions) and calling `leaf(t)` for every
// other token. Checks that every group was closed and lies inside its
// parent.
template <typename Leaf>
void walk(const List<Token>& tokens, Writer& w, Leaf leaf) {
  auto close = [&] { w.u8(kClose); };
  List<std::size_t> ends;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    while (!ends.empty() && ends.back() == i) {
      close();
      ends.pop_back();
    }
    const Token& t = tokens[i];
    if (t.is_group() && t.size == 0) {
      misuse("a group was opened and never closed");
    }
    std::size_t limit = ends.empty() ? tokens.size() : ends.back();
    if (t.size == 0 || t.size > limit - i || (!t.is_group() && t.size != 1)) {
      misuse("malformed token tree extent");
    }
    if (t.is_group()) {
      w.u8(kOpen);
      w.u8(delimiter_byte(t.delimiter));
      w.u32(t.span);
      ends.push_back(i + t.size);
    } else {
      leaf(t);
    }
  }
  while (!ends.empty()) {
    close();
    ends.pop_back();
  }
}

}  // namespace quorvel::wire::detail
