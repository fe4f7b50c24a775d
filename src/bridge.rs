//! Token streams to and from the C++ core.
//!
//! The item's tokens go to the core as bytes (the encoding is described in
//! `core/src/wire.h`); spans stay here, in a table indexed by span id. The
//! core answers with output tokens in the same encoding, or with a failure
//! message that becomes one `compile_error!` at the call site. An answer is
//! checked record by record before any token is built from it, so a faulty
//! answer becomes an "internal error" compile error rather than a panic.

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};
use std::io::Write as _;

/// A generator of the core, as exported through `core/include/quorvel/abi.h`.
pub type GeneratorFn = unsafe extern "C" fn(
    input: *const u8,
    input_len: usize,
    answer: *mut *mut u8,
    answer_len: *mut usize,
) -> i32;

macro_rules! generators {
    ($($name:ident)*) => {
        extern "C" {
            $(
                pub fn $name(
                    input: *const u8,
                    input_len: usize,
                    answer: *mut *mut u8,
                    answer_len: *mut usize,
                ) -> i32;
            )*
        }

        /// The generators declared here, in order.
        #[cfg(test)]
        pub const GENERATORS: &[&str] = &[$(stringify!($name)),*];
    };
}

// One line per generator of the core, in the order of
// `core/include/quorvel/macros.def` (checked by a test).
generators! {
    quorvel_enum_display
    quorvel_enum_from_str
    quorvel_enum_all
    quorvel_custom_value_enum
    quorvel_config_display
    quorvel_fake_encode
    quorvel_fake_decode
    quorvel_partial_clone
    quorvel_match_each_variant_macro
    quorvel_deserialize_default_on_error
}

extern "C" {
    fn quorvel_free(answer: *mut u8, answer_len: usize);
}

const QUORVEL_OK: i32 = 0;
const QUORVEL_FAILURE: i32 = 1;
const QUORVEL_NO_MEMORY: i32 = 2;

// Record tags.
const OPEN: u8 = 0x01;
const CLOSE: u8 = 0x02;
const IDENT: u8 = 0x03;
const RAW: u8 = 0x04;
const ALONE: u8 = 0x05;
const JOINT: u8 = 0x06;
const LITERAL: u8 = 0x07;
const COPY: u8 = 0x08;
const STRING: u8 = 0x09;
const USIZE: u8 = 0x0A;
const INTEGER: u8 = 0x0B;
const SOURCE: u8 = 0x0C;

/// The span id of tokens the core creates.
const CALL_SITE: u32 = u32::MAX;

/// Runs a derive's generator on the item's tokens.
pub fn derive(input: TokenStream, f: GeneratorFn) -> TokenStream {
    match expand(input, f) {
        Ok(output) => output,
        Err(message) => compile_error(&message),
    }
}

/// Runs the attribute macro's generator on the item's tokens; `args` is
/// dropped unread. On failure the item is given back untouched beside the
/// error, so the user sees only the macro's own message.
pub fn attribute(args: TokenStream, item: TokenStream, f: GeneratorFn) -> TokenStream {
    drop(args);
    match expand(item.clone(), f) {
        Ok(output) => output,
        Err(message) => [compile_error(&message), item].into_iter().collect(),
    }
}

fn expand(input: TokenStream, f: GeneratorFn) -> Result<TokenStream, String> {
    let (bytes, table) = encode(input)?;
    let answer = Answer::call(f, &bytes);
    match answer.status {
        QUORVEL_OK => decode(answer.bytes(), &table)
            .map_err(|e| format!("internal error: malformed answer from the quorvel core: {e}")),
        QUORVEL_FAILURE => Err(String::from_utf8_lossy(answer.bytes()).into_owned()),
        QUORVEL_NO_MEMORY => Err("internal error: the quorvel core ran out of memory".into()),
        status => Err(format!(
            "internal error: unknown status {status} from the quorvel core"
        )),
    }
}

