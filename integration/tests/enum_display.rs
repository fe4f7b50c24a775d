#![deny(warnings)]

use quorvel_macros::EnumDisplay;

#[derive(Debug, EnumDisplay)]
enum Color {
    Red,
    Green,
    Blue,
}

#[test]
fn to_str_and_to_string_give_the_variant_name() {
    let all = [Color::Red, Color::Green, Color::Blue];
    let names: Vec<&'static str> = all.iter().map(Color::to_str).collect();
    assert_eq!(names, ["Red", "Green", "Blue"]);
    assert_eq!(Color::Green.to_string(), "Green");
    assert_eq!(format!("[{}]", Color::Blue), "[Blue]");
}

#[allow(non_camel_case_types)]
#[derive(EnumDisplay)]
enum Keyword {
    r#Type,
    r#match,
    Plain,
}

#[test]
fn raw_identifiers_keep_their_prefix() {
    assert_eq!(Keyword::r#Type.to_str(), "r#Type");
    assert_eq!(Keyword::r#match.to_string(), "r#match");
    assert_eq!(Keyword::Plain.to_str(), "Plain");
}

#[derive(EnumDisplay)]
enum EmptyLists {
    Unit,
    Tuple(),
    Braced {},
}

#[test]
fn empty_field_lists_count_as_fieldless() {
    assert_eq!(EmptyLists::Unit.to_str(), "Unit");
    assert_eq!(EmptyLists::Tuple().to_str(), "Tuple");
    assert_eq!(EmptyLists::Braced {}.to_string(), "Braced");
}

#[derive(Clone, Copy, EnumDisplay)]
#[repr(u8)]
enum Level {
    Low = 1,
    High = 5 + 5,
}

#[test]
fn discriminants_are_ignored() {
    assert_eq!(Level::Low.to_str(), "Low");
    assert_eq!(Level::High.to_string(), "High");
    assert_eq!(Level::High as u8, 10);
}

#[derive(EnumDisplay)]
#[allow(dead_code)]
enum Never {}

#[test]
fn an_empty_enum_compiles() {
    // The generated `to_str` matches on no arms; nothing can call it.
    let _: fn(&Never) -> &'static str = Never::to_str;
}

macro_rules! fieldless_enum {
    ($vis:vis $name:ident { $($variant:ident = $value:expr),* $(,)? }) => {
        #[derive(Debug, EnumDisplay)]
        $vis enum $name {
            $($variant = $value,)*
        }
    };
}

fieldless_enum!(pub Direction { North = 1, South = 2 + 1 });
fieldless_enum!(Quiet { Hush = 0 });

#[test]
fn an_enum_from_macro_rules_fragments() {
    assert_eq!(Direction::North.to_str(), "North");
    assert_eq!(Direction::South.to_string(), "South");
    assert_eq!(Quiet::Hush.to_str(), "Hush");
}

mod shadowing {
    // Generated code names the standard library by absolute paths, so local
    // items with the same names do not interfere.
    #![allow(dead_code)]
    use quorvel_macros::EnumDisplay;

    struct Result;
    mod std {}
    mod core {}
    trait Display {}

    #[derive(EnumDisplay)]
    pub enum Shadowed {
        Only,
    }
}

#[test]
fn generated_code_ignores_shadowing_names() {
    assert_eq!(shadowing::Shadowed::Only.to_string(), "Only");
}
