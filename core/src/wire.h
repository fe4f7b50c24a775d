// The byte encoding of token streams between the host adapter and the core.
//
// All integers are little-endian u32 unless said otherwise; texts are UTF-8
// preceded by their u32 byte length.
//
// Input (host to core), a sequence of records:
//   0x01 OPEN     delimiter:u8 span:u32    a group begins; its trees follow
//   0x02 CLOSE                             the innermost open group ends
//   0x03 IDENT    span:u32 text            identifier
//   0x04 RAW      span:u32 text            raw identifier, text without `r#`
//   0x05 ALONE    span:u32 char:u8         punctuation, alone
//   0x06 JOINT    span:u32 char:u8         punctuation, joint to the next
//   0x07 LITERAL  span:u32 text            literal as written in source
// Delimiters: 0 parentheses, 1 brackets, 2 braces, 3 none (invisible).
// Span ids index the host's table of input tokens; the core only echoes them.
//
// Output (core to host), a sequence of records:
//   0x01 OPEN     delimiter:u8 span:u32    span is an input group's id, or
//                                          0xFFFFFFFF for the call site
//   0x02 CLOSE
//   0x03 IDENT    text                     new identifier, call site
//   0x04 RAW      text                     new raw identifier, call site
//   0x05 ALONE    char:u8                  new punctuation, call site
//   0x06 JOINT    char:u8
//   0x08 COPY     span:u32                 the input leaf token with this id,
//                                          rebuilt by the host as it was
//   0x09 STRING   text                     string literal with this value
//   0x0A USIZE    value:u64                integer literal, suffix `usize`
//   0x0B INTEGER  value:u64                integer literal, no suffix
//   0x0C SOURCE   text                     literal parsed from source text
#pragma once

#include <cstddef>
#include <cstdint>

#include "list.h"
#include "str.h"
#include "text.h"
#include "tokens.h"

namespace quorvel::wire {

enum Tag : std::uint8_t {
  kOpen = 0x01,
  kClose = 0x02,
  kIdent = 0x03,
  kRaw = 0x04,
  kAlone = 0x05,
  kJoint = 0x06,
  kLiteral = 0x07,
  kCopy = 0x08,
  kString = 0x09,
  kUsize = 0x0A,
  kInteger = 0x0B,
  kSource = 0x0C,
};

// Decodes an input buffer. Texts view into `bytes`, which must outlive the
// result. Returns false with `error` set on a malformed buffer (unknown tag,
// truncated record, unbalanced groups, invalid delimiter).
bool decode(Str bytes, TokenStream& out, Text& error);

// Encodes a stream for the host: copies of input leaves as COPY records, new
// tokens by kind.
Text encode(const TokenStream& stream);

}  // namespace quorvel::wire
