#![deny(warnings)]

use clap::{CommandFactory, Parser, ValueEnum};
use quorvel_macros::{CustomValueEnum, EnumAll, EnumDisplay, EnumFromStr};
use std::str::FromStr;

// All four value derives on one enum: the local `ALL` of `ValueEnum` and the
// associated `ALL` live side by side.
#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
enum Mode {
    Fast,
    SlowMotion,
    /// Only for the test suite.
    #[value_enum(skip)]
    Replay,
}

#[test]
fn from_str_ignores_ascii_case() {
    for input in ["SlowMotion", "SLOWMOTION", "slowMotion", "slowmotion"] {
        assert_eq!(input.parse::<Mode>(), Ok(Mode::SlowMotion), "{input}");
    }
    assert_eq!(<Mode as FromStr>::from_str("fAST"), Ok(Mode::Fast));
    // Skipping concerns the command line only.
    assert_eq!("replay".parse::<Mode>(), Ok(Mode::Replay));
}

#[test]
fn from_str_error_quotes_the_input_as_written() {
    let cases = [
        ("slow-motion", "invalid Mode string: 'slow-motion'"),
        ("FASTER", "invalid Mode string: 'FASTER'"),
        ("", "invalid Mode string: ''"),
        (" fast", "invalid Mode string: ' fast'"),
    ];
    for (input, error) in cases {
        let result: Result<Mode, String> = input.parse();
        assert_eq!(result, Err(error.to_string()));
    }
}

#[allow(non_camel_case_types)]
#[derive(Debug, PartialEq, EnumFromStr)]
enum Feeling {
    Ärger,
    Ölig,
    r#Type,
}

