//! The item's tokens to the input records of `core/src/wire.h`, and the
//! span table that the answer's records refer to.

use super::abi::{ALONE, CALL_SITE, CLOSE, IDENT, JOINT, LITERAL, OPEN, RAW};
use proc_macro::{
    token_stream, Delimiter, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};
use std::fmt::Write as _;

/// An input token as the answer may refer to it by span id. The leaves
/// are kept by kind rather than as `TokenTree`s: none of the three has drop
/// glue, so neither has the table, and dropping it frees its buffer without
/// a call per token.
pub(super) enum Input {
    /// Leaves, rebuilt for a COPY record by cloning them.
    Ident(Ident),
    Punct(Punct),
    Literal(Literal),
    /// A group; an OPEN record with its id gets its span.
    Group(Span),
}

fn delimiter_byte(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Bracket => 1,
        Delimiter::Brace => 2,
        Delimiter::None => 3,
    }
}

/// The input records as they are written: a zeroed buffer longer than what
/// is written (`len` bytes), filled by index. Unoptimized, every `Vec`
/// method is a call with its debug checks (an `extend_from_slice` costs
/// hundreds of instructions), while indexing a slice is a bounds check and a
/// store; the buffer is a boxed slice, whose indexing is built in too.
pub(super) struct Records {
    buf: Box<[u8]>,
    len: usize,
}

/// The most bytes a record takes besides its text: a text record's tag,
/// span id and length.
const RECORD_HEAD: usize = 9;

impl Records {
    /// Makes room for `more` bytes after `len`: the buffer doubles, or
    /// more, when they would not fit.
    #[inline(always)]
    fn room(&mut self, more: usize) {
        if self.buf.len() - self.len < more {
            self.grow(more);
        }
    }

    #[cold]
    fn grow(&mut self, more: usize) {
        let size = (self.buf.len() * 2).max(self.len + more);
        let mut bigger = vec![0u8; size].into_boxed_slice();
        bigger[..self.len].copy_from_slice(&self.buf[..self.len]);
        self.buf = bigger;
    }

    /// A record's tag and span id.
    #[inline(always)]
    fn head(&mut self, tag: u8, id: u32) {
        let at = self.len;
        let buf = &mut self.buf;
        buf[at] = tag;
        buf[at + 1] = id as u8;
        buf[at + 2] = (id >> 8) as u8;
        buf[at + 3] = (id >> 16) as u8;
        buf[at + 4] = (id >> 24) as u8;
        self.len = at + 5;
    }

    #[inline(always)]
    fn byte(&mut self, byte: u8) {
        self.buf[self.len] = byte;
        self.len += 1;
    }

    /// A text record: tag, span id, u32 length and the token's text,
    /// formatted in place; false when the text is too long for a record.
    fn text(&mut self, tag: u8, id: u32, token: &dyn std::fmt::Display) -> bool {
        self.room(RECORD_HEAD);
        self.head(tag, id);
        let at = self.len;
        self.len += 4;
        // Writing into the buffer cannot fail.
        let _ = write!(self, "{token}");
        let len = self.len - at - 4;
        if len > u32::MAX as usize {
            return false;
        }
        let buf = &mut self.buf;
        buf[at] = len as u8;
        buf[at + 1] = (len >> 8) as u8;
        buf[at + 2] = (len >> 16) as u8;
        buf[at + 3] = (len >> 24) as u8;
        true
    }

    pub(super) fn bytes(&self) -> &[u8] {
        &self.buf[..self.len]
    }
}

/// The buffer as a `fmt::Write`, which cannot fail: the text is copied in
/// one `copy_from_slice`: unoptimized, a loop of indexed stores costs
/// about 40 instructions a byte, twice the call for a typical identifier.
impl std::fmt::Write for Records {
    fn write_str(&mut self, text: &str) -> std::fmt::Result {
        let text = text.as_bytes();
        let n = text.len();
        self.room(n + RECORD_HEAD);
        let at = self.len;
        self.buf[at..at + n].copy_from_slice(text);
        self.len = at + n;
        Ok(())
    }
}

