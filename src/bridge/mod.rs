//! Token streams to and from the C++ core.
//!
//! The item's tokens go to the core as bytes (the encoding is described in
//! `core/src/wire.h`); spans stay here, in a table indexed by span id. The
//! core answers with output tokens in the same encoding, or with a failure
//! message that becomes one `compile_error!` at the call site. An answer is
//! checked record by record before any token is built from it, so a faulty
//! answer becomes an "internal error" compile error rather than a panic.
//!
//! The parts: `abi` (the C interface, its constants and the answer),
//! `encode` (the item's tokens to input records and the span table),
//! `decode` (answer records to tokens, through the `Build` trait), `checks`
//! (what the compiler accepts as punctuation, literal and identifier text).

mod abi;
mod checks;
mod decode;
mod encode;

// The generators for the entry points in `lib.rs`; the answer and its
// constants for `expand`.
pub use abi::*;
use decode::{decode, Host, IDENT_SLOTS};
use encode::encode;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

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