#[test]
fn from_str_leaves_non_ascii_letters_unfolded() {
    // `ÄRGER` folds to `Ärger`: only its ASCII letters change.
    assert_eq!("ÄRGER".parse::<Feeling>(), Ok(Feeling::Ärger));
    assert_eq!("ÄrGeR".parse::<Feeling>(), Ok(Feeling::Ärger));
    assert_eq!("ÖLIG".parse::<Feeling>(), Ok(Feeling::Ölig));
    assert_eq!(
        "ärger".parse::<Feeling>(),
        Err("invalid Feeling string: 'ärger'".to_string())
    );
    assert!("ölig".parse::<Feeling>().is_err());
    // A raw identifier is matched with its prefix.
    assert_eq!("R#TYPE".parse::<Feeling>(), Ok(Feeling::r#Type));
    assert!("type".parse::<Feeling>().is_err());
}

#[allow(clippy::upper_case_acronyms)]
#[derive(Debug, PartialEq, EnumFromStr)]
enum SameLetters {
    Ab,
    AB,
}

#[test]
fn from_str_prefers_the_first_of_names_equal_up_to_case() {
    assert_eq!("AB".parse::<SameLetters>(), Ok(SameLetters::Ab));
    assert_eq!("ab".parse::<SameLetters>(), Ok(SameLetters::Ab));
    assert_ne!(SameLetters::Ab, SameLetters::AB);
}

#[derive(Clone, Debug, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
enum Never {}

#[test]
fn an_empty_enum_parses_nothing_and_lists_nothing() {
    assert_eq!(
        "anything".parse::<Never>().unwrap_err(),
        "invalid Never string: 'anything'"
    );
    let all: [Never; 0] = Never::ALL;
    assert!(all.is_empty());
    assert!(Never::value_variants().is_empty());
    // Nothing can call them; they compile.
    let _: fn(&empty::Nothing) -> u8 = empty::plain;
    let _: fn(&empty::Nothing) -> empty::Nothing = empty::wrapped;
}

mod empty {
    use quorvel_macros::MatchEachVariantMacro;

    #[derive(MatchEachVariantMacro)]
    pub enum Nothing {}

    // Both rules expand to a `match` without arms.
    pub fn plain(n: &Nothing) -> u8 {
        match_each_variant!(*n, x => x)
    }

    pub fn wrapped(n: &Nothing) -> Nothing {
        match_each_variant!(*n, x => :variant(x))
    }
}

// Variants declared with an empty field list are named with it in the
// generated code, so the derives that accept them compile and work.
#[derive(Clone, Debug, PartialEq, EnumDisplay, EnumFromStr, CustomValueEnum)]
enum EmptyLists {
    Unit,
    Tuple(),
    Braced {},
}

#[test]
fn variants_with_empty_lists_parse_and_are_offered() {
    assert_eq!("tuple".parse::<EmptyLists>(), Ok(EmptyLists::Tuple()));
    assert_eq!("BRACED".parse::<EmptyLists>(), Ok(EmptyLists::Braced {}));
    assert_eq!("Unit".parse::<EmptyLists>(), Ok(EmptyLists::Unit));
    assert_eq!(
        EmptyLists::value_variants(),
        [EmptyLists::Unit, EmptyLists::Tuple(), EmptyLists::Braced {}]
    );
    let names: Vec<String> = EmptyLists::value_variants()
        .iter()
        .map(|v| v.to_possible_value().unwrap().get_name().to_string())
        .collect();
    assert_eq!(names, ["Unit", "Tuple", "Braced"]);
}

#[derive(Clone, Copy, Debug, PartialEq, EnumAll)]
enum Foo {
    A,
    B,
    C,
}

#[derive(Clone, Copy, Debug, PartialEq, EnumAll)]
#[repr(u8)]
enum Reversed {
    B = 2,
    A = 1,
}

// `ALL` is a constant: usable where a constant is required.
const FOO_COUNT: usize = Foo::ALL.len();

#[test]
fn all_lists_the_variants_in_declaration_order() {
    assert_eq!(Foo::ALL, [Foo::A, Foo::B, Foo::C]);
    assert_eq!(FOO_COUNT, 3);
    assert_eq!(Reversed::ALL, [Reversed::B, Reversed::A]);
    assert_eq!(Reversed::ALL.map(|r| r as u8), [2, 1]);
    assert_eq!(Mode::ALL, [Mode::Fast, Mode::SlowMotion, Mode::Replay]);
}

#[test]
fn value_enum_offers_the_kept_variants_by_their_names() {
    assert_eq!(Mode::value_variants(), [Mode::Fast, Mode::SlowMotion]);
    let fast = Mode::Fast.to_possible_value().unwrap();
    assert_eq!(fast.get_name(), "Fast");
    assert_eq!(
        Mode::SlowMotion.to_possible_value().unwrap().get_name(),
        "SlowMotion"
    );
    assert!(Mode::Replay.to_possible_value().is_none());
    // The trait's own lookup goes through the offered values.
    assert_eq!(
        <Mode as ValueEnum>::from_str("SlowMotion", false),
        Ok(Mode::SlowMotion)
    );
    assert!(<Mode as ValueEnum>::from_str("Replay", false).is_err());
    assert_eq!(<Mode as ValueEnum>::from_str("fast", true), Ok(Mode::Fast));
}

#[derive(Clone, Debug, PartialEq, EnumDisplay, CustomValueEnum)]
enum Attributes {
    #[value_enum()]
    Plain,
    #[value_enum()]
    #[value_enum(skip)]
    SecondSkips,
    // The second attribute is never read.
    #[value_enum(skip)]
    #[value_enum(hidden)]
    FirstSkips,
    #[value_enum[skip, skip,]]
    Brackets,
    // A raw path names the helper attribute too.
    #[r#value_enum(skip)]
    RawPath,
    /// Documented.
    #[doc = "more"]
    Documented,
}

#[test]
fn every_value_enum_attribute_is_read_until_one_skips() {
    assert_eq!(
        Attributes::value_variants(),
        [Attributes::Plain, Attributes::Documented]
    );
    for skipped in [
        Attributes::SecondSkips,
        Attributes::FirstSkips,
        Attributes::Brackets,
        Attributes::RawPath,
    ] {
        assert!(skipped.to_possible_value().is_none(), "{skipped:?}");
    }
}

#[derive(Parser, Debug)]
#[command(name = "render")]
struct Cli {
    #[arg(long, value_enum)]
    mode: Mode,
}

#[test]
fn clap_accepts_the_offered_names() {
    let cli = Cli::try_parse_from(["render", "--mode", "Fast"]).unwrap();
    assert_eq!(cli.mode, Mode::Fast);
    let cli = Cli::try_parse_from(["render", "--mode=SlowMotion"]).unwrap();
    assert_eq!(cli.mode, Mode::SlowMotion);
}

#[test]
fn clap_rejects_a_skipped_variant_and_lists_the_accepted_values() {
    for rejected in ["Replay", "fast"] {
        let error = Cli::try_parse_from(["render", "--mode", rejected]).unwrap_err();
        assert_eq!(error.kind(), clap::error::ErrorKind::InvalidValue);
        let text = error.render().to_string();
        assert!(
            text.contains(&format!("invalid value '{rejected}' for '--mode <MODE>'")),
            "{text}"
        );
        assert!(
            text.contains("[possible values: Fast, SlowMotion]"),
            "{text}"
        );
    }
    let help = Cli::command().render_help().to_string();
    assert!(
        help.contains("[possible values: Fast, SlowMotion]"),
        "{help}"
    );
}

#[test]
fn clap_builder_with_the_enum_value_parser() {
    let command = clap::Command::new("render").arg(
        clap::Arg::new("mode")
            .long("mode")
            .value_parser(clap::builder::EnumValueParser::<Mode>::new()),
    );
    let matches = command
        .clone()
        .try_get_matches_from(["render", "--mode", "SlowMotion"])
        .unwrap();
    assert_eq!(matches.get_one::<Mode>("mode"), Some(&Mode::SlowMotion));
    let error = command
        .try_get_matches_from(["render", "--mode", "Replay"])
        .unwrap_err();
    assert!(error
        .to_string()
        .contains("[possible values: Fast, SlowMotion]"));
}

// `match_each_variant!` is defined where its enum is: each enum that derives
// it below sits in a module of its own, so that no definition is in view of
// another's uses.
mod example {
    use quorvel_macros::MatchEachVariantMacro;

    #[derive(Debug, PartialEq, MatchEachVariantMacro)]
    pub enum Example {
        VariantA(u16),
        VariantB(u32),
        VariantC(u64),
    }

    impl Example {
        // One expression serves every variant, so the widest one converts
        // to its own type.
        #[allow(clippy::useless_conversion)]
        pub fn plus_twenty(&self) -> u64 {
            match_each_variant!(*self, number => u64::from(number) + 20)
        }

        pub fn bumped(&self) -> Example {
            match_each_variant!(*self, number => :variant(number + 20))
        }
    }

    pub fn doubled(values: &[Example]) -> Vec<Example> {
        values
            .iter()
            .map(|e| match_each_variant!(e, v => :variant(*v * 2)))
            .collect()
    }
}

#[test]
fn match_each_variant_runs_one_expression_per_variant() {
    use example::Example;
    assert_eq!(Example::VariantA(1).plus_twenty(), 21);
    assert_eq!(Example::VariantB(2).plus_twenty(), 22);
    assert_eq!(
        Example::VariantC(u64::from(u32::MAX)).plus_twenty(),
        4294967315
    );
}

#[test]
fn match_each_variant_wraps_in_the_matched_variant() {
    use example::Example;
    assert_eq!(Example::VariantA(1).bumped(), Example::VariantA(21));
    assert_eq!(Example::VariantB(2).bumped(), Example::VariantB(22));
    assert_eq!(Example::VariantC(3).bumped(), Example::VariantC(23));
    // The caller's binding name, used by reference.
    assert_eq!(
        example::doubled(&[Example::VariantA(5), Example::VariantC(7)]),
        [Example::VariantA(10), Example::VariantC(14)]
    );
}

mod two_enums {
    // Each derive defines `match_each_variant!`. Code between the two enums
    // uses the first definition; after the second enum, the compiler finds
    // two macro-expanded definitions in view and refuses every use as
    // ambiguous (see `ui/enum_derives/match_each_variant_two_in_scope.rs`),
    // so the second enum's macro is used from a module of its own.
    use quorvel_macros::MatchEachVariantMacro;

    #[derive(MatchEachVariantMacro)]
    pub enum Number {
        Small(u8),
        Large(u32),
    }

    #[allow(clippy::useless_conversion)]
    pub fn widen(n: &Number) -> u32 {
        match_each_variant!(*n, x => u32::from(x))
    }

    #[derive(Debug, PartialEq, MatchEachVariantMacro)]
    pub enum Label {
        Name(String),
        Code(u32),
    }
}

mod text {
    use quorvel_macros::MatchEachVariantMacro;

    // Generic over a lifetime: the arms name the type without it.
    #[derive(Debug, PartialEq, MatchEachVariantMacro)]
    pub enum Text<'a> {
        Owned(String),
        Borrowed(&'a str),
        Bytes(Vec<u8>),
    }

    pub fn len(t: &Text<'_>) -> usize {
        match_each_variant!(t, s => s.len())
    }

    // The first `n` units of the text, borrowing where the text borrows.
    pub fn prefix<'t>(t: &'t Text<'_>, n: usize) -> Text<'t> {
        match_each_variant!(t, s => :variant(s[..n].into()))
    }

    pub mod child {
        // A child module declared after the enum sees its macro; the arms
        // name the enum, so its name must be in scope here too.
        use super::Text;

        pub fn is_empty(t: &Text<'_>) -> bool {
            match_each_variant!(t, s => s.is_empty())
        }
    }
}

#[test]
fn match_each_variant_of_two_enums_in_one_module() {
    use two_enums::{Label, Number};
    assert_eq!(two_enums::widen(&Number::Small(200)), 200);
    assert_eq!(two_enums::widen(&Number::Large(70_000)), 70_000);
    assert_ne!(Label::Name("7".into()), Label::Code(7));
}

#[test]
fn match_each_variant_binds_by_reference() {
    use text::Text;
    assert_eq!(text::len(&Text::Owned("four".into())), 4);
    assert_eq!(text::len(&Text::Borrowed("abc")), 3);
    assert_eq!(text::len(&Text::Bytes(vec![1, 2])), 2);
    let owned = Text::Owned("kept".into());
    assert_eq!(text::prefix(&owned, 2), Text::Owned("ke".into()));
    assert_eq!(
        text::prefix(&Text::Borrowed("kept"), 3),
        Text::Borrowed("kep")
    );
    assert_eq!(
        text::prefix(&Text::Bytes(vec![1, 2]), 1),
        Text::Bytes(vec![1])
    );
    assert!(text::child::is_empty(&Text::Owned(String::new())));
}

macro_rules! fieldless_enum {
    ($name:ident { $($variant:ident),* }) => {
        #[derive(Clone, Debug, PartialEq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
        enum $name {
            $($variant,)*
        }
    };
}

fieldless_enum!(Direction { North, South });

macro_rules! wrapping_enum {
    ($name:ident { $($variant:ident($ty:ty)),* }) => {
        #[derive(Debug, PartialEq, quorvel_macros::MatchEachVariantMacro)]
        pub enum $name {
            $($variant($ty),)*
        }
    };
}

mod measure {
    wrapping_enum!(Measure { Meters(f64), Steps(u32) });

    pub fn doubled(m: Measure) -> Measure {
        match_each_variant!(m, x => :variant(x + x))
    }

    pub fn text(m: Measure) -> String {
        match_each_variant!(m, x => format!("{x}"))
    }
}

#[test]
fn enums_from_macro_rules_fragments() {
    assert_eq!("SOUTH".parse::<Direction>(), Ok(Direction::South));
    assert_eq!(Direction::ALL, [Direction::North, Direction::South]);
    assert_eq!(
        Direction::value_variants(),
        [Direction::North, Direction::South]
    );
    use measure::Measure;
    assert_eq!(measure::doubled(Measure::Steps(3)), Measure::Steps(6));
    assert_eq!(measure::text(Measure::Meters(1.5)), "1.5");
}

mod shadowing {
    // Generated code names `std` and `clap` by absolute paths, so local
    // items with the names it uses do not interfere.
    #![allow(dead_code, non_camel_case_types, clippy::enum_variant_names)]
    use quorvel_macros::{
        CustomValueEnum, EnumAll, EnumDisplay, EnumFromStr, MatchEachVariantMacro,
    };

    struct Result;
    struct Option;
    struct String;
    struct Some;
    struct None;
    struct Ok;
    struct Err;
    mod std {}
    mod core {}
    mod clap {}
    trait FromStr {}
    trait ValueEnum {}

    #[derive(Clone, Debug, PartialEq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
    pub enum Shadowed {
        Only,
        #[value_enum(skip)]
        Hidden,
    }

    #[derive(MatchEachVariantMacro)]
    pub enum Wrapped {
        One(u8),
    }

    pub fn unwrap(w: Wrapped) -> u8 {
        match_each_variant!(w, x => x)
    }
}

#[test]
fn generated_code_ignores_shadowing_names() {
    use shadowing::Shadowed;
    assert_eq!("ONLY".parse::<Shadowed>(), Ok(Shadowed::Only));
    assert_eq!(Shadowed::ALL, [Shadowed::Only, Shadowed::Hidden]);
    assert_eq!(Shadowed::value_variants(), [Shadowed::Only]);
    assert_eq!(shadowing::unwrap(shadowing::Wrapped::One(9)), 9);
}
