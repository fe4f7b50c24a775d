// A lexer for Rust source that yields the token trees the compiler hands to a
// procedural macro. Used by tests, tools, fuzzing and benchmarks; the macros
// themselves get their tokens from the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokens.h"

namespace quorvel::lexer {

struct LexError {
  std::string message;
  std::size_t offset = 0;    // byte offset into the source
  std::uint32_t line = 1;    // 1-based
  std::uint32_t column = 1;  // 1-based, in characters
};

struct Lexed {
  // The token trees. Token `i` has span id `i`. Texts view into the source
  // (which must outlive the stream) or into the stream's own storage.
  TokenStream stream;
  // Byte offset in the source where token `i` starts (for groups: the open
  // delimiter; for tokens made from a doc comment: the comment).
  std::vector<std::uint32_t> offsets;
  bool ok = true;
  LexError error;
};

// Lexes a whole source file or fragment. A shebang line and a byte order mark
// at the start are skipped. Doc comments become `#` `[doc = "..."]` (inner
// ones `#` `!` `[...]`), the text escaped as the compiler escapes it. On an
// error (unterminated literal or comment, unbalanced delimiter, stray
// character, invalid escape, invalid UTF-8) `ok` is false, `error` says where
// and the stream is empty.
Lexed lex(std::string_view source);

// Line and column (both 1-based, column in characters) of a byte offset.
void position_of(std::string_view source, std::size_t offset,
                 std::uint32_t& line, std::uint32_t& column);

// Whether `c` may start or continue an identifier (Unicode XID, plus `_`).
bool is_ident_start(char32_t c);
bool is_ident_continue(char32_t c);

}  // namespace quorvel::lexer
