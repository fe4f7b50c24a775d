// The two parse steps: a whole token stream as one struct, enum or union
// declaration, or as one struct. Tokens left over after the item are an
// error.
#pragma once

#include "syntax.h"
#include "tokens.h"

namespace quorvel::parser {

// Deepest nesting of types, expressions, bounds and groups that is parsed;
// deeper input is rejected with an error instead of exhausting the stack.
inline constexpr int kMaxDepth = 256;

// Parses a struct, enum or union with its outer attributes and visibility.
Parsed<Item> parse_item(TokenSlice input);

// Parses a struct item; enums, unions and anything else are errors.
Parsed<Item> parse_struct(TokenSlice input);

// Describes a token for an error text: `x`, `::`-less punctuation, a
// literal as written, or the opening delimiter of a group.
std::string describe(const Token& t);

}  // namespace quorvel::parser

namespace quorvel {

// Runs the item parse step; on an error stops the generator with
// `parse_failure_text`, a colon, a blank and the error's debug form.
Item parse_item_or_stop(TokenSlice input, std::string_view parse_failure_text);

}  // namespace quorvel