/// `::core::compile_error!("message");` at the call site.
fn compile_error(message: &str) -> TokenStream {
    let joint = |c| TokenTree::Punct(Punct::new(c, Spacing::Joint));
    let alone = |c| TokenTree::Punct(Punct::new(c, Spacing::Alone));
    let ident = |name| TokenTree::Ident(Ident::new(name, Span::call_site()));
    let message = TokenTree::Literal(Literal::string(message));
    [
        joint(':'),
        alone(':'),
        ident("core"),
        joint(':'),
        alone(':'),
        ident("compile_error"),
        alone('!'),
        TokenTree::Group(Group::new(
            Delimiter::Parenthesis,
            TokenStream::from(message),
        )),
        alone(';'),
    ]
    .into_iter()
    .collect()
}

/// An input token as the answer may refer to it by span id.
enum Input {
    /// A leaf, rebuilt for a COPY record by cloning it.
    Leaf(TokenTree),
    /// A group; an OPEN record with its id gets its span.
    Group(Span),
}

/// The core's answer buffer, freed by the core when dropped.
struct Answer {
    status: i32,
    data: *mut u8,
    len: usize,
}

impl Answer {
    fn call(f: GeneratorFn, input: &[u8]) -> Answer {
        let mut answer = Answer {
            status: QUORVEL_NO_MEMORY,
            data: std::ptr::null_mut(),
            len: 0,
        };
        // SAFETY: the input pointer and length describe a live slice; the
        // core writes a buffer it allocated (or null) and its length.
        answer.status = unsafe {
            f(
                input.as_ptr(),
                input.len(),
                &mut answer.data,
                &mut answer.len,
            )
        };
        answer
    }

    fn bytes(&self) -> &[u8] {
        if self.data.is_null() {
            return &[];
        }
        // SAFETY: a non-null answer is `len` initialized bytes owned by the
        // core until `quorvel_free`.
        unsafe { std::slice::from_raw_parts(self.data, self.len) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        if !self.data.is_null() {
            // SAFETY: the buffer came from the core and is freed once.
            unsafe { quorvel_free(self.data, self.len) };
        }
    }
}

fn delimiter_byte(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Bracket => 1,
        Delimiter::Brace => 2,
        Delimiter::None => 3,
    }
}

/// Writes the input records and builds the span table, in one walk.
fn encode(input: TokenStream) -> Result<(Vec<u8>, Vec<Input>), String> {
    // Sized for a typical item, so that few of them grow their buffers.
    let mut bytes = Vec::with_capacity(4096);
    let mut table = Vec::with_capacity(256);
    let mut stack: Vec<token_stream::IntoIter> = vec![input.into_iter()];
    while let Some(top) = stack.last_mut() {
        let Some(tree) = top.next() else {
            stack.pop();
            if !stack.is_empty() {
                bytes.push(CLOSE);
            }
            continue;
        };
        let id = match u32::try_from(table.len()) {
            Ok(id) if id != CALL_SITE => id.to_le_bytes(),
            _ => return Err("the item has too many tokens".into()),
        };
        match tree {
            // Each record's fixed part is appended in one call: unoptimized,
            // every call into `Vec` costs more than the bytes it copies.
            TokenTree::Group(group) => {
                let [a, b, c, d] = id;
                bytes.extend_from_slice(&[OPEN, delimiter_byte(group.delimiter()), a, b, c, d]);
                table.push(Input::Group(group.span()));
                stack.push(group.stream().into_iter());
            }
            TokenTree::Punct(ref punct) => {
                let c = u8::try_from(punct.as_char())
                    .map_err(|_| format!("internal error: unexpected punctuation {punct}"))?;
                let tag = match punct.spacing() {
                    Spacing::Joint => JOINT,
                    Spacing::Alone => ALONE,
                };
                let [a, b, d, e] = id;
                bytes.extend_from_slice(&[tag, a, b, d, e, c]);
                table.push(Input::Leaf(tree));
            }
            TokenTree::Ident(ref ident) => {
                let record = bytes.len();
                write_text(&mut bytes, IDENT, id, ident)?;
                // A raw identifier prints with `r#`; the record holds the
                // name alone.
                let text = record + 9;
                if bytes[text..].starts_with(b"r#") {
                    bytes[record] = RAW;
                    bytes.drain(text..text + 2);
                    let len = (bytes.len() - text) as u32;
                    bytes[record + 5..text].copy_from_slice(&len.to_le_bytes());
                }
                table.push(Input::Leaf(tree));
            }
            TokenTree::Literal(ref literal) => {
                write_text(&mut bytes, LITERAL, id, literal)?;
                table.push(Input::Leaf(tree));
            }
        }
    }
    Ok((bytes, table))
}

