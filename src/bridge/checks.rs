//! The text checks that keep the compiler from panicking or aborting on
//! a faulty answer: punctuation, literal and identifier text.

use super::abi::MAX_RUN_DEPTH;
use proc_macro::{Ident, Span};

/// Whether `c` is a punctuation character the compiler accepts (the core's
/// `kPunctChars`, checked by a test):
/// `! # $ % & ' * + , - . / : ; < = > ? @ ^ | ~`. A table lookup: the
/// pattern's chain of comparisons costs tens of instructions unoptimized.
#[inline(always)]
pub(super) fn is_punct_byte(c: u8) -> bool {
    PUNCT_BYTES[c as usize]
}

static PUNCT_BYTES: [bool; 256] = {
    let mut table = [false; 256];
    let mut c = 0;
    while c < 256 {
        let b = c as u8;
        table[c] =
            matches!(b, b'!' | b'#'..=b'\'' | b'*'..=b'/' | b':'..=b'@' | b'^' | b'|' | b'~');
        c += 1;
    }
    table
};

/// Whether `text` is one number, or one quoted literal that is closed at its
/// end. The compiler aborts the whole expansion when the text it is asked
/// to parse as a literal holds an unterminated quote or an unbalanced
/// delimiter, so only such text is handed to it.
pub(super) fn is_whole_literal(text: &str) -> bool {
    // Plain loops and slice patterns: closures and iterator adapters would
    // each be compiled into the crate anew.
    let body = match text.as_bytes() {
        [b'-', body @ ..] => body,
        body => body,
    };
    if let [b'0'..=b'9', ..] = body {
        for &c in body {
            if !(c.is_ascii_alphanumeric() || matches!(c, b'_' | b'.' | b'+' | b'-')) {
                return false;
            }
        }
        return true;
    }
    // The prefix's length, and whether the literal is raw.
    let (prefix, raw) = match body {
        [b'b' | b'c', b'r', ..] => (2, true),
        [b'r', ..] => (1, true),
        [b'b' | b'c', ..] => (1, false),
        _ => (0, false),
    };
    let rest = &body[prefix..];
    if raw {
        let mut hashes = 0;
        while hashes < rest.len() && rest[hashes] == b'#' {
            hashes += 1;
        }
        if hashes > 255 || hashes == rest.len() || rest[hashes] != b'"' {
            return false;
        }
        // The literal ends at the first quote followed by as many hashes.
        let content = &rest[hashes + 1..];
        let mut i = 0;
        while i < content.len() {
            if content[i] == b'"' && content.len() - i > hashes {
                let mut closing = 0;
                while closing < hashes && content[i + 1 + closing] == b'#' {
                    closing += 1;
                }
                if closing == hashes {
                    return i + 1 + hashes == content.len();
                }
            }
            i += 1;
        }
        return false;
    }
    let quote = match rest {
        [b'"', ..] => b'"',
        // A C string has no character form.
        [b'\'', ..] if !(prefix == 1 && body[0] == b'c') => b'\'',
        _ => return false,
    };
    let mut i = 1;
    while i < rest.len() {
        match rest[i] {
            b'\\' => i += 2,
            // A character literal holds something; a string may be empty.
            c if c == quote => return i + 1 == rest.len() && (quote == b'"' || i > 1),
            _ => i += 1,
        }
    }
    false
}

