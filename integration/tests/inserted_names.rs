//! Declarations that use the names the generated code inserts beside their
//! own tokens (generic parameters, arguments, pattern bindings, associated
//! types, `Self` in copied field types), written directly and produced by
//! `macro_rules!`, whose fragments reach the macros as invisible groups. Each
//! compiles, warning-free, and behaves as without the clash.
#![deny(warnings)]

mod support;

use std::cell::RefCell;

use bincode::config;
use quorvel_common::frontend::PartialClone;
use support::decode_both;

/// Collects the messages logged on this thread.
struct Capture;

thread_local! {
    static LOGGED: RefCell<Vec<String>> = const { RefCell::new(Vec::new()) };
}

impl log::Log for Capture {
    fn enabled(&self, _: &log::Metadata<'_>) -> bool {
        true
    }
    fn log(&self, record: &log::Record<'_>) {
        LOGGED.with(|l| l.borrow_mut().push(record.args().to_string()));
    }
    fn flush(&self) {}
}

static CAPTURE: Capture = Capture;

/// Parses `json` as `T` and returns it with the messages logged meanwhile.
fn tolerant<T: serde::de::DeserializeOwned>(json: &str) -> (T, Vec<String>) {
    let _ = log::set_logger(&CAPTURE);
    log::set_max_level(log::LevelFilter::Trace);
    LOGGED.with(|l| l.borrow_mut().clear());
    let value = serde_json::from_str(json).unwrap();
    (value, LOGGED.with(|l| l.take()))
}

// The decode derive's `Context` and `'de`: the item's own name, a type its
// bounds name, a lifetime of a fragment, a higher-ranked bound.
mod codecs {
    use quorvel_macros::{FakeDecode, FakeEncode};

    pub mod own_name {
        use super::*;
        #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
        pub enum Context {
            #[default]
            A,
            B,
        }
    }

    pub mod bound {
        use super::*;
        pub struct Context;
        #[derive(Debug, Default, PartialEq)]
        pub struct Level(pub u8);
        impl From<Context> for Level {
            fn from(_: Context) -> Self {
                Level(1)
            }
        }
        #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
        pub struct S<T: From<Context> + Default> {
            pub t: T,
        }
    }

    pub mod higher_ranked {
        use super::*;
        #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
        pub struct H<T: for<'de> serde::Deserialize<'de> + Default> {
            pub t: T,
        }
        #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
        pub struct W<T>
        where
            T: for<'de> serde::Deserialize<'de> + Default,
        {
            pub t: T,
        }
    }

    macro_rules! codec_items {
        ($name:ident, $bound:ty, $l:lifetime, $c:ident) => {
            pub mod own_name {
                use super::*;
                #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
                pub enum $name {
                    #[default]
                    A,
                    B,
                }
            }

            pub mod bound {
                use super::*;
                pub struct Context;
                #[derive(Debug, Default, PartialEq)]
                pub struct Level(pub u8);
                impl From<Context> for Level {
                    fn from(_: Context) -> Self {
                        Level(1)
                    }
                }
                #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
                pub struct S<T: From<$bound> + Default> {
                    pub t: T,
                }
            }

            pub mod higher_ranked {
                use super::*;
                #[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
                pub struct H<T: for<$l> serde::Deserialize<$l> + Default> {
                    pub t: T,
                }
            }

            pub mod fragments {
                use super::*;
                #[derive(Debug, PartialEq, FakeEncode, FakeDecode)]
                pub struct L<$l, $c> {
                    pub a: Option<&$l $c>,
                }
                impl<$l, $c> Default for L<$l, $c> {
                    fn default() -> Self {
                        L { a: None }
                    }
                }
            }
        };
    }

