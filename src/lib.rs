//! Derive macros that spare an application boilerplate, and one attribute
//! macro for error-tolerant deserialization.
//!
//! | macro | what it generates |
//! |---|---|
//! | [`EnumDisplay`](derive@EnumDisplay) | an inherent `to_str` and `Display` for fieldless enums |
//! | [`EnumFromStr`](derive@EnumFromStr) | a `FromStr` for fieldless enums that ignores ASCII letter case |
//! | [`EnumAll`](derive@EnumAll) | a constant `ALL` listing every variant of a unit-only enum |
//! | [`CustomValueEnum`](derive@CustomValueEnum) | `clap::ValueEnum` whose values are the variant names as written |
//! | [`ConfigDisplay`](derive@ConfigDisplay) | a `Display` for a configuration struct: one indented `name: value` line per field |
//! | [`FakeEncode`](derive@FakeEncode) | a `bincode::Encode` that writes nothing |
//! | [`FakeDecode`](derive@FakeDecode) | `bincode::Decode` and `BorrowDecode` that read nothing and give `Self::default()` |
//! | [`PartialClone`](derive@PartialClone) | `quorvel_common::frontend::PartialClone`: a copy that clones, partially clones or defaults each field |
//! | [`MatchEachVariantMacro`](derive@MatchEachVariantMacro) | a `match_each_variant!` macro running one expression for every variant of a one-value-per-variant enum |
//! | [`deserialize_default_on_error`](macro@deserialize_default_on_error) | an attribute for a `serde`-deserialized struct: a field that fails to deserialize takes its default and the error is logged |
//!
//! The macros' parsing and code generation live in a C++ core compiled by
//! this crate's build script; the functions here only hand tokens to it and
//! back. Every macro reports bad input as a compile error at its use.
//!
//! Every trait impl the derives generate carries `#[automatically_derived]`,
//! as the compiler's own derives do, so that rustc's and clippy's lints leave
//! it alone; the README's section "What the generated code adds" lists this
//! and the names the generated code inserts.

mod bridge;
#[cfg(test)]
mod tests;

// The core's library as the build script left it in OUT_DIR. One cut to
// nothing or left an empty archive (a full disk, an interrupted copy) would
// link without a word and leave the macros' symbols undefined, and the build
// script does not run again when only this crate's Rust changes; reading it
// here makes rustc rebuild the crate when it changes, and a damaged one
// stops the build with its name.
#[cfg(not(target_env = "msvc"))]
const _: () = {
    const ARCHIVE: &[u8] = include_bytes!(concat!(env!("OUT_DIR"), "/libquorvel_core.a"));
    // The archive's magic and at least one member's 60-byte header.
    if ARCHIVE.len() < 68
        || !matches!(
            ARCHIVE,
            [b'!', b'<', b'a', b'r', b'c', b'h', b'>', b'\n', ..]
        )
    {
        panic!(
            "{}",
            concat!(
                "quorvel_macros: the core library ",
                env!("OUT_DIR"),
                "/libquorvel_core.a is empty or not an archive; run `cargo clean -p quorvel_macros` and build again"
            )
        );
    }
};

use proc_macro::TokenStream;

/// Derives an inherent `pub fn to_str(&self) -> &'static str` and
/// `::std::fmt::Display` for an enum whose variants carry no data. Both give
/// the variant's name as written (a raw identifier keeps its `r#`).
///
/// ```
/// use quorvel_macros::EnumDisplay;
///
/// #[derive(EnumDisplay)]
/// enum Color {
///     Red,
///     Green,
/// }
///
/// assert_eq!(Color::Red.to_str(), "Red");
/// assert_eq!(Color::Green.to_string(), "Green");
/// ```
///
/// Structs, unions and variants with fields are rejected:
///
/// ```compile_fail
/// use quorvel_macros::EnumDisplay;
///
/// #[derive(EnumDisplay)]
/// enum Shape {
///     Circle(f64),
/// }
/// ```
#[proc_macro_derive(EnumDisplay)]
pub fn enum_display(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_enum_display)
}

/// Derives `::std::str::FromStr` for an enum whose variants carry no data.
/// A string parses to the variant whose name it spells, ASCII letters
/// compared without regard to case (other letters must match exactly); any
/// other string gives the error `invalid <Enum> string: '<input>'`, a
/// `String`.
///
/// ```
/// use quorvel_macros::EnumFromStr;
///
/// #[derive(Debug, PartialEq, EnumFromStr)]
/// enum Mode {
///     Fast,
///     SlowMotion,
/// }
///
/// assert_eq!("SLOWMOTION".parse::<Mode>(), Ok(Mode::SlowMotion));
/// assert_eq!("fast".parse::<Mode>(), Ok(Mode::Fast));
/// assert_eq!(
///     "slow-motion".parse::<Mode>(),
///     Err("invalid Mode string: 'slow-motion'".to_string()),
/// );
/// ```
#[proc_macro_derive(EnumFromStr)]
pub fn enum_from_str(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_enum_from_str)
}

