//! The exact floor: macros that read their input as the floor does and
//! then build exactly the output that the library's macro of the same name
//! generates for that item: the same trees, kinds, texts, spacing,
//! delimiters and literal kinds, each token made with the plainest
//! `proc_macro` call, each group's stream built once from a vector.
//!
//! The output comes from `exact_table.rs`, which the benchmark script
//! writes from the library's core (`quorvel-core-bench tokens`): per macro
//! and item shape, the output's tokens in order as a static array of
//! [`Tok`] records. Where the library's output copies an input token, the
//! record names it by its index in the walk (the library's span id) and the
//! exact floor clones that input token, as the library's adapter does; a
//! group copied from the input takes the input group's span. New texts that
//! hold the item's name are stored as the text before and after it.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// One output token: a group's opening (its delimiter, the number of trees
/// directly inside it, and the input group whose span it takes, or
/// [`NEW`]), its closing, or a leaf.
#[derive(Clone, Copy)]
pub(crate) enum Tok {
    Open(Delimiter, u32, u32),
    Close,
    Ident(&'static str),
    RawIdent(&'static str),
    /// An identifier `prefix`, the item's name, `suffix`.
    NamedIdent(&'static str, &'static str),
    Punct(char, Spacing),
    Str(&'static str),
    /// A string literal `prefix`, the item's name, `suffix`.
    NamedStr(&'static str, &'static str),
    Usize(usize),
    Int(u64),
    Source(&'static str),
    /// A clone of the input tree with this index.
    Copy(u32),
}

/// The input group of an [`Tok::Open`] of a new group: none.
pub(crate) const NEW: u32 = u32::MAX;

/// The output of one macro for one item shape: the trees at its top level,
/// then every token.
pub(crate) struct Output {
    pub(crate) top: usize,
    pub(crate) tokens: &'static [Tok],
}

include!("exact_table.rs");

/// What the walk finds: the item's name, and every input tree in the
/// order visited (a tree's index is the library's span id for it).
struct Walk {
    name: String,
    trees: Vec<TokenTree>,
}

/// The floor's walk (every tree visited, the text and span of every token
/// read), in one pass, keeping each tree.
fn walk(input: TokenStream) -> Walk {
    let mut walk = Walk {
        name: String::new(),
        trees: Vec::with_capacity(256),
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
        let _span = tree.span();
        match &tree {
            TokenTree::Group(group) => {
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
        walk.trees.push(tree);
    }
    std::hint::black_box(text_bytes);
    walk
}

/// The library's output for `input`, built from the table.
pub(crate) fn expand(macro_name: &str, input: TokenStream) -> TokenStream {
    let walk = walk(input);
    let Some(output) = exact_output(macro_name, walk.trees.len()) else {
        panic!(
            "the exact floor has no output of {macro_name} for an item of {} trees",
            walk.trees.len()
        );
    };
    let call_site = Span::call_site();
    let input = &walk.trees;
    let name = walk.name.as_str();
    // The enclosing groups' delimiters, spans and trees so far.
    let mut stack: Vec<(Delimiter, u32, Vec<TokenTree>)> = Vec::with_capacity(16);
    let mut trees: Vec<TokenTree> = Vec::with_capacity(output.top);
    for tok in output.tokens {
        let tree = match *tok {
            Tok::Open(delimiter, inside, from) => {
                let outer = std::mem::replace(&mut trees, Vec::with_capacity(inside as usize));
                stack.push((delimiter, from, outer));
                continue;
            }
            Tok::Close => {
                let Some((delimiter, from, outer)) = stack.pop() else {
                    unreachable!("the table closes a group it did not open");
                };
                let inner = std::mem::replace(&mut trees, outer);
                let mut group = Group::new(delimiter, inner.into_iter().collect());
                if from != NEW {
                    group.set_span(input[from as usize].span());
                }
                TokenTree::Group(group)
            }
            Tok::Ident(text) => TokenTree::Ident(Ident::new(text, call_site)),
            Tok::RawIdent(text) => TokenTree::Ident(Ident::new_raw(text, call_site)),
            Tok::NamedIdent(prefix, suffix) => {
                TokenTree::Ident(Ident::new(&[prefix, name, suffix].concat(), call_site))
            }
            Tok::Punct(c, spacing) => TokenTree::Punct(Punct::new(c, spacing)),
            Tok::Str(text) => TokenTree::Literal(Literal::string(text)),
            Tok::NamedStr(prefix, suffix) => {
                TokenTree::Literal(Literal::string(&[prefix, name, suffix].concat()))
            }
            Tok::Usize(value) => TokenTree::Literal(Literal::usize_suffixed(value)),
            Tok::Int(value) => TokenTree::Literal(Literal::u64_unsuffixed(value)),
            Tok::Source(text) => match text.parse::<Literal>() {
                Ok(literal) => TokenTree::Literal(literal),
                Err(_) => panic!("the exact floor's literal {text} does not parse"),
            },
            Tok::Copy(index) => input[index as usize].clone(),
        };
        trees.push(tree);
    }
    trees.into_iter().collect()
}
