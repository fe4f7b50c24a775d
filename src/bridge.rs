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
use std::fmt::Write as _;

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

// Record tags, as `core/src/wire.h` has them (checked by a test).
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

/// The message of an allocation failure: the core's own text for it
/// (`core/src/abi.cpp`, checked by a test), for when the core could not even
/// allocate that.
const OUT_OF_MEMORY: &str = "quorvel core: out of memory";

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
        Err(message) => {
            let mut trees = compile_error_trees(&message);
            for tree in item {
                trees.push(tree);
            }
            trees.into_iter().collect()
        }
    }
}

fn expand(input: TokenStream, f: GeneratorFn) -> Result<TokenStream, String> {
    let (records, table) = encode(input)?;
    let answer = Answer::call(f, records.bytes());
    match answer.status {
        QUORVEL_OK => {
            let mut host = Host {
                table: &table,
                call_site: Span::call_site(),
                idents: [const { None }; IDENT_SLOTS],
            };
            match decode(answer.bytes(), &mut host) {
                Ok(trees) => Ok(trees.into_iter().collect()),
                Err(e) => Err(format!(
                    "internal error: malformed answer from the quorvel core: {e}"
                )),
            }
        }
        QUORVEL_FAILURE => Err(String::from_utf8_lossy(answer.bytes()).into_owned()),
        QUORVEL_NO_MEMORY => Err(OUT_OF_MEMORY.into()),
        status => Err(format!(
            "internal error: unknown status {status} from the quorvel core"
        )),
    }
}

/// `::core::compile_error!("message");` at the call site.
fn compile_error(message: &str) -> TokenStream {
    compile_error_trees(message).into_iter().collect()
}