/// Derives `pub const ALL: [Self; N]`, every variant of an enum of unit
/// variants in declaration order.
///
/// ```
/// use quorvel_macros::EnumAll;
///
/// #[derive(Debug, PartialEq, EnumAll)]
/// enum Foo {
///     A,
///     B,
///     C,
/// }
///
/// assert_eq!(Foo::ALL, [Foo::A, Foo::B, Foo::C]);
/// ```
///
/// A variant with a field list, even an empty one, is rejected:
///
/// ```compile_fail
/// use quorvel_macros::EnumAll;
///
/// #[derive(EnumAll)]
/// enum Foo {
///     A,
///     B(),
/// }
/// ```
#[proc_macro_derive(EnumAll)]
pub fn enum_all(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_enum_all)
}

/// Derives `::clap::ValueEnum` for an enum of fieldless variants: the
/// accepted values are the variant names as `to_str` gives them (derive
/// [`EnumDisplay`](derive@EnumDisplay) too), in declaration order. A variant
/// marked `#[value_enum(skip)]` is not accepted. `clap` requires `Clone`.
///
/// ```
/// use clap::ValueEnum;
/// use quorvel_macros::{CustomValueEnum, EnumDisplay};
///
/// #[derive(Clone, Debug, PartialEq, EnumDisplay, CustomValueEnum)]
/// enum Mode {
///     Fast,
///     SlowMotion,
///     #[value_enum(skip)]
///     Debug,
/// }
///
/// assert_eq!(Mode::value_variants(), [Mode::Fast, Mode::SlowMotion]);
/// assert_eq!(Mode::from_str("SlowMotion", false), Ok(Mode::SlowMotion));
/// assert!(Mode::Debug.to_possible_value().is_none());
/// ```
#[proc_macro_derive(CustomValueEnum, attributes(value_enum))]
pub fn custom_value_enum(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_custom_value_enum)
}

/// Derives `::std::fmt::Display` for a struct with named fields, printing a
/// line feed and then one `  name: value` line per field, in declaration
/// order, with no line feed after the last. A field whose type is written
/// `Option<...>` shows its contained value, or `<None>`.
///
/// Each field may carry `#[cfg_display(...)]` with any of these options:
/// `debug_fmt` (the value's `Debug` form), `indent_nested` (a nested
/// `ConfigDisplay` value, indented one level deeper), `path` (the value
/// printed through its `display()` method) and `skip` (the field is left
/// out). Every type parameter gets the bounds `Display` and `Debug`.
///
/// ```
/// use quorvel_macros::ConfigDisplay;
/// use std::path::PathBuf;
///
/// #[derive(ConfigDisplay)]
/// struct Limits {
///     workers: u32,
///     queue: Option<u32>,
/// }
///
/// #[derive(ConfigDisplay)]
/// struct Config {
///     #[cfg_display(path)]
///     root: PathBuf,
///     #[cfg_display(indent_nested)]
///     limits: Limits,
///     #[cfg_display(debug_fmt)]
///     tags: Vec<&'static str>,
///     #[cfg_display(skip)]
///     #[allow(dead_code)]
///     secret: String,
/// }
///
/// let config = Config {
///     root: PathBuf::from("/srv"),
///     limits: Limits { workers: 4, queue: None },
///     tags: vec!["a"],
///     secret: "hunter2".into(),
/// };
/// assert_eq!(
///     format!("config: {config}"),
///     "config: \n  root: /srv\n  limits: \n    workers: 4\n    queue: <None>\n  tags: [\"a\"]"
/// );
/// ```
#[proc_macro_derive(ConfigDisplay, attributes(cfg_display))]
pub fn config_display(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_config_display)
}

/// Derives a placeholder `::bincode::Encode` that writes nothing: encoding
/// the value always succeeds and adds no bytes. For a value that has to
/// satisfy `Encode`, as a field of an encoded type or as an argument of a
/// generic function, but whose content is never meant to be stored.
///
/// Structs, enums and unions are accepted, generic ones too; the impl is
/// generic over the type's own parameters, bounds and where clause, and adds
/// no bound to them. Nothing of the type's content is read.
///
/// ```
/// use quorvel_macros::FakeEncode;
///
/// #[derive(FakeEncode)]
/// struct Connection {
///     peer: String,
/// }
///
/// #[derive(bincode::Encode)]
/// struct Session {
///     id: u8,
///     connection: Connection,
/// }
///
/// let session = Session { id: 7, connection: Connection { peer: "db".into() } };
/// let bytes = bincode::encode_to_vec(&session, bincode::config::standard()).unwrap();
/// // Only `id` is written.
/// assert_eq!(bytes, [7]);
/// ```
#[proc_macro_derive(FakeEncode)]
pub fn fake_encode(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_fake_encode)
}

