// Lays out generated token streams as readable Rust text.
#pragma once

#include <string>

#include "tokens.h"

namespace quorvel::pretty {

// The tokens as Rust source: items separated by a blank line, blocks and
// item bodies on their own lines indented by four blanks per level (up to
// 32 levels), one line per statement, match arm, field or variant; short
// braced groups (struct expressions and patterns) stay on their line.
// Lexing the text again gives the same tokens. Works without recursion.
// Ends with a line break unless the stream is empty.
std::string print(TokenSlice tokens);

}  // namespace quorvel::pretty
