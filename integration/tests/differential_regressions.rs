//! Declarations the differential check (`tools/difftest.py`) generated and
//! the macros once failed on, kept as generated apart from the support code
//! they lean on. Each must expand, and the generated code compile.
#![deny(warnings)]
// The discriminants are kept as generated.
#![allow(
    dead_code,
    clippy::erasing_op,
    clippy::identity_op,
    clippy::unnecessary_cast
)]

use quorvel_common::frontend::PartialClone;
use quorvel_macros::{FakeDecode, FakeEncode, MatchEachVariantMacro};

/// Stands in for the generator's own helper type.
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct Leaf(pub u8);

impl PartialClone for Leaf {
    fn partial_clone(&self) -> Self {
        Leaf(0)
    }
}

pub trait Tr {
    type X;
}
impl Tr for u8 {
    type X = u8;
}

// `if true { .. } else { .. }` in a discriminant: `true` was read as a path.
mod if_true_discriminant {
    use super::*;

    #[repr(u8)]
    #[derive(
        quorvel_macros::FakeEncode,
        FakeDecode,
        ::quorvel_macros::PartialClone,
        quorvel_macros::MatchEachVariantMacro,
    )]
    pub enum Result<T, U: (Clone)>
    where
        Vec<T>: std::fmt::Debug,
    {
        Some(<u8 as Tr>::X) = 14 + 0 * (u8::MAX as u8),
        B(std::marker::PhantomData<(u8, String)>),
        Ok(std::marker::PhantomData<U>) = if true { 25 } else { 0 },
        Unit(
            /// A field.
            Option<Leaf>,
        ) = 44 + 0 * (u8::MAX as u8),
        P4(#[partial_clone(default)] std::marker::PhantomData<T>),
    }

    impl<T, U: (Clone)> Result<T, U>
    where
        Vec<T>: std::fmt::Debug,
    {
        fn default() -> Self {
            Self::B(std::marker::PhantomData)
        }
        fn each(&self) {
            match_each_variant!(self, v => { let _ = v; })
        }
    }
}

// The same, with `true` and `false` elsewhere in discriminant expressions.
mod bool_literals {
    use super::*;

    #[derive(FakeEncode, FakeDecode, PartialClone, Debug, PartialEq)]
    #[repr(i32)]
    pub enum Flags<const B: bool = true> {
        A = if false { 1 } else { -1 },
        B = [2, 3][true as usize],
        C = (false, 7).1,
    }

    impl<const B: bool> Flags<B> {
        fn default() -> Self {
            Self::A
        }
    }

    #[derive(MatchEachVariantMacro)]
    pub enum One {
        A(u8),
        B(String),
    }

    pub fn lengths(one: &One) -> usize {
        match_each_variant!(one, v => v.to_string().len())
    }
}

#[test]
fn regressions_expand_and_work() {
    use if_true_discriminant::Result;
    let r: Result<Leaf, Leaf> = Result::Some(3);
    assert!(matches!(r.partial_clone(), Result::Some(3)));
    assert!(matches!(
        Result::<Leaf, Leaf>::Unit(Some(Leaf(1))).partial_clone(),
        Result::Unit(Some(Leaf(1)))
    ));
    assert_eq!(
        bool_literals::Flags::<true>::B.partial_clone(),
        bool_literals::Flags::B
    );
    assert_eq!(bool_literals::Flags::<true>::C as i32, 7);
    assert_eq!(bool_literals::lengths(&bool_literals::One::A(100)), 3);
    assert_eq!(
        bool_literals::lengths(&bool_literals::One::B("ab".into())),
        2
    );
    let cfg = bincode::config::standard();
    assert!(bincode::encode_to_vec(bool_literals::Flags::<true>::A, cfg)
        .unwrap()
        .is_empty());
}
