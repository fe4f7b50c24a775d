//! The floor of the compiler interface, for the benchmarks: macros that do
//! the least a macro of this library must do, with the `proc_macro` API
//! alone. Each walks its whole input once (every tree visited, the text and
//! span of every token read, as the library's adapter reads them) and
//! builds an output of exactly the token count that the library's macro of
//! the same name generates for that item, token by token, each group's
//! stream built once from a vector.
//!
//! The output is one type alias, `type __Floor<Macro><Item> = (...);`,
//! whose tuple holds paths, arrays and literals, so that the compiler
//! parses it back as an item like any other output. `FloorAttribute`
//! gives the item back beside it.
//!
//! The token counts come from `table.rs`, which the benchmark script writes
//! from the library's core: `output_tokens(macro, units)` for an item of
//! `units` variants or fields.
//!
//! Beside them, the exact floor (`exact.rs`): `Exact<Macro>` and
//! `exact_attribute` read the input the same way and build exactly the
//! library's output for the item, tree for tree.

#![allow(non_snake_case)]

mod exact;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

include!("table.rs");

/// What the walk finds: the item's name, how many entries its last
/// top-level brace group has, and how many trees it holds in all.
struct Walk {
    name: String,
    units: usize,
    trees: usize,
}

fn walk(input: TokenStream) -> Walk {
    let mut walk = Walk {
        name: String::new(),
        units: 0,
        trees: 0,
    };
    let mut text_bytes = 0usize;
    let mut after_keyword = false;
    let mut stack = vec![(input.into_iter(), 0usize)];
    while let Some((top, depth)) = stack.last_mut() {
        let depth = *depth;
        let Some(tree) = top.next() else {
            stack.pop();
            continue;
        };
        walk.trees += 1;
        let _span = tree.span();
        match tree {
            TokenTree::Group(group) => {
                if depth == 0 && group.delimiter() == Delimiter::Brace {
                    walk.units = count_entries(&group);
                }
                stack.push((group.stream().into_iter(), depth + 1));
            }
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                text_bytes += text.len();
                if depth == 0 {
                    if after_keyword && walk.name.is_empty() {
                        walk.name = text.clone();
                    }
                    after_keyword = matches!(text.as_str(), "struct" | "enum" | "union");
                }
            }
            TokenTree::Punct(punct) => {
                text_bytes += punct.as_char().len_utf8();
            }
            TokenTree::Literal(literal) => text_bytes += literal.to_string().len(),
        }
    }
    std::hint::black_box(text_bytes);
    walk
}

/// Entries of a brace group: top-level commas, plus one unless it ends
/// with a comma or is empty.
fn count_entries(group: &Group) -> usize {
    let mut entries = 0;
    let mut pending = false;
    for tree in group.stream() {
        match tree {
            TokenTree::Punct(p) if p.as_char() == ',' => {
                entries += 1;
                pending = false;
            }
            _ => pending = true,
        }
    }
    entries + usize::from(pending)
}

/// `type #alias = (...);` in exactly `count` tokens (5 at least).
fn filler(alias: &str, count: usize) -> Vec<TokenTree> {
    let span = Span::call_site();
    let ident = |text: &str| TokenTree::Ident(Ident::new(text, span));
    let punct = |c, spacing| TokenTree::Punct(Punct::new(c, spacing));
    let mut inner: Vec<TokenTree> = Vec::new();
    let mut left = count.saturating_sub(5);
    // `::core::primitive::u8, [u8; 1],`: 15 tokens.
    while left >= 15 {
        for segment in ["core", "primitive", "u8"] {
            inner.push(punct(':', Spacing::Joint));
            inner.push(punct(':', Spacing::Alone));
            inner.push(ident(segment));
        }
        inner.push(punct(',', Spacing::Alone));
        let array = vec![
            ident("u8"),
            punct(';', Spacing::Alone),
            TokenTree::Literal(Literal::usize_unsuffixed(1)),
        ];
        inner.push(TokenTree::Group(Group::new(
            Delimiter::Bracket,
            array.into_iter().collect(),
        )));
        inner.push(punct(',', Spacing::Alone));
        left -= 15;
    }
    // `u8,`: 2 tokens; an odd one out is a last `u8`.
    while left >= 2 {
        inner.push(ident("u8"));
        inner.push(punct(',', Spacing::Alone));
        left -= 2;
    }
    if left == 1 {
        inner.push(ident("u8"));
    }
    vec![
        ident("type"),
        ident(alias),
        punct('=', Spacing::Alone),
        TokenTree::Group(Group::new(
            Delimiter::Parenthesis,
            inner.into_iter().collect(),
        )),
        punct(';', Spacing::Alone),
    ]
}

fn floor(macro_name: &str, input: TokenStream) -> TokenStream {
    let walk = walk(input);
    let count = output_tokens(macro_name, walk.units);
    filler(&format!("__Floor{macro_name}{}", walk.name), count)
        .into_iter()
        .collect()
}

macro_rules! floor_derives {
    ($($name:ident for $macro_name:literal;)*) => {
        $(
            #[proc_macro_derive($name)]
            pub fn $name(input: TokenStream) -> TokenStream {
                floor($macro_name, input)
            }
        )*
    };
}

floor_derives! {
    FloorEnumDisplay for "EnumDisplay";
    FloorEnumFromStr for "EnumFromStr";
    FloorEnumAll for "EnumAll";
    FloorCustomValueEnum for "CustomValueEnum";
    FloorConfigDisplay for "ConfigDisplay";
    FloorFakeEncode for "FakeEncode";
    FloorFakeDecode for "FakeDecode";
    FloorPartialClone for "PartialClone";
}

/// The floor of `deserialize_default_on_error`: the item given back as it
/// came, beside a filler that makes up the rest of the library's output.
#[proc_macro_attribute]
pub fn floor_attribute(_args: TokenStream, item: TokenStream) -> TokenStream {
    let walk = walk(item.clone());
    let count = output_tokens("deserialize_default_on_error", walk.units);
    let alias = format!("__FloorAttribute{}", walk.name);
    let mut out = item;
    out.extend(filler(&alias, count.saturating_sub(walk.trees)));
    out
}

macro_rules! exact_derives {
    ($($name:ident for $macro_name:literal;)*) => {
        $(
            #[proc_macro_derive($name)]
            pub fn $name(input: TokenStream) -> TokenStream {
                exact::expand($macro_name, input)
            }
        )*
    };
}

exact_derives! {
    ExactEnumDisplay for "EnumDisplay";
    ExactEnumFromStr for "EnumFromStr";
    ExactEnumAll for "EnumAll";
    ExactCustomValueEnum for "CustomValueEnum";
    ExactConfigDisplay for "ConfigDisplay";
    ExactFakeEncode for "FakeEncode";
    ExactFakeDecode for "FakeDecode";
    ExactPartialClone for "PartialClone";
}

/// The exact floor of `deserialize_default_on_error`: the library's whole
/// output, the rebuilt item included.
#[proc_macro_attribute]
pub fn exact_attribute(_args: TokenStream, item: TokenStream) -> TokenStream {
    exact::expand("deserialize_default_on_error", item)
}
