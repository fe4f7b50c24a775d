//! Declarations that use the names the generated code inserts beside their
//! own tokens (generic parameters, arguments, pattern bindings, associated
//! types, `Self` in copied field types), written directly and produced by
//! `macro_rules!`, whose fragments reach the macros as invisible groups. Each
//! compiles, warning-free, and behaves as without the clash.
#![deny(warnings)]

#[path = "support/logs.rs"]
mod logs;
mod support;

use bincode::config;
use quorvel_common::frontend::PartialClone;
use support::decode_both;

/// Parses `json` as `T` and returns it with the messages logged meanwhile.
fn tolerant<T: serde::de::DeserializeOwned>(json: &str) -> (T, Vec<String>) {
    let (value, records) = logs::records(|| serde_json::from_str(json).unwrap());
    (value, records.into_iter().map(|(_, m)| m).collect())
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

// Where nothing clashes the usual names stay, and they compile: an item
// named like an inserted binding (an enum's or braced struct's name is a
// type only), a field type the decode impls never emit, a tolerant struct
// whose `D` field is gated by a condition.
mod no_clash {
    #![allow(non_camel_case_types, dead_code)]
    use quorvel_common::frontend::PartialClone;
    use quorvel_macros::{
        deserialize_default_on_error, ConfigDisplay, EnumDisplay, EnumFromStr, FakeDecode,
        FakeEncode,
    };
    use serde::Deserialize;

    #[derive(Debug, PartialEq, EnumDisplay)]
    pub enum f {
        A,
    }
    #[derive(Debug, PartialEq, EnumFromStr)]
    pub enum s {
        A,
    }
    #[derive(Debug, Clone, PartialEq, PartialClone)]
    pub enum t0 {
        A(u8),
        t1(u8),
    }
    #[derive(ConfigDisplay)]
    pub struct g {
        pub a: u8,
    }
    pub struct Context;
    #[derive(Default, FakeEncode, FakeDecode)]
    pub struct F {
        pub c: Option<Context>,
        pub h: Option<for<'de> fn(&'de u8)>,
    }

    // A type parameter is not a value: the field binds under its own name.
    #[derive(Debug, Clone, PartialEq, PartialClone)]
    #[allow(non_snake_case)]
    pub enum V<T: Clone + PartialClone> {
        V { T: T },
    }
    #[derive(Default, FakeEncode, FakeDecode)]
    pub struct _decoder {
        pub a: u8,
    }

    #[derive(Debug, Default, PartialEq, Deserialize)]
    pub struct D(pub u8);
    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Deserialize)]
    #[serde(default)]
    pub struct Gated {
        #[cfg(any())]
        pub d: D,
        pub n: u32,
    }

    macro_rules! no_clash_items {
        ($f:ident, $s:ident, $g:ident, $t0:ident, $ctx:ty, $l:lifetime, $d:ty) => {
            #[derive(Debug, PartialEq, EnumDisplay)]
            pub enum $f {
                A,
            }
            #[derive(Debug, PartialEq, EnumFromStr)]
            pub enum $s {
                A,
            }
            #[derive(ConfigDisplay)]
            pub struct $g {
                pub a: u8,
            }
            #[derive(Debug, Clone, PartialEq, PartialClone)]
            pub enum $t0 {
                A(u8),
            }
            #[derive(Default, FakeEncode, FakeDecode)]
            pub struct G {
                pub c: Option<$ctx>,
                pub h: Option<for<$l> fn(&$l u8)>,
            }
            #[deserialize_default_on_error]
            #[derive(Debug, Default, PartialEq, Deserialize)]
            #[serde(default)]
            pub struct Gated {
                #[cfg(any())]
                pub d: $d,
                pub n: u32,
            }
        };
    }
    pub mod generated {
        use super::*;
        no_clash_items!(f, s, g, t0, super::Context, 'de, super::D);
    }
}

