// The two parse steps: a whole token stream as one struct, enum or union
// declaration, or as one struct. Tokens left over after the item are an
// error.
#pragma once

#include <cstddef>

#include "str.h"
#include "syntax.h"
#include "text.h"
#include "tokens.h"

namespace quorvel::parser {

// Stack that one parse may use on the calling thread for nested types,
// expressions, bounds and groups. The host may call on a thread with as
// little as 2 MiB of stack, so the limit is measured in bytes of stack
// rather than in levels, whose cost depends on the compiler and its options.
// A declaration nested deeper is parsed again on a thread of the parser's
// own, with a stack sized for it; only what even that cannot hold is
// rejected, with the error "declaration nested too deeply".
inline constexpr std::size_t kStackBudget = std::size_t{1} << 20;

// Parses a struct, enum or union with its outer attributes and visibility.
Parsed<Item> parse_item(TokenSlice input);

// Parses a struct item; enums, unions and anything else are errors.
Parsed<Item> parse_struct(TokenSlice input);

// Parses as parse_item does, but on the calling thread alone, within
// `stack_bytes` of its stack: deeper input is the error "declaration nested
// too deeply". For tests and benchmarks of the stack budget.
Parsed<Item> parse_item_on_this_stack(TokenSlice input,
                                      std::size_t stack_bytes);

// Describes a token for an error text: `x`, `::`-less punctuation, a
// literal as written, or the opening delimiter of a group.
Text describe(const Token& t);

}  // namespace quorvel::parser

namespace quorvel {

// Runs the item parse step; on an error stops the generator with
// `parse_failure_text`, a colon, a blank and the error's debug form.
Item parse_item_or_stop(TokenSlice input, Str parse_failure_text);

}  // namespace quorvel