/// Writes the input records and builds the span table, in one walk.
pub(super) fn encode(input: TokenStream) -> Result<(Records, Vec<Input>), String> {
    // Sized for a typical item, so that few of them grow their buffers.
    let mut records = Records {
        buf: vec![0u8; 2048].into_boxed_slice(),
        len: 0,
    };
    let mut table = Vec::with_capacity(256);
    let mut stack: Vec<token_stream::IntoIter> = Vec::with_capacity(16);
    stack.push(input.into_iter());
    // The span id of the next tree: its index in the table.
    let mut id: u32 = 0;
    while let Some(top) = stack.last_mut() {
        let Some(tree) = top.next() else {
            stack.pop();
            if !stack.is_empty() {
                records.room(1);
                records.byte(CLOSE);
            }
            continue;
        };
        if id == CALL_SITE {
            return Err("the item has too many tokens".into());
        }
        match tree {
            TokenTree::Group(group) => {
                records.room(6);
                let at = records.len;
                let buf = &mut records.buf;
                buf[at] = OPEN;
                buf[at + 1] = delimiter_byte(group.delimiter());
                buf[at + 2] = id as u8;
                buf[at + 3] = (id >> 8) as u8;
                buf[at + 4] = (id >> 16) as u8;
                buf[at + 5] = (id >> 24) as u8;
                records.len = at + 6;
                table.push(Input::Group(group.span()));
                stack.push(group.stream().into_iter());
            }
            TokenTree::Punct(punct) => {
                let c = punct.as_char();
                if c as u32 > 0x7F {
                    return Err(format!("internal error: unexpected punctuation {punct}"));
                }
                let tag = match punct.spacing() {
                    Spacing::Joint => JOINT,
                    Spacing::Alone => ALONE,
                };
                records.room(6);
                records.head(tag, id);
                records.byte(c as u8);
                table.push(Input::Punct(punct));
            }
            TokenTree::Ident(ident) => {
                let record = records.len;
                // A test, not `?`: unoptimized, `?` is a call per token.
                if !records.text(IDENT, id, &ident) {
                    return Err(TOO_LONG.into());
                }
                // A raw identifier prints with `r#`; the record holds the
                // name alone.
                let text = record + RECORD_HEAD;
                let buf = &mut records.buf;
                if records.len - text >= 2 && buf[text] == b'r' && buf[text + 1] == b'#' {
                    buf[record] = RAW;
                    let mut i = text;
                    while i + 2 < records.len {
                        buf[i] = buf[i + 2];
                        i += 1;
                    }
                    records.len -= 2;
                    let len = records.len - text;
                    buf[record + 5] = len as u8;
                    buf[record + 6] = (len >> 8) as u8;
                    buf[record + 7] = (len >> 16) as u8;
                    buf[record + 8] = (len >> 24) as u8;
                }
                table.push(Input::Ident(ident));
            }
            TokenTree::Literal(literal) => {
                if !records.text(LITERAL, id, &literal) {
                    return Err(TOO_LONG.into());
                }
                table.push(Input::Literal(literal));
            }
        }
        id += 1;
    }
    Ok((records, table))
}

/// The message for a token whose text does not fit a record.
const TOO_LONG: &str = "token text too long";

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn records_grow_and_keep_what_was_written() {
        let mut records = Records {
            buf: vec![0u8; 8].into_boxed_slice(),
            len: 0,
        };
        let long = "x".repeat(300);
        assert!(records.text(IDENT, 0x0403_0201, &"ab"));
        records.room(6);
        records.head(ALONE, 7);
        records.byte(b',');
        assert!(records.text(LITERAL, 9, &long));
        let mut expected = vec![IDENT, 1, 2, 3, 4, 2, 0, 0, 0, b'a', b'b'];
        expected.extend_from_slice(&[ALONE, 7, 0, 0, 0, b',']);
        expected.extend_from_slice(&[LITERAL, 9, 0, 0, 0, 44, 1, 0, 0]);
        expected.extend_from_slice(long.as_bytes());
        assert_eq!(records.bytes(), &expected[..]);
    }
}
