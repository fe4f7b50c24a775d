//! The core's answer records to the compiler's tokens. Decoding is
//! generic over what it builds (`Build`): the compiler's tokens (`Host`), or
//! a plain rendering in the tests.

use super::abi::{
    ALONE, CALL_SITE, CLOSE, COPY, IDENT, INTEGER, JOINT, OPEN, RAW, SOURCE, STRING, USIZE,
};
use super::checks::{is_punct_byte, is_whole_literal, new_ident};
use super::encode::Input;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenTree};

/// What `decode` builds from the records of an answer: the compiler's
/// tokens in the adapter ([`Host`]), a plain rendering in the tests, which
/// feed `decode` malformed answers without a compiler.
/// `'t` is the lifetime of the answer's texts.
pub(super) trait Build<'t> {
    type Tree;
    type Span: Copy;
    fn call_site(&self) -> Self::Span;
    fn punct(&mut self, c: char, spacing: Spacing) -> Self::Tree;
    /// The input leaf with span id `id`, or `None` when `id` names none.
    fn copy(&mut self, id: u32) -> Option<Self::Tree>;
    /// The span of the input group with id `id`, or `None`.
    fn input_group(&mut self, id: u32) -> Option<Self::Span>;
    /// The identifier whose record's text is `text`, at byte `at`; the
    /// text is not yet checked to be UTF-8 (see `utf8_at`).
    fn ident(&mut self, text: &'t [u8], raw: bool, at: usize) -> Result<Self::Tree, String>;
    fn group(
        &mut self,
        delimiter: Delimiter,
        span: Self::Span,
        trees: Vec<Self::Tree>,
    ) -> Self::Tree;
    fn string(&mut self, value: &str) -> Self::Tree;
    fn usize(&mut self, value: usize) -> Self::Tree;
    fn integer(&mut self, value: u64) -> Self::Tree;
    /// The literal with this source text, or `None` when it is not one.
    fn source(&mut self, text: &str) -> Option<Self::Tree>;
}

/// Builds the compiler's tokens: copies from the span table, new tokens at
/// the call site. Most new identifiers of an output are repeats, kept in a
/// small cache (see `IDENT_SLOTS`).
pub(super) struct Host<'a> {
    pub(super) table: &'a [Input],
    pub(super) call_site: Span,
    /// Each slot: an identifier's text (checked to be UTF-8 when it was
    /// stored), its rawness and the `Ident` made for it.
    pub(super) idents: [Option<(&'a [u8], bool, Ident)>; IDENT_SLOTS],
}

impl<'a> Build<'a> for Host<'a> {
    type Tree = TokenTree;
    /// A group's span: `None` for the call site, the span `Group::new`
    /// gives every group, which so needs no `set_span`.
    type Span = Option<Span>;

    #[inline(always)]
    fn call_site(&self) -> Option<Span> {
        None
    }

    #[inline(always)]
    fn punct(&mut self, c: char, spacing: Spacing) -> TokenTree {
        TokenTree::Punct(Punct::new(c, spacing))
    }

    #[inline(always)]
    fn copy(&mut self, id: u32) -> Option<TokenTree> {
        // A comparison and an index, not `get`: unoptimized, `get` is a
        // call.
        let id = id as usize;
        if id >= self.table.len() {
            return None;
        }
        match &self.table[id] {
            Input::Ident(ident) => Some(TokenTree::Ident(ident.clone())),
            Input::Punct(punct) => Some(TokenTree::Punct(punct.clone())),
            Input::Literal(literal) => Some(TokenTree::Literal(literal.clone())),
            Input::Group(_) => None,
        }
    }

    #[inline(always)]
    fn input_group(&mut self, id: u32) -> Option<Option<Span>> {
        let id = id as usize;
        if id >= self.table.len() {
            return None;
        }
        match &self.table[id] {
            Input::Group(span) => Some(Some(*span)),
            _ => None,
        }
    }

    #[inline(always)]
    fn ident(&mut self, text: &'a [u8], raw: bool, at: usize) -> Result<TokenTree, String> {
        let slot = &mut self.idents[ident_slot(text, raw)];
        let ident = match slot {
            // A repeat is the text of an earlier record, which was checked.
            // The slices are compared as `[u8]`: unoptimized, comparing the
            // references or a `str`'s bytes adds a call per identifier.
            Some((cached, cached_raw, ident)) if *cached_raw == raw && **cached == *text => {
                ident.clone()
            }
            _ => {
                let text = utf8_at(text, at)?;
                let ident = new_ident(text, raw, self.call_site)?;
                *slot = Some((text.as_bytes(), raw, ident.clone()));
                ident
            }
        };
        Ok(TokenTree::Ident(ident))
    }

    #[inline(always)]
    fn group(
        &mut self,
        delimiter: Delimiter,
        span: Option<Span>,
        trees: Vec<TokenTree>,
    ) -> TokenTree {
        let mut group = Group::new(delimiter, trees.into_iter().collect());
        if let Some(span) = span {
            group.set_span(span);
        }
        TokenTree::Group(group)
    }

    #[inline(always)]
    fn string(&mut self, value: &str) -> TokenTree {
        TokenTree::Literal(Literal::string(value))
    }

    #[inline(always)]
    fn usize(&mut self, value: usize) -> TokenTree {
        TokenTree::Literal(Literal::usize_suffixed(value))
    }

    #[inline(always)]
    fn integer(&mut self, value: u64) -> TokenTree {
        TokenTree::Literal(Literal::u64_unsuffixed(value))
    }

    #[inline(always)]
    fn source(&mut self, text: &str) -> Option<TokenTree> {
        let mut literal = text.parse::<Literal>().ok()?;
        literal.set_span(self.call_site);
        Some(TokenTree::Literal(literal))
    }
}

