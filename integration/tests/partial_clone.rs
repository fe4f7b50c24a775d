#![deny(warnings)]

use quorvel_common::frontend::PartialClone;

#[derive(Debug, PartialEq, PartialClone)]
struct Nested(Vec<u8>, #[partial_clone(default)] Vec<u16>, String);

#[derive(Debug, PartialEq, PartialClone)]
struct UnnamedFields(
    Vec<u8>,
    #[partial_clone(default)] Vec<u16>,
    #[partial_clone(partial)] Nested,
);

fn nested() -> Nested {
    Nested(vec![1, 2, 3], vec![4, 5, 6], "seven".to_string())
}

#[test]
fn default_fields_come_out_empty_and_the_rest_equal() {
    assert_eq!(
        nested().partial_clone(),
        Nested(vec![1, 2, 3], vec![], "seven".to_string())
    );
}

// A raw path names the helper attribute too.
#[derive(Debug, PartialEq, PartialClone)]
struct RawPath(
    #[r#partial_clone(default)] Vec<u8>,
    #[r#partial_clone(partial)] Nested,
);

#[test]
fn raw_helper_paths_are_read() {
    assert_eq!(
        RawPath(vec![1], nested()).partial_clone(),
        RawPath(vec![], Nested(vec![1, 2, 3], vec![], "seven".to_string()))
    );
}

#[test]
fn partial_fields_are_partially_cloned_recursively() {
    let value = UnnamedFields(vec![8, 9], vec![10, 11], nested());
    let copy = value.partial_clone();
    assert_eq!(
        copy,
        UnnamedFields(
            vec![8, 9],
            vec![],
            Nested(vec![1, 2, 3], vec![], "seven".to_string())
        )
    );
    // The original is untouched.
    assert_eq!(value.1, [10, 11]);
    assert_eq!((value.2).1, [4, 5, 6]);
}

#[derive(Debug, PartialEq, PartialClone)]
struct Named {
    id: u32,
    #[partial_clone(partial)]
    inner: Nested,
    /// Documentation and other attributes do not change the mode.
    #[partial_clone(default)]
    cache: Option<String>,
}

#[derive(Debug, PartialEq, PartialClone)]
struct Unit;

#[derive(Debug, PartialEq, PartialClone)]
struct EmptyBraces {}

#[derive(Debug, PartialEq, PartialClone)]
struct EmptyParens();

#[test]
fn structs_of_every_field_shape() {
    let named = Named {
        id: 7,
        inner: nested(),
        cache: Some("x".to_string()),
    };
    assert_eq!(
        named.partial_clone(),
        Named {
            id: 7,
            inner: Nested(vec![1, 2, 3], vec![], "seven".to_string()),
            cache: None,
        }
    );
    assert_eq!(Unit.partial_clone(), Unit);
    assert_eq!(EmptyBraces {}.partial_clone(), EmptyBraces {});
    assert_eq!(EmptyParens().partial_clone(), EmptyParens());
}

#[derive(Debug, PartialEq, PartialClone)]
enum Shape {
    Empty,
    Tuple(u8, #[partial_clone(default)] Vec<u8>, String),
    Record {
        x: u8,
        #[partial_clone(default)]
        y: Vec<u8>,
        #[partial_clone(partial)]
        z: Nested,
    },
    // Bindings restart at `t0` in every variant.
    Pair(#[partial_clone(partial)] Nested, u16),
    Braces {},
    Parens(),
}

#[test]
fn enum_arms_rebuild_the_matched_variant() {
    assert_eq!(Shape::Empty.partial_clone(), Shape::Empty);
    assert_eq!(
        Shape::Tuple(1, vec![2], "3".to_string()).partial_clone(),
        Shape::Tuple(1, vec![], "3".to_string())
    );
    assert_eq!(
        Shape::Record {
            x: 4,
            y: vec![5],
            z: nested()
        }
        .partial_clone(),
        Shape::Record {
            x: 4,
            y: vec![],
            z: Nested(vec![1, 2, 3], vec![], "seven".to_string())
        }
    );
    assert_eq!(
        Shape::Pair(nested(), 9).partial_clone(),
        Shape::Pair(Nested(vec![1, 2, 3], vec![], "seven".to_string()), 9)
    );
    assert_eq!(Shape::Braces {}.partial_clone(), Shape::Braces {});
    assert_eq!(Shape::Parens().partial_clone(), Shape::Parens());
}

#[derive(PartialClone)]
#[allow(dead_code)]
enum Never {}

#[test]
fn an_enum_without_variants_compiles() {
    let _: fn(&Never) -> Never = Never::partial_clone;
}

// A type implementing the trait by hand: its partial copy forgets the
// counter, which a plain clone would keep.
#[derive(Clone, Debug, PartialEq)]
struct Counter {
    name: &'static str,
    hits: u32,
}

impl PartialClone for Counter {
    fn partial_clone(&self) -> Self {
        Counter {
            name: self.name,
            hits: 0,
        }
    }
}

#[derive(Debug, PartialEq, PartialClone)]
struct Wrapper<'a, T: Clone, const N: usize>
where
    T: PartialEq,
{
    label: &'a str,
    #[partial_clone(partial)]
    value: T,
    plain: T,
    array: [u8; N],
}

#[derive(Debug, PartialEq, PartialClone)]
enum Either<T, U: Clone = u8> {
    Left(#[partial_clone(partial)] T),
    Right(U),
}

#[test]
fn generic_types_whose_parameters_implement_the_trait() {
    let counter = Counter {
        name: "page",
        hits: 12,
    };
    let w = Wrapper {
        label: "w",
        value: counter.clone(),
        plain: counter.clone(),
        array: [1, 2],
    };
    let copy = w.partial_clone();
    assert_eq!(copy.label, "w");
    assert_eq!(
        copy.value,
        Counter {
            name: "page",
            hits: 0
        }
    );
    // Cloned, not partially cloned: the counter is kept.
    assert_eq!(copy.plain, counter);
    assert_eq!(copy.array, [1, 2]);

    let left: Either<Counter, Counter> = Either::Left(counter.clone());
    assert_eq!(
        left.partial_clone(),
        Either::Left(Counter {
            name: "page",
            hits: 0
        })
    );
    let right: Either<Counter, Counter> = Either::Right(counter.clone());
    assert_eq!(right.partial_clone(), Either::Right(counter));
}

fn is_partial_clone<T: PartialClone>() {}

#[test]
fn the_bound_is_on_every_type_parameter() {
    is_partial_clone::<Wrapper<'static, Counter, 3>>();
    is_partial_clone::<Either<Counter, Counter>>();
}

macro_rules! partial_struct {
    ($name:ident { $($field:ident: $ty:ty),* }) => {
        #[derive(Debug, PartialEq, PartialClone)]
        struct $name {
            $(#[partial_clone(default)] $field: $ty,)*
        }
    };
}

partial_struct!(FromMacro { a: Vec<u8>, b: String });

#[test]
fn a_struct_from_macro_rules_fragments() {
    let value = FromMacro {
        a: vec![1],
        b: "b".to_string(),
    };
    assert_eq!(
        value.partial_clone(),
        FromMacro {
            a: vec![],
            b: String::new()
        }
    );
}

mod shadowing {
    // The generated code names the traits by absolute paths, so local items
    // with the same names do not interfere.
    #![allow(dead_code)]
    use ::quorvel_common::frontend::PartialClone;

    trait Clone {}
    trait Default {}
    mod std {}
    mod quorvel_common {}

    #[derive(PartialClone)]
    pub struct Shadowed(pub u8, #[partial_clone(default)] pub Vec<u8>);

    #[derive(PartialClone)]
    pub enum ShadowedEnum {
        A(u8, u8),
    }
}

#[test]
fn generated_code_ignores_shadowing_names() {
    use shadowing::{Shadowed, ShadowedEnum};
    let copy = Shadowed(3, vec![4]).partial_clone();
    assert_eq!((copy.0, copy.1.len()), (3, 0));
    let ShadowedEnum::A(a, b) = ShadowedEnum::A(5, 6).partial_clone();
    assert_eq!((a, b), (5, 6));
}

// The standard types whose impls the orphan rule leaves to quorvel_common.
#[derive(Debug, PartialEq, PartialClone)]
struct Page<T> {
    #[partial_clone(partial)]
    summary: Option<Nested>,
    #[partial_clone(partial)]
    rows: Vec<Nested>,
    #[partial_clone(partial)]
    boxed: Box<Nested>,
    #[partial_clone(partial)]
    nothing: Option<Nested>,
    #[partial_clone(partial)]
    deep: Vec<Option<Box<Counter>>>,
    #[partial_clone(partial)]
    items: Vec<T>,
}

#[test]
fn option_vec_and_box_partially_clone_what_they_hold() {
    let counter = Counter { name: "c", hits: 4 };
    let page = Page {
        summary: Some(nested()),
        rows: vec![nested(), Nested(vec![], vec![1], String::new())],
        boxed: Box::new(nested()),
        nothing: None,
        deep: vec![None, Some(Box::new(counter.clone()))],
        items: vec![5u32, 6],
    };
    let trimmed = || Nested(vec![1, 2, 3], vec![], "seven".to_string());
    let copy = page.partial_clone();
    assert_eq!(copy.summary, Some(trimmed()));
    assert_eq!(
        copy.rows,
        [trimmed(), Nested(vec![], vec![], String::new())]
    );
    assert_eq!(*copy.boxed, trimmed());
    assert_eq!(copy.nothing, None);
    let kept = Counter { hits: 0, ..counter };
    assert_eq!(copy.deep, [None, Some(Box::new(kept))]);
    assert_eq!(copy.items, [5, 6]);
}

#[test]
fn scalars_and_strings_are_cloned() {
    fn check<T: PartialClone + PartialEq + std::fmt::Debug>(value: T) {
        assert_eq!(value.partial_clone(), value);
    }
    check(true);
    check('q');
    check(i8::MIN);
    check(i16::MIN);
    check(i32::MIN);
    check(i64::MIN);
    check(i128::MIN);
    check(isize::MIN);
    check(u8::MAX);
    check(u16::MAX);
    check(u32::MAX);
    check(u64::MAX);
    check(u128::MAX);
    check(usize::MAX);
    check(1.5f32);
    check(-2.25f64);
    check(String::from("text"));
    // A generic type over them gets its impl.
    is_partial_clone::<Page<f64>>();
    is_partial_clone::<Either<u8, String>>();
}
