#![deny(warnings)]

mod support;

use std::marker::PhantomData;

use bincode::config;
use quorvel_macros::{FakeDecode, FakeEncode};
use support::decode_both;

#[derive(Debug, PartialEq, FakeEncode, FakeDecode)]
struct Handle {
    fd: i32,
}

impl Default for Handle {
    fn default() -> Self {
        Handle { fd: -1 }
    }
}

#[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
struct Unit;

#[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
struct W<T: Copy>
where
    T: Default,
{
    x: T,
}

#[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
struct R<'a> {
    s: &'a str,
}

#[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
enum Mode {
    #[default]
    Idle,
    Busy(u64),
}

#[derive(FakeEncode, FakeDecode)]
union Bits {
    word: u32,
    bytes: [u8; 4],
}

impl Default for Bits {
    fn default() -> Self {
        Bits { word: 0xAABBCCDD }
    }
}

// A parameter default stays out of the impls. No bound is added either:
// `Self::default()` needs the type's own `T: Default`.
#[derive(Debug, Default, PartialEq, FakeEncode, FakeDecode)]
struct D<T: Default = u8> {
    t: T,
}

#[test]
fn encoding_writes_zero_bytes() {
    let cfg = config::standard();
    let zero = |bytes: Vec<u8>| assert!(bytes.is_empty(), "{bytes:?}");
    zero(bincode::encode_to_vec(Handle { fd: 3 }, cfg).unwrap());
    zero(bincode::encode_to_vec(Unit, cfg).unwrap());
    zero(bincode::encode_to_vec(W { x: 7u64 }, cfg).unwrap());
    zero(bincode::encode_to_vec(R { s: "text" }, cfg).unwrap());
    zero(bincode::encode_to_vec(Mode::Busy(9), cfg).unwrap());
    zero(
        bincode::encode_to_vec(
            Bits {
                bytes: [1, 2, 3, 4],
            },
            cfg,
        )
        .unwrap(),
    );
    zero(bincode::encode_to_vec(D::<i64> { t: 5 }, cfg).unwrap());
    let mut buffer = [0xFFu8; 4];
    assert_eq!(
        bincode::encode_into_slice(Handle { fd: 3 }, &mut buffer, cfg).unwrap(),
        0
    );
    assert_eq!(buffer, [0xFF; 4]);
}

#[test]
fn decoding_reads_nothing_and_gives_the_default() {
    let junk = [0x2A, 0xFF, 0x00, 0x13];
    assert_eq!(
        decode_both::<Handle>(&junk),
        (Handle::default(), Handle::default())
    );
    assert_eq!(decode_both::<Unit>(&[]), (Unit, Unit));
    assert_eq!(decode_both::<W<u16>>(&junk), (W { x: 0 }, W { x: 0 }));
    assert_eq!(decode_both::<Mode>(&junk), (Mode::Idle, Mode::Idle));
    assert_eq!(decode_both::<D>(&junk), (D { t: 0 }, D { t: 0 }));
    let (owned, borrowed) = decode_both::<Bits>(&junk);
    // SAFETY: every bit pattern is a valid `u32`.
    unsafe {
        assert_eq!(owned.word, 0xAABBCCDD);
        assert_eq!(borrowed.word, 0xAABBCCDD);
    }
}

#[test]
fn a_lifetime_carrying_type_borrow_decodes() {
    let cfg = config::standard();
    let bytes = vec![1u8, 2, 3];
    let (r, read): (R<'_>, usize) = bincode::borrow_decode_from_slice(&bytes, cfg).unwrap();
    assert_eq!((r, read), (R { s: "" }, 0));
    // `Decode` too: `&'a str` needs no borrow from the input for the default.
    let (r, read): (R<'static>, usize) = bincode::decode_from_slice(&bytes, cfg).unwrap();
    assert_eq!((r, read), (R { s: "" }, 0));
}

#[test]
fn any_decode_context_is_accepted() {
    struct Pool {
        _size: usize,
    }
    let cfg = config::standard();
    let (h, read): (Handle, usize) =
        bincode::decode_from_slice_with_context(&[9], cfg, Pool { _size: 4 }).unwrap();
    assert_eq!((h, read), (Handle::default(), 0));
}

// The usual use: a field that must not be stored inside a type that derives
// the real codecs. Only the other fields reach the bytes.
#[derive(Debug, PartialEq, bincode::Encode, bincode::Decode)]
struct Job {
    id: u32,
    handle: Handle,
    name: String,
}

#[test]
fn a_fake_field_inside_a_real_codec() {
    let cfg = config::standard();
    let job = Job {
        id: 7,
        handle: Handle { fd: 12 },
        name: "sync".into(),
    };
    let bytes = bincode::encode_to_vec(&job, cfg).unwrap();
    assert_eq!(
        bytes,
        bincode::encode_to_vec((7u32, "sync".to_string()), cfg).unwrap()
    );
    let (back, read): (Job, usize) = bincode::decode_from_slice(&bytes, cfg).unwrap();
    assert_eq!(read, bytes.len());
    assert_eq!(
        back,
        Job {
            id: 7,
            handle: Handle::default(),
            name: "sync".into()
        }
    );
}

// Parameters named like the ones the derives add (`E`, `D`, `Context`,
// `'de`) do not clash with them.
#[derive(Debug, PartialEq, FakeEncode, FakeDecode)]
struct Clash<'de, E, D, Context> {
    text: &'de str,
    marker: PhantomData<(E, D, Context)>,
}

impl<E, D, Context> Default for Clash<'_, E, D, Context> {
    fn default() -> Self {
        Clash {
            text: "",
            marker: PhantomData,
        }
    }
}

#[test]
fn own_parameters_named_like_the_added_ones() {
    type C = Clash<'static, u8, u16, u32>;
    assert!(bincode::encode_to_vec(C::default(), config::standard())
        .unwrap()
        .is_empty());
    assert_eq!(decode_both::<C>(&[1]), (C::default(), C::default()));
}

mod shadowing {
    // Generated code names `bincode` and the standard library by absolute
    // paths, so local items with the same names do not interfere.
    #![allow(dead_code)]
    use quorvel_macros::{FakeDecode, FakeEncode};

    struct Result;
    struct Ok;
    mod bincode {}
    mod std {}

    #[derive(Default, FakeEncode, FakeDecode)]
    pub struct Shadowed;
}

#[test]
fn generated_code_ignores_shadowing_names() {
    let cfg = config::standard();
    assert!(bincode::encode_to_vec(shadowing::Shadowed, cfg)
        .unwrap()
        .is_empty());
    let _: (shadowing::Shadowed, usize) = bincode::decode_from_slice(&[], cfg).unwrap();
}
