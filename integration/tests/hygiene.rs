//! Every macro used in a crate that shadows the names generated code could
//! trip over: the prelude's `Result`, `Ok`, `Err`, `Option`, `Some`, `None`,
//! `Default`, `Clone`, `String`, the `std` and `core` crates and the crates
//! the generated code names (`bincode`, `clap`, `serde`, `log`,
//! `quorvel_common`), and the macros it calls (`write!`, `writeln!`,
//! `stringify!`). Generated code reaches all of them through `::` paths, so
//! it compiles here, warning-free, and under clippy with `-D warnings`.
//!
//! One name stays unshadowed where a macro relies on it at the use site, as
//! its fixed output does: `format!`, which `ConfigDisplay` calls by name (a
//! local `macro_rules! format` would take its place there). The methods it
//! calls by name (`.into()` and the like) are found even with `Into`
//! shadowed, as prelude traits stay in scope for method calls.
#![deny(warnings)]

// Shadows of the crates the generated code names. A path without a leading
// `::` would now be ambiguous, or find these.
mod std {}
mod core {}
mod bincode {}
mod clap {}
mod serde {}
mod log {}
mod quorvel_common {}

// Shadows of the prelude and of the standard macros.
struct Result;
struct Ok;
struct Err;
struct Option;
struct Some;
struct None;
trait Default {}
trait Clone {}
struct String;
struct Vec;
struct Box;
trait Display {}
trait Debug {}
trait FromStr {}
struct Formatter;
trait PartialClone {}
// A call of these from generated code would not type-check.
struct Shadowed;
macro_rules! write {
    ($($t:tt)*) => {
        Shadowed
    };
}
macro_rules! writeln {
    ($($t:tt)*) => {
        Shadowed
    };
}
macro_rules! stringify {
    ($($t:tt)*) => {
        Shadowed
    };
}

// Uses of the shadows, so that none is dead code.
impl Default for Result {}
impl Clone for Result {}
impl Display for Result {}
impl Debug for Result {}
impl FromStr for Result {}
impl PartialClone for Result {}
fn traits<T: Default + Clone + Display + Debug + FromStr + PartialClone>(_: T) {}
fn shadows() -> (
    Result,
    Ok,
    Err,
    Option,
    Some,
    None,
    String,
    Vec,
    Box,
    Formatter,
) {
    let _: [Shadowed; 3] = [write!(), writeln!(), stringify!()];
    traits(Result);
    (
        Result, Ok, Err, Option, Some, None, String, Vec, Box, Formatter,
    )
}

mod enums {
    use ::quorvel_macros::{CustomValueEnum, EnumAll, EnumDisplay, EnumFromStr};

    // The enum derives' shadows, again in this module.
    struct Result;
    struct Ok;
    struct Err;
    struct Option;
    struct Some;
    struct None;
    struct String;
    pub(crate) fn shadows() {
        let _ = (Result, Ok, Err, Option, Some, None, String);
    }

    #[derive(
        ::std::clone::Clone,
        ::std::marker::Copy,
        ::std::fmt::Debug,
        PartialEq,
        EnumDisplay,
        EnumFromStr,
        EnumAll,
        CustomValueEnum,
    )]
    pub(crate) enum Level {
        Low,
        #[value_enum(skip)]
        High,
        // Variants named like the prelude's constructors.
        Some,
        None,
        Ok,
    }
}

mod each {
    use ::quorvel_macros::MatchEachVariantMacro;

    #[derive(MatchEachVariantMacro)]
    pub(crate) enum Value {
        Small(u8),
        Large(u64),
    }

    pub(crate) fn ones(v: &Value) -> u32 {
        match_each_variant!(v, n => n.count_ones())
    }

    pub(crate) fn doubled(v: Value) -> Value {
        match_each_variant!(v, n => :variant(n * 2))
    }
}

mod config {
    use ::quorvel_macros::ConfigDisplay;

    // `Option` keeps its meaning: a field written `Option<..>` is shown
    // through its value.
    struct Result;
    struct Some;
    struct None;
    struct String;
    trait Into {}
    trait Display {}
    impl Into for Result {}
    impl Display for Result {}
    fn traits<T: Into + Display>(_: T) {}
    pub(crate) fn shadows() {
        traits(Result);
        let _ = (Some, None, String);
    }

    #[derive(ConfigDisplay)]
    pub(crate) struct Settings<'a, T> {
        pub(crate) name: &'a str,
        #[cfg_display(debug_fmt)]
        pub(crate) ports: [u16; 2],
        pub(crate) limit: Option<T>,
        #[cfg_display(skip)]
        pub(crate) hidden: u8,
    }
}

mod clone {
    // The derive and the trait, through the companion crate's path.
    use ::quorvel_common::frontend::PartialClone;

    // In this module `Clone` and `Default` name these, not the std traits.
    trait Clone {}
    trait Default {}
    struct Some;
    impl Clone for Some {}
    impl Default for Some {}
    fn traits<T: Clone + Default>(_: T) {}
    pub(crate) fn shadows() {
        traits(Some);
    }

    #[derive(PartialClone, ::std::fmt::Debug, PartialEq)]
    pub(crate) struct Part(pub(crate) u8);

    #[derive(PartialClone, ::std::fmt::Debug, PartialEq)]
    pub(crate) struct Job<T> {
        pub(crate) id: u32,
        #[partial_clone(default)]
        pub(crate) log: ::std::vec::Vec<u8>,
        #[partial_clone(partial)]
        pub(crate) inner: T,
    }

