//! Packed structs (`#[repr(packed)]`, `packed(N)`, beside other hints, from
//! `cfg_attr`, and produced by `macro_rules!`, whose `meta` and `literal`
//! fragments reach the macros as invisible groups). Their fields may sit
//! unaligned and cannot be borrowed (E0793), so generated code reads each
//! one by value; each item compiles, warning-free, and behaves as an aligned
//! one would.
#![deny(warnings)]
// The plain `repr(packed)` is what real crates write.
#![allow(clippy::repr_packed_without_abi)]

use std::mem::align_of;
use std::path::Path;

use quorvel_common::frontend::PartialClone;
use quorvel_macros::{deserialize_default_on_error, ConfigDisplay};

/// Copied by its own `PartialClone`, which keeps only the first field.
#[derive(Clone, Copy, Debug, Default, PartialEq, ConfigDisplay)]
pub struct Inner {
    kept: u16,
    dropped: u16,
}

impl PartialClone for Inner {
    fn partial_clone(&self) -> Self {
        Inner {
            kept: self.kept,
            dropped: 0,
        }
    }
}

#[derive(Clone, Copy, Debug, PartialEq, PartialClone)]
#[repr(packed)]
pub struct Transition {
    byte: u8,
    next: u32,
    #[partial_clone(partial)]
    inner: Inner,
    #[partial_clone(default)]
    reset: u64,
}

#[derive(Clone, Copy, Debug, PartialEq, PartialClone)]
#[repr(C, packed(2))]
pub struct Tuple(u8, u32, #[partial_clone(default)] u64);

#[derive(Clone, Copy, Debug, PartialEq, PartialClone, ConfigDisplay)]
#[cfg_attr(all(), repr(packed))]
pub struct Generic<T: Copy> {
    byte: u8,
    value: T,
}

/// Every shape of field line; the struct itself is not `Copy`, its fields
/// are.
#[derive(ConfigDisplay)]
#[repr(packed)]
pub struct Limits {
    byte: u8,
    next: u32,
    #[cfg_display(debug_fmt)]
    letter: char,
    some: Option<u64>,
    #[cfg_display(debug_fmt)]
    none: Option<u64>,
    #[cfg_display(path)]
    dir: &'static Path,
    #[cfg_display(indent_nested)]
    inner: Inner,
}

macro_rules! packed_items {
    ($(#[$m:meta])* ; $hint:meta, $align:literal, $ty:ty) => {
        $(#[$m])*
        #[derive(Clone, Copy, Debug, PartialEq, PartialClone, ConfigDisplay)]
        pub struct FromMeta {
            byte: u8,
            next: $ty,
        }

        #[derive(Clone, Copy, Debug, PartialEq, PartialClone, ConfigDisplay)]
        #[repr(C, $hint)]
        pub struct FromHint {
            byte: u8,
            next: $ty,
        }

        #[derive(Clone, Copy, Debug, PartialEq, PartialClone)]
        #[repr(packed($align))]
        pub struct FromLiteral($ty, #[partial_clone(default)] $ty);
    };
}

packed_items!(#[repr(C, packed)] ; packed, 2, u32);

#[test]
fn partial_clone_reads_packed_fields_by_value() {
    assert_eq!(align_of::<Transition>(), 1);
    assert_eq!(align_of::<Tuple>(), 2);
    let t = Transition {
        byte: 1,
        next: 0x0102_0304,
        inner: Inner {
            kept: 5,
            dropped: 6,
        },
        reset: 7,
    };
    let copy = t.partial_clone();
    assert_eq!(
        copy,
        Transition {
            byte: 1,
            next: 0x0102_0304,
            inner: Inner {
                kept: 5,
                dropped: 0
            },
            reset: 0,
        }
    );
    assert_eq!(Tuple(1, 2, 3).partial_clone(), Tuple(1, 2, 0));
    let g = Generic {
        byte: 1,
        value: Inner {
            kept: 2,
            dropped: 3,
        },
    };
    assert_eq!(align_of::<Generic<Inner>>(), 1);
    assert_eq!(g.partial_clone(), g);
}

#[test]
fn config_display_reads_packed_fields_by_value() {
    assert_eq!(align_of::<Limits>(), 1);
    let limits = Limits {
        byte: 1,
        next: 70_000,
        letter: 'x',
        some: Some(3),
        none: None,
        dir: Path::new("/tmp/q"),
        inner: Inner {
            kept: 4,
            dropped: 5,
        },
    };
    assert_eq!(
        format!("config: {}", limits),
        "config: \n  byte: 1\n  next: 70000\n  letter: 'x'\n  some: 3\n  none: \
         <None>\n  dir: /tmp/q\n  inner: \n    kept: 4\n    dropped: 5"
    );
    let g = Generic {
        byte: 2,
        value: Inner {
            kept: 3,
            dropped: 4,
        },
    };
    assert_eq!(
        g.to_string(),
        "\n  byte: 2\n  value: \n  kept: 3\n  dropped: 4"
    );
}

#[test]
fn packed_items_from_macro_rules() {
    assert_eq!(align_of::<FromMeta>(), 1);
    assert_eq!(align_of::<FromHint>(), 1);
    assert_eq!(align_of::<FromLiteral>(), 2);
    let m = FromMeta { byte: 1, next: 2 };
    assert_eq!(m.partial_clone(), m);
    assert_eq!(m.to_string(), "\n  byte: 1\n  next: 2");
    let h = FromHint { byte: 3, next: 4 };
    assert_eq!(h.partial_clone(), h);
    assert_eq!(h.to_string(), "\n  byte: 3\n  next: 4");
    let l = FromLiteral(5, 6);
    assert_eq!(l.partial_clone(), FromLiteral(5, 0));
}

/// The tolerant deserializer moves a field out of a default value, which a
/// packed struct allows: nothing is borrowed.
#[deserialize_default_on_error]
#[derive(Debug, PartialEq, serde::Deserialize)]
#[serde(default)]
#[repr(packed)]
struct Tolerant {
    byte: u8,
    count: u32,
}

impl Default for Tolerant {
    fn default() -> Self {
        Tolerant { byte: 7, count: 1 }
    }
}

#[test]
fn default_on_error_takes_a_packed_struct() {
    assert_eq!(align_of::<Tolerant>(), 1);
    let parsed: Tolerant = serde_json::from_str(r#"{"byte": "x", "count": 5}"#).unwrap();
    assert_eq!(parsed, Tolerant { byte: 7, count: 5 });
}
