//! The text checks that keep the compiler from panicking or aborting on
//! a faulty answer: punctuation, literal and identifier text.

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
    fn punctuation_is_the_cores() {
        let core = core_punctuation();
        assert_eq!(core.len(), 22);
        for byte in 0..=u8::MAX {
            assert_eq!(is_punct_byte(byte), core.contains(&byte), "{byte:#04x}");
        }
    }
}