/// Derives placeholder `::bincode::Decode<Context>` and
/// `::bincode::BorrowDecode<'de, Context>`, for every context type, that
/// read nothing and return `Self::default()`. The type must have an
/// associated function `default()`, as a rule from `Default`.
///
/// Structs, enums and unions are accepted, generic ones too; the impls are
/// generic over the type's own parameters, bounds and where clause, and add
/// no bound to them. Nothing of the type's content is read.
///
/// ```
/// use quorvel_macros::{FakeDecode, FakeEncode};
///
/// #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
/// struct Connection {
///     peer: Option<String>,
/// }
///
/// #[derive(Debug, PartialEq, bincode::Encode, bincode::Decode)]
/// struct Session {
///     id: u8,
///     connection: Connection,
/// }
///
/// let config = bincode::config::standard();
/// let (session, read): (Session, usize) = bincode::decode_from_slice(&[7], config).unwrap();
/// assert_eq!(read, 1);
/// assert_eq!(session, Session { id: 7, connection: Connection::default() });
/// ```
#[proc_macro_derive(FakeDecode)]
pub fn fake_decode(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_fake_decode)
}

/// Derives `::quorvel_common::frontend::PartialClone` for a struct or an
/// enum: `partial_clone(&self) -> Self` builds a copy field by field. Each
/// field is cloned through `Clone`, unless it carries
/// `#[partial_clone(partial)]` (copied through its own type's
/// `PartialClone`) or `#[partial_clone(default)]` (not read; the copy holds
/// `Default::default()`). Every type parameter gets the bound
/// `PartialClone`.
///
/// The generated code names the trait by its absolute path, so the crate
/// using the derive depends on `quorvel_common`, whose
/// `quorvel_common::frontend::PartialClone` brings the trait and this derive
/// in one import.
///
/// ```
/// use quorvel_common::frontend::PartialClone;
///
/// #[derive(Debug, PartialEq, PartialClone)]
/// enum Cache {
///     Empty,
///     Loaded {
///         key: String,
///         #[partial_clone(default)]
///         entries: Vec<u32>,
///     },
/// }
///
/// let cache = Cache::Loaded { key: "users".into(), entries: vec![1, 2] };
/// assert_eq!(
///     cache.partial_clone(),
///     Cache::Loaded { key: "users".into(), entries: vec![] }
/// );
/// assert_eq!(Cache::Empty.partial_clone(), Cache::Empty);
/// ```
///
/// Unions are rejected, and so is a malformed option:
///
/// ```compile_fail
/// use quorvel_common::frontend::PartialClone;
///
/// #[derive(PartialClone)]
/// struct Job {
///     #[partial_clone(partial, default)]
///     name: String,
/// }
/// ```
#[proc_macro_derive(PartialClone, attributes(partial_clone))]
pub fn partial_clone(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_partial_clone)
}

/// Derives a `macro_rules! match_each_variant` for an enum whose variants
/// each wrap one value. `match_each_variant!(value, x => expr)` matches
/// `value`, binds each variant's value to `x` and evaluates `expr`;
/// `match_each_variant!(value, x => :variant(expr))` wraps the result back in
/// the matched variant. The macro is not exported: it serves the code after
/// the enum in the same module (and in child modules declared after it).
///
/// ```
/// use quorvel_macros::MatchEachVariantMacro;
///
/// #[derive(Debug, PartialEq, MatchEachVariantMacro)]
/// enum Number {
///     Small(u16),
///     Medium(u32),
///     Large(u64),
/// }
///
/// impl Number {
///     fn widened(&self) -> u64 {
///         match_each_variant!(*self, n => u64::from(n))
///     }
///
///     fn bumped(&self) -> Number {
///         match_each_variant!(*self, n => :variant(n + 1))
///     }
/// }
///
/// assert_eq!(Number::Medium(7).widened(), 7);
/// assert_eq!(Number::Large(1).bumped(), Number::Large(2));
/// ```
///
/// Each derive defines its own `match_each_variant`, so two enums deriving it
/// in one module make every later `match_each_variant!` in that module
/// ambiguous (error E0659: a macro defined by a macro expansion does not
/// shadow another of the same name):
///
/// ```compile_fail,E0659
/// use quorvel_macros::MatchEachVariantMacro;
///
/// #[derive(MatchEachVariantMacro)]
/// enum Number {
///     Small(u16),
///     Large(u64),
/// }
///
/// #[derive(MatchEachVariantMacro)]
/// enum Text {
///     Owned(String),
///     Borrowed(&'static str),
/// }
///
/// fn widened(n: &Number) -> u64 {
///     match_each_variant!(*n, v => u64::from(v))
/// }
/// # fn main() {}
/// ```
///
/// Give each enum a module of its own, and use its macro there:
///
/// ```
/// mod number {
///     #[derive(quorvel_macros::MatchEachVariantMacro)]
///     pub enum Number {
///         Small(u16),
///         Large(u64),
///     }
///
///     pub fn widened(n: &Number) -> u64 {
///         match_each_variant!(*n, v => u64::from(v))
///     }
/// }
///
/// mod text {
///     #[derive(quorvel_macros::MatchEachVariantMacro)]
///     pub enum Text {
///         Owned(String),
///         Borrowed(&'static str),
///     }
///
///     pub fn len(t: &Text) -> usize {
///         match_each_variant!(t, s => s.len())
///     }
/// }
///
/// assert_eq!(number::widened(&number::Number::Small(7)), 7);
/// assert_eq!(text::len(&text::Text::Borrowed("four")), 4);
/// assert_eq!(text::len(&text::Text::Owned("two".into())), 3);
/// ```
#[proc_macro_derive(MatchEachVariantMacro)]
pub fn match_each_variant_macro(input: TokenStream) -> TokenStream {
    bridge::derive(input, bridge::quorvel_match_each_variant_macro)
}

