#![deny(warnings)]

#[path = "support/logs.rs"]
mod logs;

use quorvel_macros::deserialize_default_on_error;

/// Runs `f` and returns its result with the messages it logged.
fn logged<T>(f: impl FnOnce() -> T) -> (T, Vec<String>) {
    let (value, records) = logs::records(f);
    for (level, message) in &records {
        assert_eq!(*level, log::Level::Error, "{message}");
    }
    (value, records.into_iter().map(|(_, m)| m).collect())
}

#[deserialize_default_on_error]
#[derive(Debug, PartialEq, Eq, serde::Deserialize)]
#[serde(default)]
struct Foo {
    a: u32,
    b: String,
}

impl Default for Foo {
    fn default() -> Self {
        Foo {
            a: 5,
            b: "hello".into(),
        }
    }
}

#[test]
fn a_bad_field_takes_its_default_and_logs_once() {
    let (foo, logs) =
        logged(|| serde_json::from_str::<Foo>(r#"{ "a": "not a number", "b": "world" }"#).unwrap());
    assert_eq!(
        foo,
        Foo {
            a: 5,
            b: "world".into()
        }
    );
    assert_eq!(
        logs,
        [
            "error deserializing field 'a': invalid type: string \"not a number\", \
          expected u32 at line 1 column 21"
        ]
    );
}

#[test]
fn every_bad_field_logs_once_in_field_order() {
    let (foo, logs) = logged(|| serde_json::from_str::<Foo>(r#"{ "a": -1, "b": 12 }"#).unwrap());
    assert_eq!(foo, Foo::default());
    assert_eq!(logs.len(), 2, "{logs:?}");
    assert!(logs[0].starts_with("error deserializing field 'a': invalid value: integer `-1`"));
    assert!(logs[1].starts_with("error deserializing field 'b': invalid type: integer `12`"));
}

#[test]
fn good_and_missing_fields_log_nothing() {
    let (foo, logs) =
        logged(|| serde_json::from_str::<Foo>(r#"{ "b": "world", "a": 1 }"#).unwrap());
    assert_eq!(
        foo,
        Foo {
            a: 1,
            b: "world".into()
        }
    );
    assert!(logs.is_empty(), "{logs:?}");
    // A missing field is left to `#[serde(default)]`.
    let (foo, logs) = logged(|| serde_json::from_str::<Foo>(r#"{ "a": 2 }"#).unwrap());
    assert_eq!(
        foo,
        Foo {
            a: 2,
            b: "hello".into()
        }
    );
    assert!(logs.is_empty(), "{logs:?}");
}

#[test]
fn other_documents_still_fail_as_usual() {
    // Not a struct at all, or not well-formed: no field is reached.
    let (result, logs) = logged(|| serde_json::from_str::<Foo>("42"));
    assert!(result.is_err());
    assert!(logs.is_empty(), "{logs:?}");
    let (result, _) = logged(|| serde_json::from_str::<Foo>(r#"{ "a": 1 "#));
    assert!(result.is_err());
}

/// A nested value of the same kind, and one that fails deep inside.
#[derive(Debug, Default, PartialEq, Eq, serde::Deserialize)]
struct Point {
    x: i32,
    y: i32,
}

#[deserialize_default_on_error]
#[derive(Debug, PartialEq, Eq, serde::Deserialize)]
#[serde(default)]
struct Shape {
    origin: Point,
    sides: u8,
}

impl Default for Shape {
    fn default() -> Self {
        Shape {
            origin: Point { x: 1, y: 1 },
            sides: 4,
        }
    }
}

#[test]
fn toml_recovers_a_field_that_fails_deep_inside() {
    let (shape, logs) =
        logged(|| toml::from_str::<Shape>("sides = 3\n[origin]\nx = \"left\"\ny = 0\n").unwrap());
    assert_eq!(
        shape,
        Shape {
            origin: Point { x: 1, y: 1 },
            sides: 3
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    assert!(
        logs[0].starts_with("error deserializing field 'origin': "),
        "{logs:?}"
    );
    assert!(
        logs[0].contains("invalid type: string \"left\", expected i32"),
        "{logs:?}"
    );

    let (shape, logs) = logged(|| toml::from_str::<Shape>("sides = 300\n").unwrap());
    assert_eq!(
        shape,
        Shape {
            sides: 4,
            ..Shape::default()
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    assert!(
        logs[0].starts_with("error deserializing field 'sides': "),
        "{logs:?}"
    );
}

#[test]
fn json_values_recover_deep_errors_and_streams_whole_bad_values() {
    let document = r#"{ "origin": { "x": 2, "y": "up" }, "sides": 3 }"#;
    // A `Value` holds the whole document, so a deep error is recoverable.
    let value: serde_json::Value = serde_json::from_str(document).unwrap();
    let (shape, logs) = logged(|| serde_json::from_value::<Shape>(value).unwrap());
    assert_eq!(
        shape,
        Shape {
            origin: Point { x: 1, y: 1 },
            sides: 3
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    // A streaming deserializer recovers a bad value that it read whole.
    let (shape, logs) =
        logged(|| serde_json::from_str::<Shape>(r#"{ "origin": "center", "sides": 3 }"#).unwrap());
    assert_eq!(shape.sides, 3);
    assert_eq!(logs.len(), 1, "{logs:?}");
}

#[test]
fn a_streaming_deserializer_left_inside_a_value_can_fail_the_document() {
    // The error comes from `x`, inside `origin`: the stream is left there,
    // and the struct goes on reading from the middle of the nested value.
    let (result, logs) = logged(|| {
        serde_json::from_str::<Shape>(r#"{ "origin": { "x": "left", "y": 0 }, "sides": 3 }"#)
    });
    assert!(result.is_err(), "{result:?}");
    assert_eq!(logs.len(), 1, "{logs:?}");
}

mod gated {
    // A field under a false `cfg` takes its deserializer function with it:
    // the function for `ghost` names a type that does not exist.
    use quorvel_macros::deserialize_default_on_error;

    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Eq, serde::Deserialize)]
    #[serde(default)]
    pub struct Flags {
        pub verbose: bool,
        #[cfg(any())]
        pub ghost: NoSuchType,
        // The compiler reads `r#cfg` as `cfg`.
        #[r#cfg(any())]
        pub raw_ghost: NoSuchType,
        /// Present in this test build.
        #[cfg(test)]
        pub level: u8,
    }
}

#[test]
fn cfg_gated_fields() {
    let (flags, logs) = logged(|| {
        serde_json::from_str::<gated::Flags>(r#"{ "verbose": true, "ghost": 1, "level": "high" }"#)
            .unwrap()
    });
    assert_eq!(
        flags,
        gated::Flags {
            verbose: true,
            level: 0
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    assert!(logs[0].starts_with("error deserializing field 'level': "));
}

#[deserialize_default_on_error]
#[derive(Debug, Default, PartialEq, Eq, serde::Deserialize)]
#[serde(default)]
#[allow(non_camel_case_types)]
struct r#Event {
    r#type: String,
    r#async: bool,
    id: u64,
}

#[test]
fn raw_identifiers() {
    let (event, logs) = logged(|| {
        serde_json::from_str::<Event>(r#"{ "type": 7, "async": true, "id": 3 }"#).unwrap()
    });
    assert_eq!(
        event,
        Event {
            r#type: String::new(),
            r#async: true,
            id: 3
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    assert!(
        logs[0].starts_with("error deserializing field 'r#type': invalid type: integer `7`"),
        "{logs:?}"
    );
    // The functions are named from the identifiers' text without `r#`.
    let mut input = serde_json::Deserializer::from_str("false");
    assert!(!__deserialize_Event_async_default_on_error(&mut input).unwrap());
    let mut input = serde_json::Deserializer::from_str(r#""click""#);
    assert_eq!(
        __deserialize_Event_type_default_on_error(&mut input).unwrap(),
        "click"
    );
}

// Arguments of the attribute are never read.
#[deserialize_default_on_error(x = 1, anything at all)]
#[derive(Debug, PartialEq, Eq, serde::Deserialize)]
#[serde(default)]
struct WithArgs {
    a: u32,
    b: String,
}

impl Default for WithArgs {
    fn default() -> Self {
        WithArgs {
            a: 5,
            b: "hello".into(),
        }
    }
}

#[test]
fn arguments_are_ignored() {
    let (value, logs) = logged(|| {
        serde_json::from_str::<WithArgs>(r#"{ "a": "not a number", "b": "world" }"#).unwrap()
    });
    assert_eq!(
        value,
        WithArgs {
            a: 5,
            b: "world".into()
        }
    );
    assert_eq!(
        logs,
        [
            "error deserializing field 'a': invalid type: string \"not a number\", \
          expected u32 at line 1 column 21"
        ]
    );
}

mod visibility {
    use quorvel_macros::deserialize_default_on_error;

    /// The struct keeps its attributes, visibility and fields' own `serde`
    /// options; the where clause is dropped.
    #[deserialize_default_on_error]
    #[derive(Debug, Default, PartialEq, Eq, serde::Deserialize)]
    #[serde(default, deny_unknown_fields)]
    pub struct Renamed
    where
        u8: Copy,
    {
        #[serde(rename = "Name")]
        pub name: String,
        pub(crate) count: u16,
    }
}

#[test]
fn attributes_and_visibility_are_kept() {
    let (value, logs) = logged(|| {
        serde_json::from_str::<visibility::Renamed>(r#"{ "Name": "x", "count": -4 }"#).unwrap()
    });
    assert_eq!(
        value,
        visibility::Renamed {
            name: "x".into(),
            count: 0
        }
    );
    assert_eq!(logs.len(), 1, "{logs:?}");
    // `deny_unknown_fields` still applies: the old key is unknown now.
    let (result, _) = logged(|| serde_json::from_str::<visibility::Renamed>(r#"{ "name": "x" }"#));
    assert!(result.is_err());
}

#[deserialize_default_on_error]
#[derive(Debug, Default, PartialEq, Eq, serde::Deserialize)]
struct Empty {}

#[deserialize_default_on_error]
#[derive(Debug, Default, PartialEq, Eq, serde::Deserialize)]
struct UnitLike;

#[test]
fn structs_without_fields_become_braced() {
    assert_eq!(serde_json::from_str::<Empty>("{}").unwrap(), Empty {});
    // `UnitLike` is now `struct UnitLike {}`: a map, not `null`.
    assert_eq!(serde_json::from_str::<UnitLike>("{}").unwrap(), UnitLike {});
}

mod shadowing {
    // Generated code names outside items by absolute paths.
    #![allow(dead_code)]
    use quorvel_macros::deserialize_default_on_error;

    struct Result;
    struct Ok;
    trait Default {}
    mod std {}
    mod log {}
    mod serde {}

    #[deserialize_default_on_error]
    #[derive(Debug, ::std::default::Default, ::serde::Deserialize)]
    pub struct Shadowed {
        pub a: u8,
    }
}

#[test]
fn generated_code_ignores_shadowing_names() {
    let (value, logs) =
        logged(|| serde_json::from_str::<shadowing::Shadowed>(r#"{"a": 256}"#).unwrap());
    assert_eq!(value.a, 0);
    assert_eq!(logs.len(), 1);
}
