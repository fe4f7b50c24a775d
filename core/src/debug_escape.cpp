/*
 * Escapes text as Rust's debug formatting does, decoding UTF-8 strictly on the way. The whole-text
 * overload takes one sequence at a time from read_utf8 and hands the code point with its original
 * bytes to the per-character overload, which tries the short escapes, then the bounds table, then
 * copies the bytes.
 */
#include "debug_escape.h"

#include <cstddef>

#include "optimize.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel {

namespace {

#include "debug_escape_table.inc"

// The `i`th code point of kDebugEscapedBounds.
char32_t bound(std::size_t i) {
  // Without the unsigned cast, a byte of 0x80 or more would sign-extend where char is signed and
  // spoil the higher bits.
  auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(
        static_cast<unsigned char>(kDebugEscapedBounds[3 * i + k]));
  };
  return byte(0) << 16 | byte(1) << 8 | byte(2);
}

// Whether Rust writes `c` as `\u{...}`: an odd number of bounds lie at or
// below it.
bool escaped(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  std::size_t lo = 0;
  std::size_t hi = kDebugEscapedBoundCount;
  // Needs ascending bounds. lo ends as the number of bounds at or below c: with bounds 10 and 20,
  // 15 gives 1 and is escaped, 20 gives 2 and is not.
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (bound(mid) <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo % 2 == 1;
}

}  // namespace

bool read_utf8(Str s, char32_t& c, std::size_t& length) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = b(0);
  length = 1;
  if (lead < 0x80) {
    c = lead;
    return true;
  }
  std::size_t n = 0;
  // Range of the second byte, narrowed below for leads that could start an overlong form, a
  // surrogate or a value past U+10FFFF; later bytes get the full range back.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  char32_t value = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if (k >= s.size() || b(k) < lo || b(k) > hi) {
      // The offending byte is not counted, as it may start a sequence itself: E2 82 41 gives
      // length 2, and 41 is then read as `A`.
      length = k;
      return false;
    }
    value = value << 6 | (b(k) & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  c = value;
  length = n;
  return true;
}

void append_unicode_escape(Text& out, char32_t c) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    unsigned digit = (c >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

void append_debug_escaped(Text& out, char32_t c, Str utf8, bool single_quote) {
  switch (c) {
    case 0:
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\'':
      if (single_quote) out += '\\';
      out += '\'';
      return;
    case '\\':
    case '"':
      out += '\\';
      out += static_cast<char>(c);
      return;
    default:
      break;
  }
  if (escaped(c)) {
    append_unicode_escape(out, c);
  } else {
    out += utf8;
  }
}

void append_debug_escaped(Text& out, Str text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t n = 0;
    if (read_utf8(text.substr(i), c, n)) {
      append_debug_escaped(out, c, text.substr(i, n));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += n;
  }
}

}  // namespace quorvel

QUORVEL_OPTIMIZE_LIGHTLY_END
