// Rust's debug escaping of text, as `{:?}` writes a `str`: the form of
// texts in messages, of string literals the host builds from a value, and
// of doc comments handed to a macro.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Appends `c`, whose UTF-8 form is `utf8`, as `{:?}` of a `str` writes it
// between the quotes: `\t`, `\r`, `\n`, `\\`, `\"` and `\0`; `\u{...}` for
// grapheme extenders and the characters Rust does not print; anything else
// as it is. With `single_quote`, `'` is written `\'`, as
// `char::escape_debug` has it.
void append_debug_escaped(std::string& out, char32_t c, std::string_view utf8,
                          bool single_quote = false);

// Appends UTF-8 `text` escaped as above; each maximal invalid sequence
// becomes U+FFFD, as a lossy conversion to `str` makes it.
void append_debug_escaped(std::string& out, std::string_view text);

// Appends `\u{...}` with the lower-case hex digits of `c`, no leading zeros.
void append_unicode_escape(std::string& out, char32_t c);

}  // namespace quorvel