/// Appends a text record: its tag, span id, u32 length and the token's text,
/// formatted in place.
fn write_text(
    bytes: &mut Vec<u8>,
    tag: u8,
    [a, b, c, d]: [u8; 4],
    token: &dyn std::fmt::Display,
) -> Result<(), String> {
    bytes.extend_from_slice(&[tag, a, b, c, d, 0, 0, 0, 0]);
    let at = bytes.len() - 4;
    // Writing into a Vec cannot fail.
    let _ = write!(bytes, "{token}");
    let len = u32::try_from(bytes.len() - at - 4).map_err(|_| "token text too long")?;
    bytes[at..at + 4].copy_from_slice(&len.to_le_bytes());
    Ok(())
}

/// A group being filled: its delimiter and span, and the trees of the
/// enclosing level, set aside until it closes.
struct Frame {
    delimiter: Delimiter,
    span: Span,
    outer: Vec<TokenTree>,
}

/// Builds the output stream from answer records. Each group's stream is
/// built once, from the vector of its trees, when it closes. Records are
/// matched as byte-slice patterns, which check the bytes left and read them
/// without further calls: this code runs unoptimized in a debug build.
fn decode(answer: &[u8], table: &[Input]) -> Result<TokenStream, String> {
    let call_site = Span::call_site();
    let mut idents: [Option<(&str, bool, Ident)>; IDENT_SLOTS] = [const { None }; IDENT_SLOTS];
    let mut stack: Vec<Frame> = Vec::with_capacity(16);
    let mut trees: Vec<TokenTree> = Vec::with_capacity(16);
    let mut rest = answer;
    while let [tag, ..] = *rest {
        let at = answer.len() - rest.len();
        // Fixed-size records bind the records after them in the pattern,
        // which costs no call; text records cut their length off.
        let (tree, tail) = match *rest {
            [ALONE | JOINT, c, ref tail @ ..] => {
                if !is_punct_byte(c) {
                    return Err(format!(
                        "invalid punctuation {:?} at byte {at}",
                        char::from(c)
                    ));
                }
                let spacing = if tag == JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                (TokenTree::Punct(Punct::new(char::from(c), spacing)), tail)
            }
            [COPY, a, b, c, d, ref tail @ ..] => {
                let id = u32::from_le_bytes([a, b, c, d]);
                match table.get(id as usize) {
                    Some(Input::Leaf(tree)) => (tree.clone(), tail),
                    _ => return Err(format!("span id {id} at byte {at} is not an input leaf")),
                }
            }
            [IDENT | RAW, a, b, c, d, ..] => {
                let (text, used) = text_at(rest, [a, b, c, d], at)?;
                let raw = tag == RAW;
                let slot = &mut idents[ident_slot(text, raw)];
                let ident = match slot {
                    Some((cached, cached_raw, ident)) if *cached_raw == raw && *cached == text => {
                        ident.clone()
                    }
                    _ => {
                        let ident = new_ident(text, raw, call_site)?;
                        *slot = Some((text, raw, ident.clone()));
                        ident
                    }
                };
                (TokenTree::Ident(ident), &rest[used..])
            }
            [OPEN, delimiter, a, b, c, d, ref tail @ ..] => {
                let delimiter = match delimiter {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Bracket,
                    2 => Delimiter::Brace,
                    3 => Delimiter::None,
                    d => return Err(format!("invalid delimiter {d} at byte {at}")),
                };
                let id = u32::from_le_bytes([a, b, c, d]);
                let span = if id == CALL_SITE {
                    call_site
                } else {
                    match table.get(id as usize) {
                        Some(Input::Group(span)) => *span,
                        _ => {
                            return Err(format!("span id {id} at byte {at} is not an input group"))
                        }
                    }
                };
                stack.push(Frame {
                    delimiter,
                    span,
                    outer: std::mem::replace(&mut trees, Vec::with_capacity(8)),
                });
                rest = tail;
                continue;
            }
            [CLOSE, ref tail @ ..] => {
                let Some(frame) = stack.pop() else {
                    return Err(format!("CLOSE without an open group at byte {at}"));
                };
                let inner = std::mem::replace(&mut trees, frame.outer);
                let mut group = Group::new(frame.delimiter, inner.into_iter().collect());
                group.set_span(frame.span);
                (TokenTree::Group(group), tail)
            }
            [STRING, a, b, c, d, ..] => {
                let (text, used) = text_at(rest, [a, b, c, d], at)?;
                (TokenTree::Literal(Literal::string(text)), &rest[used..])
            }
            [USIZE, b0, b1, b2, b3, b4, b5, b6, b7, ref tail @ ..] => {
                let value = u64::from_le_bytes([b0, b1, b2, b3, b4, b5, b6, b7]);
                let value = usize::try_from(value)
                    .map_err(|_| format!("usize literal out of range at byte {at}"))?;
                (TokenTree::Literal(Literal::usize_suffixed(value)), tail)
            }
            [INTEGER, b0, b1, b2, b3, b4, b5, b6, b7, ref tail @ ..] => {
                let value = u64::from_le_bytes([b0, b1, b2, b3, b4, b5, b6, b7]);
                (TokenTree::Literal(Literal::u64_unsuffixed(value)), tail)
            }
            [SOURCE, a, b, c, d, ..] => {
                let (text, used) = text_at(rest, [a, b, c, d], at)?;
                let invalid = || format!("invalid literal {text:?} at byte {at}");
                if !is_whole_literal(text) {
                    return Err(invalid());
                }
                let mut literal = text.parse::<Literal>().map_err(|_| invalid())?;
                literal.set_span(call_site);
                (TokenTree::Literal(literal), &rest[used..])
            }
            [OPEN | IDENT | RAW | ALONE | JOINT | COPY | STRING | USIZE | INTEGER | SOURCE, ..] => {
                return Err(format!("truncated record at byte {at}"))
            }
            _ => return Err(format!("unknown tag {tag:#04x} at byte {at}")),
        };
        trees.push(tree);
        rest = tail;
    }
    if !stack.is_empty() {
        return Err(format!("{} unclosed groups", stack.len()));
    }
    Ok(trees.into_iter().collect())
}