    #[derive(PartialClone, ::std::fmt::Debug, PartialEq)]
    pub(crate) enum Step {
        Start,
        Run(u32, #[partial_clone(default)] ::std::string::String),
        Stop { code: i32 },
    }
}

mod decode {
    use ::quorvel_macros::{FakeDecode, FakeEncode};

    // FakeDecode's `Self::default()` finds the standard trait's function
    // beside a shadow of the same name.
    struct Result;
    struct Ok;
    trait Default {
        fn default() -> Self;
    }
    impl Default for Result {
        fn default() -> Self {
            Result
        }
    }
    pub(crate) fn shadows() {
        let _ = (<Result as Default>::default(), Ok);
    }

    #[derive(FakeEncode, FakeDecode, ::std::fmt::Debug, PartialEq)]
    pub(crate) struct Handle<'a, T: ::std::marker::Copy + ::std::default::Default = u8> {
        pub(crate) name: &'a str,
        pub(crate) value: T,
    }

    impl<T: ::std::marker::Copy + ::std::default::Default> ::std::default::Default for Handle<'_, T> {
        fn default() -> Self {
            Handle {
                name: "none",
                value: T::default(),
            }
        }
    }

    #[derive(FakeEncode, FakeDecode)]
    pub(crate) union Bits {
        pub(crate) word: u32,
        pub(crate) bytes: [u8; 4],
    }

    // An inherent `default` serves too, with no trait in scope at all.
    impl Bits {
        fn default() -> Self {
            Bits { word: 7 }
        }
    }
}

mod tolerant {
    use ::quorvel_macros::deserialize_default_on_error;

    struct Result;
    struct Ok;
    struct Err;
    trait Default {}
    impl Default for Result {}
    fn traits<T: Default>(_: T) {}
    pub(crate) fn shadows() {
        traits(Result);
        let _ = (Ok, Err);
    }

    #[deserialize_default_on_error]
    #[derive(::std::fmt::Debug, PartialEq, ::serde::Deserialize)]
    pub(crate) struct Options {
        pub(crate) retries: u32,
        pub(crate) label: ::std::string::String,
    }

    impl ::std::default::Default for Options {
        fn default() -> Self {
            Options {
                retries: 3,
                label: "default".into(),
            }
        }
    }
}

#[test]
fn every_derive_works_beside_the_shadows() {
    let _ = (shadows(), enums::shadows(), config::shadows());
    let _ = (clone::shadows(), decode::shadows(), tolerant::shadows());

    use enums::Level;
    assert_eq!(Level::Some.to_str(), "Some");
    assert_eq!(Level::None.to_string(), "None");
    assert_eq!("ok".parse::<Level>(), ::std::result::Result::Ok(Level::Ok));
    assert_eq!(Level::ALL.len(), 5);
    let values = <Level as ::clap::ValueEnum>::value_variants();
    assert_eq!(values, &[Level::Low, Level::Some, Level::None, Level::Ok]);

    assert_eq!(each::ones(&each::Value::Small(7)), 3);
    match each::doubled(each::Value::Large(21)) {
        each::Value::Large(n) => assert_eq!(n, 42),
        each::Value::Small(_) => panic!("wrong variant"),
    }

    let settings = config::Settings {
        name: "api",
        ports: [80, 443],
        limit: ::std::option::Option::Some(5u8),
        hidden: 1,
    };
    assert_eq!(settings.hidden, 1);
    assert_eq!(
        settings.to_string(),
        "\n  name: api\n  ports: [80, 443]\n  limit: 5"
    );

    use ::quorvel_common::frontend::PartialClone;
    let job = clone::Job {
        id: 1,
        log: vec![1, 2],
        inner: clone::Part(9),
    };
    let copy = job.partial_clone();
    assert_eq!((copy.id, copy.log.len()), (1, 0));
    assert_eq!(copy.inner, clone::Part(9));
    let step = clone::Step::Run(4, "x".to_string()).partial_clone();
    assert_eq!(step, clone::Step::Run(4, ::std::string::String::new()));
    assert_eq!(clone::Step::Start.partial_clone(), clone::Step::Start);
    assert_eq!(
        clone::Step::Stop { code: 2 }.partial_clone(),
        clone::Step::Stop { code: 2 }
    );

    let config = ::bincode::config::standard();
    let handle = decode::Handle {
        name: "h",
        value: 5u8,
    };
    let nothing: ::std::vec::Vec<u8> = ::std::vec::Vec::new();
    assert_eq!(::bincode::encode_to_vec(&handle, config).unwrap(), nothing);
    let (decoded, _): (decode::Handle<'_>, usize) =
        ::bincode::borrow_decode_from_slice(&[], config).unwrap();
    assert_eq!(decoded.name, "none");
    let (bits, _): (decode::Bits, usize) = ::bincode::decode_from_slice(&[], config).unwrap();
    // SAFETY: `default` wrote the whole word.
    assert_eq!(unsafe { bits.word }, 7);
    let _ = unsafe { bits.bytes };
    assert_eq!(
        ::bincode::encode_to_vec(decode::Bits { word: 1 }, config).unwrap(),
        nothing
    );

    let options: tolerant::Options =
        ::serde_json::from_str(r#"{"retries": "many", "label": "x"}"#).unwrap();
    assert_eq!(options.retries, 3);
    assert_eq!(options.label, "x");
}
