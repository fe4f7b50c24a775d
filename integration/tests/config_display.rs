#![deny(warnings)]

use quorvel_macros::ConfigDisplay;
use std::fmt;
use std::path::PathBuf;

#[derive(ConfigDisplay)]
struct Plain {
    foo: u32,
    bar: String,
}

#[derive(Debug)]
struct NotDisplay(#[allow(dead_code)] String);

#[derive(ConfigDisplay)]
struct WithDebug {
    bar: bool,
    #[cfg_display(debug_fmt)]
    baz: NotDisplay,
}

#[derive(ConfigDisplay)]
struct Inner {
    foo: u32,
}

#[derive(ConfigDisplay)]
struct Outer {
    bar: u32,
    #[cfg_display(indent_nested)]
    inner: Inner,
    baz: u32,
}

#[derive(ConfigDisplay)]
struct Optional {
    a: Option<String>,
    b: Option<u32>,
}

#[test]
fn formats_the_documented_examples() {
    let plain = Plain {
        foo: 5,
        bar: "asdf".into(),
    };
    assert_eq!(
        format!("config: {}", plain),
        "config: \n  foo: 5\n  bar: asdf"
    );

    let debug = WithDebug {
        bar: true,
        baz: NotDisplay("fdsa".into()),
    };
    assert_eq!(
        format!("config: {}", debug),
        "config: \n  bar: true\n  baz: NotDisplay(\"fdsa\")"
    );

    let outer = Outer {
        bar: 3,
        inner: Inner { foo: 4 },
        baz: 5,
    };
    assert_eq!(
        format!("config: {}", outer),
        "config: \n  bar: 3\n  inner: \n    foo: 4\n  baz: 5"
    );

    let optional = Optional {
        a: Some("hello".into()),
        b: None,
    };
    assert_eq!(
        format!("config: {}", optional),
        "config: \n  a: hello\n  b: <None>"
    );
}

#[derive(ConfigDisplay)]
struct Top {
    name: &'static str,
    #[cfg_display(indent_nested)]
    outer: Outer,
}

#[test]
fn each_nesting_level_adds_two_spaces() {
    let top = Top {
        name: "top",
        outer: Outer {
            bar: 1,
            inner: Inner { foo: 2 },
            baz: 3,
        },
    };
    assert_eq!(
        top.to_string(),
        "\n  name: top\n  outer: \n    bar: 1\n    inner: \n      foo: 2\n    baz: 3"
    );
}

struct Lines(&'static str);

impl fmt::Display for Lines {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.0)
    }
}

#[derive(ConfigDisplay)]
struct NestedText {
    #[cfg_display(indent_nested)]
    text: Lines,
    #[cfg_display(indent_nested)]
    maybe: Option<Lines>,
}

#[test]
fn indent_nested_only_widens_a_line_feed_followed_by_two_spaces() {
    let value = NestedText {
        text: Lines("a\nb\n c\n  d\n   e"),
        maybe: Some(Lines("\n  x")),
    };
    assert_eq!(
        value.to_string(),
        "\n  text: a\nb\n c\n    d\n     e\n  maybe: \n    x"
    );
}

#[derive(ConfigDisplay)]
struct LastSkipped {
    first: u8,
    second: u8,
    #[cfg_display(skip)]
    #[allow(dead_code)]
    hidden: NotDisplay,
}

#[test]
fn a_skipped_last_field_leaves_no_trailing_line_feed() {
    let value = LastSkipped {
        first: 1,
        second: 2,
        hidden: NotDisplay("x".into()),
    };
    assert_eq!(value.to_string(), "\n  first: 1\n  second: 2");
}

// A raw path names the helper attribute too: the field has no `Display`.
#[derive(ConfigDisplay)]
struct RawPath {
    #[r#cfg_display(debug_fmt)]
    shown: NotDisplay,
    #[r#cfg_display(skip)]
    #[allow(dead_code)]
    hidden: NotDisplay,
}

#[test]
fn raw_helper_paths_are_read() {
    let value = RawPath {
        shown: NotDisplay("a".into()),
        hidden: NotDisplay("b".into()),
    };
    assert_eq!(value.to_string(), "\n  shown: NotDisplay(\"a\")");
}

#[derive(ConfigDisplay)]
struct Single {
    foo: u32,
}