/// Slots of the decoder's cache of new identifiers: most new identifiers of
/// an output are repeats (`Self`, `std`, `fmt`, `Result`), and cloning an
/// `Ident` costs less than `Ident::new`, which checks and interns its text.
const IDENT_SLOTS: usize = 64;

/// The cache slot of an identifier: from its length, its first and last
/// bytes and its rawness, without a pass over its text.
#[inline(always)]
fn ident_slot(text: &str, raw: bool) -> usize {
    let (first, last) = match text.as_bytes() {
        [first, .., last] => (usize::from(*first), usize::from(*last)),
        [only] => (usize::from(*only), 0),
        [] => (0, 0),
    };
    (text.len() * 7 + first * 3 + last + usize::from(raw)) % IDENT_SLOTS
}

/// The text of a record whose u32 length (`len`) follows its tag, and the
/// record's whole length.
#[inline(always)]
fn text_at(record: &[u8], len: [u8; 4], at: usize) -> Result<(&str, usize), String> {
    let end = 5 + u32::from_le_bytes(len) as usize;
    let Some(bytes) = record.get(5..end) else {
        return Err(format!("truncated record at byte {at}"));
    };
    match std::str::from_utf8(bytes) {
        Ok(text) => Ok((text, end)),
        Err(_) => Err(format!("text at byte {} is not UTF-8", at + 5)),
    }
}