/// Makes a `serde`-deserialized struct tolerate fields that fail to
/// deserialize: such a field takes its value in the struct's `Default`, the
/// error is logged at error level through the `log` facade as
/// "error deserializing field '{}': {err}", and deserialization goes on with
/// the next field.
///
/// Write the attribute above the struct's other attributes, so that the
/// `serde` derive sees the rewritten struct. The struct must have named
/// fields and no generic parameters, implement `Default` and derive
/// `serde::Deserialize`, and no field may have its own `deserialize_with`;
/// the crate must depend on `serde` and `log`. Arguments to the attribute
/// are ignored.
///
/// ```
/// use quorvel_macros::deserialize_default_on_error;
///
/// #[deserialize_default_on_error]
/// #[derive(Debug, PartialEq, serde::Deserialize)]
/// #[serde(default)]
/// struct Settings {
///     port: u16,
///     host: String,
/// }
///
/// impl Default for Settings {
///     fn default() -> Self {
///         Settings { port: 8080, host: "localhost".into() }
///     }
/// }
///
/// let settings: Settings =
///     serde_json::from_str(r#"{ "port": "eighty", "host": "example.org" }"#).unwrap();
/// assert_eq!(settings, Settings { port: 8080, host: "example.org".into() });
/// ```
///
/// For every field `f` of a struct `S` the macro emits, before the struct, a
/// private function `__deserialize_S_f_default_on_error` (a name written as
/// a raw identifier, `r#type`, gives its text without `r#`) and gives the
/// field `#[serde(deserialize_with = "__deserialize_S_f_default_on_error")]`
/// after its own attributes. A function carries its field's `cfg`
/// attributes and the conditions of its `cfg_attr` attributes (a
/// `cfg_attr(p, serde(...), cfg(x))` becomes `cfg_attr(p, cfg(x))`), so it
/// exists exactly when the field does. The struct is
/// emitted without its where clause. Two structs of one module can produce
/// the same function name (`S_a` with field `b`, `S` with field `a_b`); the
/// compiler then reports the duplicate.
///
/// # What the fallback can and cannot recover
///
/// The fallback catches the error that the field's own deserialization
/// returns; whether the document can go on after it depends on where the
/// deserializer stands at that moment.
///
/// - A format that holds the whole document before it hands out values
///   (`toml`, `serde_json::Value`) recovers from any error in a field's
///   value, however deep inside a nested value it is.
/// - A streaming deserializer (`serde_json::from_str`, `from_slice`,
///   `from_reader`) recovers from a bad value that it has read whole: a
///   number, string or literal of the wrong type or out of range. An error
///   raised inside a nested value (an object or array with a bad member) or
///   in the middle of reading one (a syntax error, an array where a number
///   was expected) leaves the deserializer inside the half-read value. The
///   field's error is logged, but the struct's next reads meet the rest of
///   that value, and the whole document can still fail.
///
/// A missing field is no error of the field's deserializer: `#[serde(default)]`
/// on the struct gives it its default, and without it the document fails as
/// usual. A document whose top level is not a struct fails as usual too.
///
/// An item that is not a struct, or a struct with generic parameters or
/// positional fields, is reported as a compile error:
///
/// ```compile_fail
/// use quorvel_macros::deserialize_default_on_error;
///
/// #[deserialize_default_on_error]
/// #[derive(Default, serde::Deserialize)]
/// struct Pair(u32, u32);
/// ```
#[proc_macro_attribute]
pub fn deserialize_default_on_error(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::attribute(args, item, bridge::quorvel_deserialize_default_on_error)
}

// The README's examples, run as doctests so that they stay true.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeDoctests;