#[test]
fn items_named_like_inserted_names_compile_without_renaming() {
    use no_clash::*;
    assert_eq!(f::A.to_string(), "A");
    assert_eq!("a".parse::<s>(), Ok(s::A));
    assert_eq!(t0::t1(4).partial_clone(), t0::t1(4));
    assert_eq!(g { a: 2 }.to_string(), "\n  a: 2");
    let _ = decode_both::<F>(&[1]);
    let _ = decode_both::<_decoder>(&[1]);
    assert_eq!(V::V { T: 3u8 }.partial_clone(), V::V { T: 3 });
    assert_eq!(generated::f::A.to_string(), "A");
    assert_eq!("A".parse::<generated::s>(), Ok(generated::s::A));
    assert_eq!(generated::g { a: 1 }.to_string(), "\n  a: 1");
    assert_eq!(generated::t0::A(1).partial_clone(), generated::t0::A(1));
    let _ = decode_both::<generated::G>(&[1]);
    let (gated, logs) = tolerant::<Gated>(r#"{"n": "x"}"#);
    assert_eq!((gated, logs.len()), (Gated::default(), 1));
    let (gated, logs) = tolerant::<generated::Gated>(r#"{"n": 2}"#);
    assert_eq!((gated, logs.len()), (generated::Gated { n: 2 }, 0));
}

// A parameter named like its own item: the impls name it under a fresh
// name, in their headers, bounds and where clauses. (The standard derives
// fail on such items, so the other impls are written by hand.)
mod own_named_parameter {
    #![allow(non_camel_case_types)]
    use quorvel_common::frontend::PartialClone;
    use quorvel_macros::{ConfigDisplay, FakeDecode, FakeEncode};

    #[derive(FakeEncode, FakeDecode, PartialClone)]
    pub enum A<A: Clone> {
        Peek,
        A(A),
    }
    // `#[derive(Default)]`, which clippy would have, fails on `A<A>` too.
    #[allow(clippy::derivable_impls)]
    impl<T: Clone> Default for A<T> {
        fn default() -> Self {
            A::Peek
        }
    }

    #[derive(FakeEncode, FakeDecode, PartialClone)]
    pub struct N<const N: usize>(pub [u8; N]);
    impl<const M: usize> Default for N<M> {
        fn default() -> Self {
            N([0; M])
        }
    }

    #[derive(ConfigDisplay, PartialClone, FakeEncode)]
    pub struct B<B: Clone, T: From<B> + Clone>
    where
        B: std::fmt::Debug,
    {
        pub b: B,
        pub t: T,
    }

    macro_rules! own_named {
        ($name:ident, $c:ident) => {
            #[derive(FakeEncode, FakeDecode, PartialClone)]
            pub enum $name<$name: Clone> {
                Peek,
                $name($name),
            }
            impl<T: Clone> Default for $name<T> {
                fn default() -> Self {
                    $name::Peek
                }
            }
            #[derive(FakeEncode, PartialClone)]
            pub struct $c<const $c: usize>(pub [u8; $c]);
        };
    }
    pub mod generated {
        use super::*;
        own_named!(A, N);
    }
}

#[test]
fn a_parameter_named_like_its_item_compiles() {
    use own_named_parameter::*;
    assert!(matches!(A::A(3u8).partial_clone(), A::A(3)));
    let (a, b) = decode_both::<A<u8>>(&[1]);
    assert!(matches!((a, b), (A::Peek, A::Peek)));
    assert_eq!(N([1, 2]).partial_clone().0, [1, 2]);
    assert_eq!(decode_both::<N<2>>(&[1]).0 .0, [0; 2]);
    let b = B { b: 1u8, t: 2u32 };
    assert_eq!(b.to_string(), "\n  b: 1\n  t: 2");
    assert_eq!(b.partial_clone().t, 2);
    let nothing: Vec<u8> = Vec::new();
    let cfg = config::standard();
    assert_eq!(bincode::encode_to_vec(&b, cfg).unwrap(), nothing);
    assert!(matches!(
        generated::A::A(5u16).partial_clone(),
        generated::A::A(5)
    ));
    assert_eq!(generated::N::<1>([7]).partial_clone().0, [7]);
}

// A field under `cfg_attr` conditions: its function exists exactly when the
// field does, without the helper attributes the `cfg_attr` also applies.
mod cfg_attr_fields {
    use quorvel_macros::deserialize_default_on_error;
    use serde::Deserialize;

    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Deserialize)]
    #[serde(default)]
    pub struct Gated {
        #[cfg_attr(all(), serde(rename = "gone"), cfg(any()))]
        pub gone: u32,
        #[cfg_attr(any(), cfg(any()))]
        #[cfg_attr(all(), serde(rename = "k"))]
        pub kept: u32,
        #[cfg_attr(all(), cfg_attr(all(), doc = "nested", cfg(all())), cfg(all()))]
        pub nested: u32,
        #[cfg_attr(all(), cfg_attr(all(), serde(skip), cfg(any())))]
        pub nested_gone: u32,
        #[r#cfg(any())]
        pub raw_gone: u32,
    }

    macro_rules! gated {
        ($p:meta, $c:meta) => {
            #[deserialize_default_on_error]
            #[derive(Debug, Default, PartialEq, Deserialize)]
            #[serde(default)]
            pub struct Generated {
                #[cfg_attr($p, serde(rename = "g"), cfg($c))]
                pub gone: u32,
                pub n: u32,
            }
        };
    }
    gated!(all(), any());
}

#[test]
fn functions_follow_their_fields_cfg_attr_conditions() {
    use cfg_attr_fields::{Gated, Generated};
    let (g, logs) = tolerant::<Gated>(r#"{"k": "x", "nested": 4, "nested_gone": 1}"#);
    assert_eq!(g, Gated { kept: 0, nested: 4 });
    assert_eq!(logs.len(), 1, "{logs:?}");
    assert!(
        logs[0].starts_with("error deserializing field 'kept': "),
        "{logs:?}"
    );
    let (g, logs) = tolerant::<Generated>(r#"{"n": 3}"#);
    assert_eq!((g, logs.len()), (Generated { n: 3 }, 0));
}