/// The trees of `compile_error`, in the one `Vec` kind the decoder uses too.
fn compile_error_trees(message: &str) -> Vec<TokenTree> {
    let joint = |c| TokenTree::Punct(Punct::new(c, Spacing::Joint));
    let alone = |c| TokenTree::Punct(Punct::new(c, Spacing::Alone));
    let ident = |name| TokenTree::Ident(Ident::new(name, Span::call_site()));
    let message = TokenTree::Literal(Literal::string(message));
    vec![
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

/// The input records as they are written: a zeroed buffer longer than what
/// is written (`len` bytes), filled by index. Unoptimized, every `Vec`
/// method is a call with its debug checks (an `extend_from_slice` costs
/// hundreds of instructions), while indexing a slice is a bounds check and a
/// store; the buffer is a boxed slice, whose indexing is built in too.
struct Records {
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

    fn bytes(&self) -> &[u8] {
        &self.buf[..self.len]
    }
}

/// The buffer as a `fmt::Write`, which cannot fail: the text is copied byte
/// by byte, each an indexed store.
impl std::fmt::Write for Records {
    fn write_str(&mut self, text: &str) -> std::fmt::Result {
        let text = text.as_bytes();
        let n = text.len();
        self.room(n + RECORD_HEAD);
        let at = self.len;
        let buf = &mut self.buf;
        let mut i = 0;
        while i < n {
            buf[at + i] = text[i];
            i += 1;
        }
        self.len = at + n;
        Ok(())
    }
}

/// Writes the input records and builds the span table, in one walk.
fn encode(input: TokenStream) -> Result<(Records, Vec<Input>), String> {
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
            TokenTree::Punct(ref punct) => {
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
                table.push(Input::Leaf(tree));
            }
            TokenTree::Ident(ref ident) => {
                let record = records.len;
                // A test, not `?`: unoptimized, `?` is a call per token.
                if !records.text(IDENT, id, ident) {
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
                table.push(Input::Leaf(tree));
            }
            TokenTree::Literal(ref literal) => {
                if !records.text(LITERAL, id, literal) {
                    return Err(TOO_LONG.into());
                }
                table.push(Input::Leaf(tree));
            }
        }
        id += 1;
    }
    Ok((records, table))
}

/// The message for a token whose text does not fit a record.
const TOO_LONG: &str = "token text too long";

/// What `decode` builds from the records of an answer: the compiler's
/// tokens in the adapter ([`Host`]), a plain rendering in the tests, which
/// feed `decode` malformed answers without a compiler.
/// `'t` is the lifetime of the answer's texts.
trait Build<'t> {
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
struct Host<'a> {
    table: &'a [Input],
    call_site: Span,
    idents: [Option<(&'a str, bool, Ident)>; IDENT_SLOTS],
}

impl<'a> Build<'a> for Host<'a> {
    type Tree = TokenTree;
    type Span = Span;

    #[inline(always)]
    fn call_site(&self) -> Span {
        self.call_site
    }

    #[inline(always)]
    fn punct(&mut self, c: char, spacing: Spacing) -> TokenTree {
        TokenTree::Punct(Punct::new(c, spacing))
    }

    #[inline(always)]
    fn copy(&mut self, id: u32) -> Option<TokenTree> {
        match self.table.get(id as usize) {
            Some(Input::Leaf(tree)) => Some(tree.clone()),
            _ => None,
        }
    }

    #[inline(always)]
    fn input_group(&mut self, id: u32) -> Option<Span> {
        match self.table.get(id as usize) {
            Some(Input::Group(span)) => Some(*span),
            _ => None,
        }
    }

    #[inline(always)]
    fn ident(&mut self, text: &'a [u8], raw: bool, at: usize) -> Result<TokenTree, String> {
        let slot = &mut self.idents[ident_slot(text, raw)];
        let ident = match slot {
            // A repeat is the text of an earlier record, which was checked.
            Some((cached, cached_raw, ident))
                if *cached_raw == raw && cached.as_bytes() == text =>
            {
                ident.clone()
            }
            _ => {
                let text = utf8_at(text, at)?;
                let ident = new_ident(text, raw, self.call_site)?;
                *slot = Some((text, raw, ident.clone()));
                ident
            }
        };
        Ok(TokenTree::Ident(ident))
    }

    #[inline(always)]
    fn group(&mut self, delimiter: Delimiter, span: Span, trees: Vec<TokenTree>) -> TokenTree {
        let mut group = Group::new(delimiter, trees.into_iter().collect());
        group.set_span(span);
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
/// calls: this code runs unoptimized in a debug build.
fn decode<'t, B: Build<'t>>(answer: &'t [u8], build: &mut B) -> Result<Vec<B::Tree>, String> {
    let mut stack: Vec<Frame<B::Tree, B::Span>> = Vec::with_capacity(16);
    let mut trees: Vec<B::Tree> = Vec::with_capacity(16);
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
                (build.punct(char::from(c), spacing), tail)
            }
            [COPY, a, b, c, d, ref tail @ ..] => {
                let id = u32::from_le_bytes([a, b, c, d]);
                match build.copy(id) {
                    Some(tree) => (tree, tail),
                    None => return Err(format!("span id {id} at byte {at} is not an input leaf")),
                }
            }
            [IDENT | RAW, a, b, c, d, ..] => {
                let (text, used) = bytes_at(rest, [a, b, c, d], at)?;
                // A match, not `?`: unoptimized, `?` is a call per token.
                match build.ident(text, tag == RAW, at) {
                    Ok(tree) => (tree, &rest[used..]),
                    Err(error) => return Err(error),
                }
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
                    build.call_site()
                } else {
                    match build.input_group(id) {
                        Some(span) => span,
                        None => {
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
                (build.group(frame.delimiter, frame.span, inner), tail)
            }
            [STRING, a, b, c, d, ..] => {
                let (text, used) = text_at(rest, [a, b, c, d], at)?;
                (build.string(text), &rest[used..])
            }
            [USIZE, b0, b1, b2, b3, b4, b5, b6, b7, ref tail @ ..] => {
                let value = u64::from_le_bytes([b0, b1, b2, b3, b4, b5, b6, b7]);
                let Ok(value) = usize::try_from(value) else {
                    return Err(format!("usize literal out of range at byte {at}"));
                };
                (build.usize(value), tail)
            }
            [INTEGER, b0, b1, b2, b3, b4, b5, b6, b7, ref tail @ ..] => {
                let value = u64::from_le_bytes([b0, b1, b2, b3, b4, b5, b6, b7]);
                (build.integer(value), tail)
            }
            [SOURCE, a, b, c, d, ..] => {
                let (text, used) = text_at(rest, [a, b, c, d], at)?;
                let invalid = || format!("invalid literal {text:?} at byte {at}");
                if !is_whole_literal(text) {
                    return Err(invalid());
                }
                (build.source(text).ok_or_else(invalid)?, &rest[used..])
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
    Ok(trees)
}

/// Slots of the decoder's cache of new identifiers: most new identifiers of
/// an output are repeats (`Self`, `std`, `fmt`, `Result`), and cloning an
/// `Ident` costs less than `Ident::new`, which checks and interns its text.
const IDENT_SLOTS: usize = 64;

/// The cache slot of an identifier: from its length, its first and last
/// bytes and its rawness, without a pass over its text.
#[inline(always)]
fn ident_slot(text: &[u8], raw: bool) -> usize {
    let (first, last) = match text {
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
    let (bytes, end) = bytes_at(record, len, at)?;
    Ok((utf8_at(bytes, at)?, end))
}

/// The text bytes of a record at byte `at`, as `text_at` finds them.
#[inline(always)]
fn bytes_at(record: &[u8], len: [u8; 4], at: usize) -> Result<(&[u8], usize), String> {
    let end = 5 + u32::from_le_bytes(len) as usize;
    match record.get(5..end) {
        Some(bytes) => Ok((bytes, end)),
        None => Err(format!("truncated record at byte {at}")),
    }
}

/// The text of the record at byte `at`, checked to be UTF-8.
#[inline(always)]
fn utf8_at(bytes: &[u8], at: usize) -> Result<&str, String> {
    match std::str::from_utf8(bytes) {
        Ok(text) => Ok(text),
        Err(_) => Err(format!("text at byte {} is not UTF-8", at + 5)),
    }
}

/// Whether `c` is a punctuation character the compiler accepts (the core's
/// `kPunctChars`, checked by a test):
/// `! # $ % & ' * + , - . / : ; < = > ? @ ^ | ~`. A table lookup: the
/// pattern's chain of comparisons costs tens of instructions unoptimized.
#[inline(always)]
fn is_punct_byte(c: u8) -> bool {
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
fn is_whole_literal(text: &str) -> bool {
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
fn new_ident(text: &str, raw: bool, span: Span) -> Result<Ident, String> {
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
fn check_ident(text: &str, raw: bool) -> Result<bool, String> {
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

    /// The core's punctuation set: `kPunctChars` in `core/src/tokens.h`.
    fn core_punctuation() -> &'static [u8] {
        let header = include_str!("../core/src/tokens.h");
        let (_, rest) = header
            .split_once("kPunctChars = \"")
            .expect("tokens.h defines kPunctChars");
        &rest.as_bytes()[..rest.find("\";").expect("a closed string")]
    }

    /// The value `name` has in `text`: `name = value` or `#define name value`,
    /// the value a decimal or `0x` hexadecimal number.
    fn core_constant(text: &str, name: &str) -> u64 {
        let at = text
            .find(&format!("{name} = "))
            .map(|at| at + name.len() + 3)
            .or_else(|| {
                let define = format!("#define {name} ");
                text.find(&define).map(|at| at + define.len())
            })
            .unwrap_or_else(|| panic!("{name} is not defined"));
        let value = &text[at..];
        let value = &value[..value.find(|c: char| !c.is_ascii_alphanumeric()).unwrap()];
        let value = value.trim_end_matches('u');
        match value.strip_prefix("0x") {
            Some(hex) => u64::from_str_radix(hex, 16).unwrap(),
            None => value.parse().unwrap(),
        }
    }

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

    #[test]
    fn wire_constants_are_the_cores() {
        let wire = include_str!("../core/src/wire.h");
        let tags = [
            ("kOpen", OPEN),
            ("kClose", CLOSE),
            ("kIdent", IDENT),
            ("kRaw", RAW),
            ("kAlone", ALONE),
            ("kJoint", JOINT),
            ("kLiteral", LITERAL),
            ("kCopy", COPY),
            ("kString", STRING),
            ("kUsize", USIZE),
            ("kInteger", INTEGER),
            ("kSource", SOURCE),
        ];
        for (name, tag) in tags {
            assert_eq!(core_constant(wire, name), u64::from(tag), "{name}");
        }
        let tokens = include_str!("../core/src/tokens.h");
        assert_eq!(core_constant(tokens, "kCallSite"), u64::from(CALL_SITE));
        let abi = include_str!("../core/include/quorvel/abi.h");
        for (name, status) in [
            ("QUORVEL_OK", QUORVEL_OK),
            ("QUORVEL_FAILURE", QUORVEL_FAILURE),
            ("QUORVEL_NO_MEMORY", QUORVEL_NO_MEMORY),
        ] {
            assert_eq!(core_constant(abi, name), status as u64, "{name}");
        }
    }

    #[test]
    fn out_of_memory_is_the_cores_text() {
        let abi = include_str!("../core/src/abi.cpp");
        assert!(abi.contains(&format!("\"{OUT_OF_MEMORY}\"")));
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