/// A group being filled: its delimiter and span, and the trees of the
/// enclosing level, set aside until it closes.
struct Frame<T, S> {
    delimiter: Delimiter,
    span: S,
    outer: Vec<T>,
}

/// Builds the output trees from answer records. Each group's trees are
/// handed over once, when it closes. Records are matched as byte-slice
/// patterns, which check the bytes left and read them without further
/// calls, and each arm pushes its own tree: this code runs unoptimized in a
/// debug build, where a tree handed back in a tuple with the rest of the
/// answer is copied twice more on its way to the vector.
pub(super) fn decode<'t, B: Build<'t>>(
    answer: &'t [u8],
    build: &mut B,
) -> Result<Vec<B::Tree>, String> {
    let mut stack: Vec<Frame<B::Tree, B::Span>> = Vec::with_capacity(16);
    let mut trees: Vec<B::Tree> = Vec::with_capacity(16);
    let mut rest = answer;
    loop {
        // Fixed-size records bind the records after them in the pattern,
        // which costs no call; text records cut their text off. The
        // record's offset is computed only where it is needed. The end of
        // the answer is an arm too: one test of the length per record.
        match *rest {
            [] => break,
            [tag @ (ALONE | JOINT), c, ref tail @ ..] => {
                if !is_punct_byte(c) {
                    let at = offset(answer, rest);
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
                // A cast, not `char::from`: unoptimized, that is a call.
                trees.push(build.punct(c as char, spacing));
                rest = tail;
            }
            [COPY, a, b, c, d, ref tail @ ..] => {
                let id = le32(a, b, c, d);
                match build.copy(id) {
                    Some(tree) => trees.push(tree),
                    None => {
                        let at = offset(answer, rest);
                        return Err(format!("span id {id} at byte {at} is not an input leaf"));
                    }
                }
                rest = tail;
            }
            [tag @ (IDENT | RAW), a, b, c, d, ref tail @ ..] => {
                let len = le32(a, b, c, d) as usize;
                // A comparison and an index, not `get`: unoptimized, `get`
                // is a call per identifier.
                if len > tail.len() {
                    return Err(truncated(offset(answer, rest)));
                }
                // A match, not `?`: unoptimized, `?` is a call per token.
                match build.ident(&tail[..len], tag == RAW, offset(answer, rest)) {
                    Ok(tree) => trees.push(tree),
                    Err(error) => return Err(error),
                }
                rest = &tail[len..];
            }
            [OPEN, delimiter, a, b, c, d, ref tail @ ..] => {
                let delimiter = match delimiter {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Bracket,
                    2 => Delimiter::Brace,
                    3 => Delimiter::None,
                    d => {
                        let at = offset(answer, rest);
                        return Err(format!("invalid delimiter {d} at byte {at}"));
                    }
                };
                let id = le32(a, b, c, d);
                let span = if id == CALL_SITE {
                    build.call_site()
                } else {
                    match build.input_group(id) {
                        Some(span) => span,
                        None => {
                            let at = offset(answer, rest);
                            return Err(format!("span id {id} at byte {at} is not an input group"));
                        }
                    }
                };
                // Moves, not `mem::replace`: unoptimized, that is a call.
                let outer = trees;
                trees = Vec::with_capacity(8);
                stack.push(Frame {
                    delimiter,
                    span,
                    outer,
                });
                rest = tail;
            }
            [CLOSE, ref tail @ ..] => {
                let Some(frame) = stack.pop() else {
                    let at = offset(answer, rest);
                    return Err(format!("CLOSE without an open group at byte {at}"));
                };
                let inner = trees;
                trees = frame.outer;
                trees.push(build.group(frame.delimiter, frame.span, inner));
                rest = tail;
            }
            [STRING, a, b, c, d, ..] => {
                let (text, used) = text_at(rest, [a, b, c, d], offset(answer, rest))?;
                trees.push(build.string(text));
                rest = &rest[used..];
            }
            [USIZE, b0, b1, b2, b3, b4, b5, b6, b7, ref tail @ ..] => {
                let value = u64::from_le_bytes([b0, b1, b2, b3, b4, b5, b6, b7]);
                let Ok(value) = usize::try_from(value) else {
                    let at = offset(answer, rest);
                    return Err(format!("usize literal out of range at byte {at}"));
                };
                trees.push(build.usize(value));
                rest = tail;
            }
            [INTEGER, b0, b1, b2, b3, b4, b5, b6, b7, ref tail @ ..] => {
                let value = u64::from_le_bytes([b0, b1, b2, b3, b4, b5, b6, b7]);
                trees.push(build.integer(value));
                rest = tail;
            }
            [SOURCE, a, b, c, d, ..] => {
                let at = offset(answer, rest);
                let (text, used) = text_at(rest, [a, b, c, d], at)?;
                let invalid = || format!("invalid literal {text:?} at byte {at}");
                if !is_whole_literal(text) {
                    return Err(invalid());
                }
                trees.push(build.source(text).ok_or_else(invalid)?);
                rest = &rest[used..];
            }
            [OPEN | IDENT | RAW | ALONE | JOINT | COPY | STRING | USIZE | INTEGER | SOURCE, ..] => {
                return Err(truncated(offset(answer, rest)))
            }
            [tag, ..] => {
                let at = offset(answer, rest);
                return Err(format!("unknown tag {tag:#04x} at byte {at}"));
            }
        }
    }
    if !stack.is_empty() {
        return Err(format!("{} unclosed groups", stack.len()));
    }
    Ok(trees)
}

/// Slots of the decoder's cache of new identifiers: most new identifiers of
/// an output are repeats (`Self`, `std`, `fmt`, `Result`), and cloning an
/// `Ident` costs less than `Ident::new`, which checks and interns its text.
pub(super) const IDENT_SLOTS: usize = 64;
// `ident_slot` masks with it.
const _: () = assert!(IDENT_SLOTS.is_power_of_two());

/// The cache slot of an identifier: from its length, its first and last
/// bytes and its rawness, without a pass over its text.
#[inline(always)]
fn ident_slot(text: &[u8], raw: bool) -> usize {
    let (first, last) = match text {
        [first, .., last] => (usize::from(*first), usize::from(*last)),
        [only] => (usize::from(*only), 0),
        [] => (0, 0),
    };
    // A mask, not `%`, and wrapping arithmetic: the same slot, without a
    // division or overflow checks unoptimized.
    let hash = text
        .len()
        .wrapping_mul(7)
        .wrapping_add(first.wrapping_mul(3));
    hash.wrapping_add(last).wrapping_add(usize::from(raw)) & (IDENT_SLOTS - 1)
}

/// The text of a record whose u32 length (`len`) follows its tag, and the
/// record's whole length.
#[inline(always)]
fn text_at(record: &[u8], len: [u8; 4], at: usize) -> Result<(&str, usize), String> {
    let (bytes, end) = bytes_at(record, len, at)?;
    Ok((utf8_at(bytes, at)?, end))
}

/// The text bytes of a record at byte `at`, as `text_at` finds them.
#[inline(always)]
fn bytes_at(record: &[u8], len: [u8; 4], at: usize) -> Result<(&[u8], usize), String> {
    let end = 5 + u32::from_le_bytes(len) as usize;
    match record.get(5..end) {
        Some(bytes) => Ok((bytes, end)),
        None => Err(truncated(at)),
    }
}

/// The little-endian u32 of four bytes: shifts of casts, where
/// `u32::from_le_bytes` is a call unoptimized.
#[inline(always)]
fn le32(a: u8, b: u8, c: u8, d: u8) -> u32 {
    a as u32 | (b as u32) << 8 | (c as u32) << 16 | (d as u32) << 24
}

/// The byte offset in `answer` of the record that `rest` begins with.
#[inline(always)]
fn offset(answer: &[u8], rest: &[u8]) -> usize {
    answer.len() - rest.len()
}

/// The message of a record cut short at byte `at`.
#[cold]
fn truncated(at: usize) -> String {
    format!("truncated record at byte {at}")
}

/// The text of the record at byte `at`, checked to be UTF-8.
#[inline(always)]
fn utf8_at(bytes: &[u8], at: usize) -> Result<&str, String> {
    match std::str::from_utf8(bytes) {
        Ok(text) => Ok(text),
        Err(_) => Err(format!("text at byte {} is not UTF-8", at + 5)),
    }
}

#[cfg(test)]
mod tests {
    use super::super::abi::LITERAL;
    use super::super::checks::check_ident;
    use super::*;

    /// Renders what `decode` builds as text, over an input of three tokens:
    /// span ids 0 and 2 are leaves, 1 is a group.
    struct Render;

    impl<'t> Build<'t> for Render {
        type Tree = String;
        type Span = &'static str;

        fn call_site(&self) -> &'static str {
            ""
        }
        fn punct(&mut self, c: char, spacing: Spacing) -> String {
            match spacing {
                Spacing::Joint => format!("{c}j"),
                Spacing::Alone => c.to_string(),
            }
        }
        fn copy(&mut self, id: u32) -> Option<String> {
            matches!(id, 0 | 2).then(|| format!("copy{id}"))
        }
        fn input_group(&mut self, id: u32) -> Option<&'static str> {
            (id == 1).then_some("@1")
        }
        fn ident(&mut self, text: &'t [u8], raw: bool, at: usize) -> Result<String, String> {
            let text = utf8_at(text, at)?;
            check_ident(text, raw)?;
            Ok(if raw {
                format!("r#{text}")
            } else {
                text.into()
            })
        }
        fn group(
            &mut self,
            delimiter: Delimiter,
            span: &'static str,
            trees: Vec<String>,
        ) -> String {
            let (open, close) = match delimiter {
                Delimiter::Parenthesis => ("(", ")"),
                Delimiter::Bracket => ("[", "]"),
                Delimiter::Brace => ("{", "}"),
                Delimiter::None => ("«", "»"),
            };
            format!("{open}{span} {} {close}", trees.join(" "))
        }
        fn string(&mut self, value: &str) -> String {
            format!("{value:?}")
        }
        fn usize(&mut self, value: usize) -> String {
            format!("{value}usize")
        }
        fn integer(&mut self, value: u64) -> String {
            value.to_string()
        }
        fn source(&mut self, text: &str) -> Option<String> {
            Some(text.into())
        }
    }

    /// An answer, record by record.
    #[derive(Default)]
    struct Answer(Vec<u8>);

    impl Answer {
        fn bytes(mut self, bytes: &[u8]) -> Self {
            self.0.extend_from_slice(bytes);
            self
        }
        fn text(self, tag: u8, text: &[u8]) -> Self {
            let len = u32::try_from(text.len()).unwrap().to_le_bytes();
            self.bytes(&[tag]).bytes(&len).bytes(text)
        }
        fn open(self, delimiter: u8, id: u32) -> Self {
            self.bytes(&[OPEN, delimiter]).bytes(&id.to_le_bytes())
        }
    }

    fn render(answer: &Answer) -> Result<String, String> {
        decode(&answer.0, &mut Render).map(|trees| trees.join(" "))
    }

    #[test]
    fn decodes_every_record() {
        let answer = Answer::default()
            .text(IDENT, b"impl")
            .text(RAW, b"type")
            .bytes(&[JOINT, b':', ALONE, b':', COPY, 2, 0, 0, 0])
            .open(1, 1)
            .text(STRING, b"a\"b")
            .bytes(&[
                USIZE, 3, 0, 0, 0, 0, 0, 0, 0, INTEGER, 7, 0, 0, 0, 0, 0, 0, 0,
            ])
            .open(3, CALL_SITE)
            .text(SOURCE, b"1u8")
            .bytes(&[CLOSE, CLOSE]);
        assert_eq!(
            render(&answer).as_deref(),
            Ok(r#"impl r#type :j : copy2 [@1 "a\"b" 3usize 7 « 1u8 » ]"#)
        );
    }

    #[test]
    fn rejects_malformed_answers() {
        let cases: &[(Answer, &str)] = &[
            (
                Answer::default().bytes(&[0x0D]),
                "unknown tag 0x0d at byte 0",
            ),
            (
                Answer::default().bytes(&[LITERAL, 0, 0, 0, 0]),
                "unknown tag 0x07 at byte 0",
            ),
            (
                Answer::default().bytes(&[ALONE]),
                "truncated record at byte 0",
            ),
            (
                Answer::default().bytes(&[ALONE, b',', COPY, 0]),
                "truncated record at byte 2",
            ),
            (
                Answer::default().bytes(&[OPEN, 0, 0xFF]),
                "truncated record at byte 0",
            ),
            (
                Answer::default().bytes(&[USIZE, 1, 2, 3]),
                "truncated record at byte 0",
            ),
            (
                Answer::default().bytes(&[IDENT, 5, 0, 0, 0, b'a']),
                "truncated record at byte 0",
            ),
            (
                Answer::default().bytes(&[STRING, 1, 0]),
                "truncated record at byte 0",
            ),
            (
                Answer::default().bytes(&[ALONE, b'a']),
                "invalid punctuation 'a' at byte 0",
            ),
            (
                Answer::default().bytes(&[JOINT, 0]),
                "invalid punctuation '\\0' at byte 0",
            ),
            (
                Answer::default().open(4, CALL_SITE).bytes(&[CLOSE]),
                "invalid delimiter 4 at byte 0",
            ),
            (
                Answer::default().bytes(&[CLOSE]),
                "CLOSE without an open group at byte 0",
            ),
            (
                Answer::default().open(0, CALL_SITE).bytes(&[CLOSE, CLOSE]),
                "CLOSE without an open group at byte 7",
            ),
            (
                Answer::default().open(0, CALL_SITE).open(2, CALL_SITE),
                "2 unclosed groups",
            ),
            (
                Answer::default().bytes(&[COPY, 1, 0, 0, 0]),
                "span id 1 at byte 0 is not an input leaf",
            ),
            (
                Answer::default().bytes(&[COPY, 9, 0, 0, 0]),
                "span id 9 at byte 0 is not an input leaf",
            ),
            (
                Answer::default().open(0, 0).bytes(&[CLOSE]),
                "span id 0 at byte 0 is not an input group",
            ),
            (
                Answer::default().text(IDENT, b"\xFF"),
                "text at byte 5 is not UTF-8",
            ),
            (
                Answer::default().text(STRING, b"\xC3"),
                "text at byte 5 is not UTF-8",
            ),
            (
                Answer::default().text(IDENT, b""),
                "invalid identifier \"\"",
            ),
            (
                Answer::default().text(IDENT, b"a b"),
                "invalid identifier \"a b\"",
            ),
            (
                Answer::default().text(IDENT, b"1x"),
                "invalid identifier \"1x\"",
            ),
            (
                Answer::default().text(IDENT, "é x".as_bytes()),
                "invalid identifier \"é x\"",
            ),
            (
                Answer::default().text(RAW, b"self"),
                "`self` cannot be a raw identifier",
            ),
            (
                Answer::default().text(SOURCE, b""),
                "invalid literal \"\" at byte 0",
            ),
            (
                Answer::default().text(SOURCE, b"\"abc"),
                r#"invalid literal "\"abc" at byte 0"#,
            ),
            (
                Answer::default().text(SOURCE, b"1 + 2"),
                "invalid literal \"1 + 2\" at byte 0",
            ),
            (
                Answer::default().text(SOURCE, b"'a"),
                "invalid literal \"'a\" at byte 0",
            ),
            (
                Answer::default().text(SOURCE, b"r#\"x\""),
                r##"invalid literal "r#\"x\"" at byte 0"##,
            ),
        ];
        for (answer, error) in cases {
            assert_eq!(render(answer), Err(error.to_string()), "{:?}", answer.0);
        }
    }
}
