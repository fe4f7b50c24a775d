// Rust's debug escaping of text, as `{:?}` writes a `str`: the form of
// texts in messages, of string literals the host builds from a value, and
// of doc comments handed to a macro.
#pragma once

#include <cstddef>

#include "str.h"
#include "text.h"

namespace quorvel {

// Appends `c`, whose UTF-8 form is `utf8`, as `{:?}` of a `str` writes it
// between the quotes: `\t`, `\r`, `\n`, `\\`, `\"` and `\0`; `\u{...}` for
// grapheme extenders and the characters Rust does not print; anything else
// as it is. With `single_quote`, `'` is written `\'`, as
// `char::escape_debug` has it.
void append_debug_escaped(Text& out, char32_t c, Str utf8,
                          bool single_quote = false);

// Appends UTF-8 `text` escaped as above; each maximal invalid sequence
// becomes U+FFFD, as a lossy conversion to `str` makes it.
void append_debug_escaped(Text& out, Str text);

// Reads the UTF-8 sequence at the start of `s`, which is not empty. When it
// is well formed (no overlong form, surrogate or code point past U+10FFFF)
// returns true with the code point in `c` and its length in `length`;
// otherwise returns false with the length of its longest well-formed
// prefix, at least 1, which a lossy conversion replaces by one U+FFFD.
bool read_utf8(Str s, char32_t& c, std::size_t& length);

// Appends `\u{...}` with the lower-case hex digits of `c`, no leading zeros.
void append_unicode_escape(Text& out, char32_t c);

}  // namespace quorvel