    pub mod generated {
        use super::*;
        codec_items!(Context, Context, 'de, Context);
    }
}

#[test]
fn decode_gives_the_default_whatever_the_item_names() {
    use codecs::*;
    let junk = [0x2A, 0xFF];
    type E = own_name::Context;
    assert_eq!(decode_both::<E>(&junk), (E::A, E::A));
    type Eg = generated::own_name::Context;
    assert_eq!(decode_both::<Eg>(&junk), (Eg::A, Eg::A));

    let s = bound::S { t: bound::Level(0) };
    assert_eq!(
        decode_both::<bound::S<bound::Level>>(&junk),
        (s, bound::S::default())
    );
    type Sg = generated::bound::S<generated::bound::Level>;
    assert_eq!(decode_both::<Sg>(&junk), (Sg::default(), Sg::default()));

    type H = higher_ranked::H<u32>;
    assert_eq!(decode_both::<H>(&junk), (H { t: 0 }, H { t: 0 }));
    type W = higher_ranked::W<String>;
    assert_eq!(decode_both::<W>(&junk), (W::default(), W::default()));
    type Hg = generated::higher_ranked::H<u32>;
    assert_eq!(decode_both::<Hg>(&junk), (Hg { t: 0 }, Hg { t: 0 }));

    type L = generated::fragments::L<'static, u8>;
    assert_eq!(decode_both::<L>(&junk), (L { a: None }, L { a: None }));

    let nothing: Vec<u8> = Vec::new();
    let cfg = config::standard();
    assert_eq!(bincode::encode_to_vec(E::B, cfg).unwrap(), nothing);
    assert_eq!(bincode::encode_to_vec(Eg::B, cfg).unwrap(), nothing);
    assert_eq!(
        bincode::encode_to_vec(L { a: Some(&3) }, cfg).unwrap(),
        nothing
    );
}

// `Self::Err` beside a variant `Err`.
mod outcome {
    use quorvel_macros::EnumFromStr;

    #[derive(Debug, PartialEq, EnumFromStr)]
    pub enum Outcome {
        Ok,
        Err,
    }

    macro_rules! outcome {
        ($ok:ident, $err:ident) => {
            #[derive(Debug, PartialEq, EnumFromStr)]
            pub enum Generated {
                $ok,
                $err,
            }
        };
    }
    outcome!(Ok, Err);
}

#[test]
fn a_variant_err_parses() {
    use outcome::{Generated, Outcome};
    assert_eq!("err".parse::<Outcome>(), Ok(Outcome::Err));
    assert_eq!("OK".parse::<Outcome>(), Ok(Outcome::Ok));
    assert_eq!(
        "maybe".parse::<Outcome>(),
        Err("invalid Outcome string: 'maybe'".to_string())
    );
    assert_eq!("eRR".parse::<Generated>(), Ok(Generated::Err));
}

// The tolerant deserializer's `D`, and `Self` in its copied field types.
mod tolerant {
    use quorvel_macros::deserialize_default_on_error;
    use serde::Deserialize;

    #[deserialize_default_on_error]
    #[derive(Debug, PartialEq, Deserialize)]
    #[serde(default)]
    pub struct D {
        pub a: u32,
    }
    impl Default for D {
        fn default() -> Self {
            D { a: 7 }
        }
    }

    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Deserialize)]
    #[serde(default)]
    pub struct Holder {
        pub d: D,
        pub n: u32,
    }

    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Deserialize)]
    #[serde(default)]
    pub struct Tree {
        pub n: u32,
        pub kids: Vec<Self>,
    }

    macro_rules! tolerant_items {
        ($name:ident, $field:ty, $kids:ty) => {
            #[deserialize_default_on_error]
            #[derive(Debug, Default, PartialEq, Deserialize)]
            #[serde(default)]
            pub struct $name {
                pub d: $field,
                pub kids: $kids,
            }
        };
    }
    pub mod generated {
        use super::*;
        tolerant_items!(D, super::D, Vec<Self>);
    }
}