/// Whether `text` is safe to hand to the compiler's lexer as a run of new
/// tokens (the core writes it as `core/src/wire.cpp` describes). The lexer
/// reports some text as its own errors (an unknown character, an
/// unterminated literal or comment, a prefix such as `a"x"` or `a#`, a bad
/// raw identifier or number), reads a leading `#!` as a shebang, and panics
/// on mismatched delimiters; none of that passes here, nor groups nested
/// deeper than `MAX_RUN_DEPTH`, which the lexer would follow down. Most bytes need only
/// their class: the others are checked with the bytes around them.
pub(super) fn is_run(text: &[u8]) -> bool {
    // A space first: no shebang; then at least one token.
    let [b' ', ref body @ ..] = *text else {
        return false;
    };
    if body.is_empty() {
        return false;
    }
    // The closing delimiters of the open groups.
    let mut open: Vec<u8> = Vec::new();
    let mut before = b' ';
    let mut rest = body;
    // A slice pattern per byte: no index to check or to add to.
    while let [c, ref tail @ ..] = *rest {
        rest = tail;
        let class = RUN_BYTES[c as usize];
        if class == PLAIN {
            before = c;
            continue;
        }
        match class {
            DIGIT if is_word_byte(before) => {}
            // A number: digits, then `usize` or nothing.
            DIGIT if before == b' ' => {
                while let [b'0'..=b'9', ref tail @ ..] = *rest {
                    rest = tail;
                }
                if let [b'u', b's', b'i', b'z', b'e', ref tail @ ..] = *rest {
                    rest = tail;
                }
                if let [next, ..] = *rest {
                    if is_word_byte(next) {
                        return false;
                    }
                }
            }
            // A string of printable ASCII with simple escapes, no suffix.
            STRING if before == b' ' => {
                loop {
                    match *rest {
                        [b'"', ref tail @ ..] => {
                            rest = tail;
                            break;
                        }
                        [b'\\', b'"' | b'\\' | b'n' | b't' | b'r', ref tail @ ..] => rest = tail,
                        [b'\\', ..] => return false,
                        [0x20..=0x7E, ref tail @ ..] => rest = tail,
                        _ => return false,
                    }
                }
                if let [next, ..] = *rest {
                    if is_word_byte(next) {
                        return false;
                    }
                }
            }
            // A lifetime; a quote after its name (a character literal) or
            // a `#` (a raw lifetime) fails as a prefix below.
            QUOTE if before == b' ' => {
                if !matches!(rest, [b'_' | b'a'..=b'z' | b'A'..=b'Z', ..]) {
                    return false;
                }
            }
            HASH if !is_word_byte(before) => {}
            // A raw identifier: `r` alone before `#`, a name after it.
            HASH => {
                let at = text.len() - rest.len() - 1;
                if before != b'r' || is_word_byte(text[at - 2]) || text[at - 2] == b'\'' {
                    return false;
                }
                let mut end = 0;
                while end < rest.len() && is_word_byte(rest[end]) {
                    end += 1;
                }
                let name = &rest[..end];
                if !matches!(name, [b'_' | b'a'..=b'z' | b'A'..=b'Z', ..])
                    || matches!(name, b"_" | b"super" | b"self" | b"Self" | b"crate")
                {
                    return false;
                }
            }
            SLASH => {
                if let [b'/' | b'*', ..] = *rest {
                    return false;
                }
            }
            OPEN => {
                if open.len() == MAX_RUN_DEPTH {
                    return false;
                }
                open.push(match c {
                    b'(' => b')',
                    b'[' => b']',
                    _ => b'}',
                });
            }
            CLOSE => {
                if open.pop() != Some(c) {
                    return false;
                }
            }
            _ => return false,
        }
        // The last byte read; a number's or a string's is not a word's
        // start of interest, as a space must follow them.
        before = c;
    }
    open.is_empty()
}

/// Byte classes of run text: most bytes are `PLAIN` (letters, `_`, the
/// space, most punctuation); `BAD` ones lex as no token outside a string.
const PLAIN: u8 = 0;
const DIGIT: u8 = 1;
const STRING: u8 = 2;
const QUOTE: u8 = 3;
const HASH: u8 = 4;
const SLASH: u8 = 5;
const OPEN: u8 = 6;
const CLOSE: u8 = 7;
const BAD: u8 = 8;

static RUN_BYTES: [u8; 256] = {
    let mut table = [BAD; 256];
    let mut c = 0;
    while c < 256 {
        let b = c as u8;
        table[c] = match b {
            b'0'..=b'9' => DIGIT,
            b'"' => STRING,
            b'\'' => QUOTE,
            b'#' => HASH,
            b'/' => SLASH,
            b'(' | b'[' | b'{' => OPEN,
            b')' | b']' | b'}' => CLOSE,
            b' ' | b'_' | b'a'..=b'z' | b'A'..=b'Z' => PLAIN,
            _ if PUNCT_BYTES[c] => PLAIN,
            _ => BAD,
        };
        c += 1;
    }
    table
};