#[test]
fn a_single_field_is_one_line_after_the_line_feed() {
    assert_eq!(Single { foo: 5 }.to_string(), "\n  foo: 5");
}

#[derive(ConfigDisplay)]
struct Paths {
    #[cfg_display(path)]
    dir: PathBuf,
    #[cfg_display(path, debug_fmt)]
    quoted: PathBuf,
    #[cfg_display(path)]
    missing: Option<PathBuf>,
    #[cfg_display(path)]
    present: Option<PathBuf>,
}

#[test]
fn path_fields_print_through_display() {
    let value = Paths {
        dir: PathBuf::from("/var/lib/app"),
        quoted: PathBuf::from("a b"),
        missing: None,
        present: Some(PathBuf::from("rel/file.txt")),
    };
    assert_eq!(
        value.to_string(),
        "\n  dir: /var/lib/app\n  quoted: \"a b\"\n  missing: <None>\n  present: rel/file.txt"
    );
}

#[derive(ConfigDisplay)]
struct OptionFlags {
    #[cfg_display(debug_fmt)]
    x: Option<u32>,
    #[cfg_display(debug_fmt)]
    y: Option<&'static str>,
    #[cfg_display(debug_fmt)]
    whole: std::option::Option<u32>,
}

#[test]
fn only_a_type_written_option_is_unwrapped() {
    let some = OptionFlags {
        x: Some(5),
        y: Some("q"),
        whole: Some(7),
    };
    assert_eq!(some.to_string(), "\n  x: 5\n  y: \"q\"\n  whole: Some(7)");
    let none = OptionFlags {
        x: None,
        y: None,
        whole: None,
    };
    assert_eq!(
        none.to_string(),
        "\n  x: <None>\n  y: <None>\n  whole: None"
    );
}

macro_rules! fragment_struct {
    ($name:ident, $plain:ty, $maybe:ty) => {
        #[derive(ConfigDisplay)]
        struct $name {
            plain: $plain,
            #[cfg_display(debug_fmt)]
            maybe: $maybe,
        }
    };
}

// A type passed as a `$t:ty` fragment arrives wrapped in an invisible group;
// it is a whole value even when it is an `Option`.
fragment_struct!(FromFragments, u16, Option<u16>);

#[test]
fn types_from_macro_fragments() {
    let value = FromFragments {
        plain: 8,
        maybe: Some(9),
    };
    assert_eq!(value.to_string(), "\n  plain: 8\n  maybe: Some(9)");
}

#[derive(ConfigDisplay)]
#[allow(non_camel_case_types)]
struct Keywords {
    r#type: &'static str,
    r#match: u8,
}

#[test]
fn raw_identifiers_keep_their_prefix_in_labels() {
    let value = Keywords {
        r#type: "t",
        r#match: 1,
    };
    assert_eq!(value.to_string(), "\n  r#type: t\n  r#match: 1");
}

#[derive(ConfigDisplay)]
struct Generic<'a, T: Clone, const N: usize>
where
    T: Send,
{
    label: &'a str,
    value: T,
    #[cfg_display(debug_fmt)]
    counts: [u8; N],
}

// A bound list ending in `+` and a colon with no bound: kept as written.
#[rustfmt::skip]
#[derive(ConfigDisplay)]
struct TrailingPlus<T: Clone +, U:> {
    t: T,
    #[cfg_display(debug_fmt)]
    u: U,
}

#[test]
fn generic_structs() {
    let value = Generic {
        label: "g",
        value: 1.5,
        counts: [1, 2],
    };
    assert_eq!(
        value.to_string(),
        "\n  label: g\n  value: 1.5\n  counts: [1, 2]"
    );
    let value = TrailingPlus { t: 'c', u: "u" };
    assert_eq!(value.to_string(), "\n  t: c\n  u: \"u\"");
}

#[test]
fn caller_width_and_flags_change_nothing() {
    let plain = Plain {
        foo: 5,
        bar: "asdf".into(),
    };
    for text in [
        format!("{:>40}", plain),
        format!("{:-<40}", plain),
        format!("{:*^40.2}", plain),
        format!("{:#}", plain),
        format!("{:#>12}", plain),
    ] {
        assert_eq!(text, "\n  foo: 5\n  bar: asdf");
    }
    let optional = Optional {
        a: Some("hello".into()),
        b: None,
    };
    assert_eq!(format!("{:>30.1}", optional), "\n  a: hello\n  b: <None>");
}