#[test]
fn the_tolerant_deserializer_falls_back_and_logs() {
    use tolerant::{generated, Holder, Tree, D};
    let (d, logs) = tolerant::<D>(r#"{"a": "x"}"#);
    assert_eq!((d, logs.len()), (D { a: 7 }, 1));
    assert!(
        logs[0].starts_with("error deserializing field 'a': "),
        "{logs:?}"
    );

    let (h, logs) = tolerant::<Holder>(r#"{"d": 5, "n": 2}"#);
    assert_eq!(
        (h, logs.len()),
        (
            Holder {
                d: D { a: 7 },
                n: 2
            },
            1
        )
    );
    assert!(
        logs[0].starts_with("error deserializing field 'd': "),
        "{logs:?}"
    );

    let (t, logs) = tolerant::<Tree>(r#"{"n": 1, "kids": [{"n": "x"}, {"n": 3}]}"#);
    let kid = |n| Tree { n, kids: vec![] };
    assert_eq!(
        t,
        Tree {
            n: 1,
            kids: vec![kid(0), kid(3)]
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    let (t, logs) = tolerant::<Tree>(r#"{"n": 1, "kids": 5}"#);
    assert_eq!((t, logs.len()), (kid(1), 1));

    let (g, logs) = tolerant::<generated::D>(r#"{"d": {"a": 1}, "kids": [{"d": 5}]}"#);
    let inner = generated::D {
        d: D { a: 7 },
        kids: vec![],
    };
    assert_eq!(g.d, D { a: 1 });
    assert_eq!(g.kids, [inner]);
    assert_eq!(logs.len(), 1, "{logs:?}");
}

// A field named like a const parameter of the item.
mod clone {
    #![allow(non_snake_case)]
    use quorvel_common::frontend::PartialClone;

    #[derive(Debug, Clone, PartialEq, PartialClone)]
    pub enum G<const N: usize> {
        Named { N: u8 },
        Other([u8; N]),
    }

    macro_rules! clone_items {
        ($n:ident) => {
            #[derive(Debug, Clone, PartialEq, PartialClone)]
            pub enum Generated<const $n: usize> {
                Named { $n: u8, m: [u8; $n] },
            }
        };
    }
    clone_items!(N);
}

#[test]
fn the_partial_clone_copies_a_field_named_like_a_const_parameter() {
    use clone::{Generated, G};
    assert_eq!(G::<2>::Named { N: 5 }.partial_clone(), G::Named { N: 5 });
    assert_eq!(G::<2>::Other([1, 2]).partial_clone(), G::Other([1, 2]));
    let g = Generated::<1>::Named { N: 4, m: [9] };
    assert_eq!(g.partial_clone(), g);
}

// The remaining inserted names that a declaration can capture: arguments and
// bindings whose patterns would match a constant or unit struct of the same
// name that the item uses.
mod patterns {
    #![allow(non_upper_case_globals, non_camel_case_types, non_snake_case)]
    use quorvel_macros::{
        deserialize_default_on_error, ConfigDisplay, EnumDisplay, EnumFromStr, FakeDecode,
    };
    use serde::Deserialize;

    pub const f: isize = 3;
    pub const s: isize = 4;
    // `f` of `Display::fmt`, `s` of `FromStr::from_str`.
    #[derive(Debug, PartialEq, EnumDisplay, EnumFromStr)]
    pub enum Numbered {
        Three = f,
        Four = s,
    }

    #[derive(ConfigDisplay)]
    pub struct Table<const f: usize> {
        #[cfg_display(debug_fmt)]
        pub a: [u8; f],
        pub b: Option<u8>,
    }

    // `t0` of a partial clone's positional binding; a constant `N` outside.
    #[derive(Debug, Clone, Default, PartialEq, Deserialize)]
    pub struct t0;
    pub const N: usize = 2;
    #[derive(Debug, PartialEq, quorvel_common::frontend::PartialClone)]
    pub enum Bound {
        Unit(t0, u8),
        Named { N: [u8; N] },
    }

    // `_decoder` of the decode functions.
    pub const _decoder: usize = 1;
    #[derive(Debug, Default, PartialEq, FakeDecode)]
    pub struct Decoded {
        pub a: [u8; _decoder],
    }

    // `deserializer`, `value` and `err` of the tolerant deserializer.
    #[derive(Debug, Clone, Default, PartialEq, Deserialize)]
    pub struct deserializer;
    #[derive(Debug, Clone, Default, PartialEq, Deserialize)]
    pub struct value;
    #[derive(Debug, Clone, Default, PartialEq, Deserialize)]
    pub struct err;
    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Deserialize)]
    #[serde(default)]
    pub struct Units {
        pub a: deserializer,
        pub b: value,
        pub c: err,
        pub n: u32,
    }
}

#[test]
fn arguments_and_bindings_do_not_match_the_items_constants() {
    use patterns::*;
    assert_eq!(Numbered::Four.to_string(), "Four");
    assert_eq!("three".parse::<Numbered>(), Ok(Numbered::Three));
    let table = Table::<1> { a: [7], b: None };
    assert_eq!(table.to_string(), "\n  a: [7]\n  b: <None>");
    assert_eq!(Bound::Unit(t0, 3).partial_clone(), Bound::Unit(t0, 3));
    let named = Bound::Named { N: [1, 2] };
    assert_eq!(named.partial_clone(), named);
    assert_eq!(
        decode_both::<Decoded>(&[1]),
        (Decoded::default(), Decoded::default())
    );
    let (u, logs) = tolerant::<Units>(r#"{"a": null, "b": null, "c": null, "n": "x"}"#);
    assert_eq!(u, Units::default());
    assert_eq!(logs.len(), 1, "{logs:?}");
    assert!(
        logs[0].starts_with("error deserializing field 'n': "),
        "{logs:?}"
    );
}