#[inline(always)]
fn is_word_byte(c: u8) -> bool {
    matches!(c, b'_' | b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9')
}

/// For ASCII text, whether it is an identifier's; `None` for other text.
/// Written as a loop over slice patterns, which stays cheap unoptimized.
#[inline(always)]
fn ascii_ident(mut bytes: &[u8]) -> Option<bool> {
    let mut valid = matches!(bytes.first(), Some(b'_' | b'a'..=b'z' | b'A'..=b'Z'));
    while let [c, tail @ ..] = bytes {
        match c {
            b'_' | b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' => {}
            0x80.. => return None,
            _ => valid = false,
        }
        bytes = tail;
    }
    Some(valid)
}

/// A new identifier at the call site, built only from text that
/// `Ident::new` accepts.
pub(super) fn new_ident(text: &str, raw: bool, span: Span) -> Result<Ident, String> {
    let make = || {
        if raw {
            Ident::new_raw(text, span)
        } else {
            Ident::new(text, span)
        }
    };
    match check_ident(text, raw) {
        Ok(true) => return Ok(make()),
        Ok(false) => {}
        Err(error) => return Err(error),
    }
    // Only the compiler knows the Unicode identifier rules; it answers a bad
    // name with a panic, which is caught here and reported as an error.
    match std::panic::catch_unwind(make) {
        Ok(ident) => Ok(ident),
        Err(_) => Err(format!("invalid identifier {text:?}")),
    }
}

/// Refuses text that cannot be a (raw) identifier; `Ok(true)` for ASCII text,
/// which is then known to be one, `Ok(false)` when only the compiler can
/// tell.
#[inline(always)]
pub(super) fn check_ident(text: &str, raw: bool) -> Result<bool, String> {
    if let Some(valid) = ascii_ident(text.as_bytes()) {
        if !valid {
            return Err(format!("invalid identifier {text:?}"));
        }
        if raw && matches!(text, "_" | "super" | "self" | "Self" | "crate") {
            return Err(format!("`{text}` cannot be a raw identifier"));
        }
        return Ok(true);
    }
    for c in text.chars() {
        if c.is_whitespace()
            || c.is_control()
            || (c.is_ascii() && !c.is_ascii_alphanumeric() && c != '_')
        {
            return Err(format!("invalid identifier {text:?}"));
        }
    }
    Ok(false)
}

#[cfg(test)]
mod tests {
    use super::*;

    /// The core's punctuation set: `kPunctChars` in `core/src/tokens.h`.
    fn core_punctuation() -> &'static [u8] {
        let header = include_str!("../../core/src/tokens.h");
        let (_, rest) = header
            .split_once("kPunctChars = \"")
            .expect("tokens.h defines kPunctChars");
        &rest.as_bytes()[..rest.find("\";").expect("a closed string")]
    }

    #[test]
    fn runs_are_only_text_the_lexer_takes_as_written() {
        let deep = format!(
            " {} x {}",
            "( ".repeat(MAX_RUN_DEPTH),
            ") ".repeat(MAX_RUN_DEPTH)
        );
        let deeper = format!(" ( {}", &deep[1..]);
        let deeper = format!("{deeper} )");
        let accepted = [
            " impl :: std :: fmt :: Display for",
            " fn fmt ( & self , f : & mut Formatter < '_ > ) -> Result { }",
            " r#type r#match x . 0 . 1 - 1 20usize 0",
            " \"a \\\" \\\\ \\n \\t \\r ' b\" \"\"",
            " #! [ a ] # [ b ] ## $ ~ @ ..= => * / ?",
            deep.trim_end(),
        ];
        for text in accepted {
            assert!(is_run(text.as_bytes()), "{text:?}");
        }
        let refused = [
            "",
            " ",
            "x",
            "#![a]",
            " ( ]",
            " ( ) )",
            " [",
            " // a",
            " /* a */",
            " \"abc",
            " \"\\x41\"",
            " \"\\u{41}\"",
            " \"a\"x",
            " \"\t\"",
            " 'a'",
            " ' a",
            " '1",
            " 'r#a",
            " a#",
            " br#x",
            " b\"x\"",
            " r\"x\"",
            " a'b",
            " r#self",
            " r#_",
            " r#1",
            " 1e5",
            " 0x1",
            " 1u8",
            " 1usizex",
            " (1 )",
            " \\",
            " `",
            " \u{e9}",
            " a\tb",
            &deeper,
        ];
        for text in refused {
            assert!(!is_run(text.as_bytes()), "{text:?}");
        }
    }

    #[test]
    fn punctuation_is_the_cores() {
        let core = core_punctuation();
        assert_eq!(core.len(), 22);
        for byte in 0..=u8::MAX {
            assert_eq!(is_punct_byte(byte), core.contains(&byte), "{byte:#04x}");
        }
    }
}