/// Whether `c` is a punctuation character the compiler accepts (the core's
/// `kPunctChars`, checked by a test):
/// `! # $ % & ' * + , - . / : ; < = > ? @ ^ | ~`.
#[inline(always)]
fn is_punct_byte(c: u8) -> bool {
    matches!(c, b'!' | b'#'..=b'\'' | b'*'..=b'/' | b':'..=b'@' | b'^' | b'|' | b'~')
}

/// Whether `text` is one number, or one quoted literal that is closed at its
/// end. The compiler aborts the whole expansion when the text it is asked
/// to parse as a literal holds an unterminated quote or an unbalanced
/// delimiter, so only such text is handed to it.
fn is_whole_literal(text: &str) -> bool {
    let body = text.strip_prefix('-').unwrap_or(text).as_bytes();
    if body.first().is_some_and(u8::is_ascii_digit) {
        return body
            .iter()
            .all(|&c| c.is_ascii_alphanumeric() || matches!(c, b'_' | b'.' | b'+' | b'-'));
    }
    let (prefix, raw) = match body {
        [b'b' | b'c', b'r', ..] => (&body[..2], true),
        [b'r', ..] => (&body[..1], true),
        [b'b' | b'c', ..] => (&body[..1], false),
        _ => (&body[..0], false),
    };
    let rest = &body[prefix.len()..];
    if raw {
        let hashes = rest.iter().take_while(|&&c| c == b'#').count();
        if hashes > 255 || rest.get(hashes) != Some(&b'"') {
            return false;
        }
        // The literal ends at the first quote followed by as many hashes.
        let content = &rest[hashes + 1..];
        let closes_at = |i: usize| {
            content[i] == b'"'
                && content.len() - i > hashes
                && content[i + 1..i + 1 + hashes].iter().all(|&c| c == b'#')
        };
        return (0..content.len())
            .find(|&i| closes_at(i))
            .is_some_and(|i| i + 1 + hashes == content.len());
    }
    let quote = match rest.first() {
        Some(b'"') => b'"',
        Some(b'\'') if prefix != b"c" => b'\'',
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
fn new_ident(text: &str, raw: bool, span: Span) -> Result<Ident, String> {
    if let Some(valid) = ascii_ident(text.as_bytes()) {
        if !valid {
            return Err(format!("invalid identifier {text:?}"));
        }
        if raw && matches!(text, "_" | "super" | "self" | "Self" | "crate") {
            return Err(format!("`{text}` cannot be a raw identifier"));
        }
        return Ok(if raw {
            Ident::new_raw(text, span)
        } else {
            Ident::new(text, span)
        });
    }
    // Only the compiler knows the Unicode identifier rules; it answers a bad
    // name with a panic, which is caught here and reported as an error.
    if text.chars().any(|c| {
        c.is_whitespace()
            || c.is_control()
            || (c.is_ascii() && !c.is_ascii_alphanumeric() && c != '_')
    }) {
        return Err(format!("invalid identifier {text:?}"));
    }
    std::panic::catch_unwind(|| {
        if raw {
            Ident::new_raw(text, span)
        } else {
            Ident::new(text, span)
        }
    })
    .map_err(|_| format!("invalid identifier {text:?}"))
}

#[cfg(test)]
mod tests {
    use super::*;

    /// The core's punctuation set: `kPunctChars` in `core/src/tokens.h`.
    fn core_punctuation() -> &'static [u8] {
        let header = include_str!("../core/src/tokens.h");
        let (_, rest) = header
            .split_once("kPunctChars = \"")
            .expect("tokens.h defines kPunctChars");
        rest[..rest.find("\";").expect("a closed string")].as_bytes()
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
