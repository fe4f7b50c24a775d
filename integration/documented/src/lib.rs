//! A library crate as an application's strictest crates write them, using
//! every macro on public, documented items, generic ones among them
//! (lifetimes, type and const parameters): it builds, and passes clippy on
//! stable and nightly, only while no lint of the set below fires on what the
//! macros generate. A lint that fired on tokens written here, such as an
//! expression handed to `match_each_variant!`, would be allowed at that use,
//! with the reason; none does.

#![deny(
    warnings,
    clippy::all,
    clippy::pedantic,
    clippy::nursery,
    rust_2018_idioms,
    unused_qualifications,
    unreachable_pub,
    missing_docs,
    missing_debug_implementations,
    trivial_casts,
    trivial_numeric_casts,
    unused_results,
    unsafe_code,
    let_underscore_drop,
    single_use_lifetimes,
    elided_lifetimes_in_paths
)]

use std::fmt;

use quorvel_common::frontend::PartialClone;
use quorvel_macros::{
    deserialize_default_on_error, ConfigDisplay, CustomValueEnum, EnumAll, EnumDisplay,
    EnumFromStr, FakeDecode, FakeEncode, MatchEachVariantMacro,
};

/// How much a job matters.
#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
pub enum Priority {
    /// Whenever there is time.
    Low,
    /// Before everything else.
    High,
    /// Only when asked for by name.
    #[value_enum(skip)]
    Hidden,
}

/// A level on a scale of `N`. The enum derives name the type without its
/// parameters, so a generic enum needs a default for each.
#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
pub enum Level<const N: usize = 3> {
    /// The lowest.
    Bottom,
    /// The highest.
    Top,
}

/// Values borrowed, or held, in rows of `N`. In a module of its own: each
/// enum deriving `MatchEachVariantMacro` defines its own `match_each_variant!`,
/// and this one comes before the crate's other.
pub mod held {
    /// A row of `N` values, borrowed or owned.
    #[derive(Debug, quorvel_macros::MatchEachVariantMacro)]
    pub enum Held<'a, T, const N: usize> {
        /// Borrowed from elsewhere.
        Borrowed(&'a [T; N]),
        /// Owned here.
        Owned([T; N]),
    }

    impl<T, const N: usize> Held<'_, T, N> {
        /// How many values the row holds.
        #[must_use]
        pub const fn count(&self) -> usize {
            match_each_variant!(self, v => v.len())
        }
    }
}

/// A measured quantity in one of three widths.
#[derive(Debug, MatchEachVariantMacro)]
pub enum Quantity {
    /// A small one.
    Small(u16),
    /// A medium one.
    Medium(u32),
    /// A large one.
    Large(u64),
}

impl Quantity {
    /// The quantity widened to `u128`.
    #[must_use]
    pub fn widened(&self) -> u128 {
        match_each_variant!(*self, n => u128::from(n))
    }

    /// The quantity one larger, in the same width.
    #[must_use]
    pub const fn bumped(&self) -> Self {
        match_each_variant!(*self, n => :variant(n.saturating_add(1)))
    }
}

/// Settings of a job.
#[derive(Debug, ConfigDisplay, PartialClone, FakeEncode, FakeDecode, Default)]
pub struct Settings {
    /// The job's name.
    pub name: String,
    /// What it has seen so far.
    #[partial_clone(default)]
    #[cfg_display(debug_fmt)]
    pub history: Vec<u32>,
    /// Its priority, if one was set.
    #[cfg_display(debug_fmt)]
    pub priority: Option<Priority>,
    /// Where its files go.
    #[cfg_display(path)]
    pub dir: std::path::PathBuf,
    /// Its limits.
    #[cfg_display(indent_nested)]
    #[partial_clone(partial)]
    pub limits: Limits,
    /// Not shown.
    #[cfg_display(skip)]
    pub secret: String,
}

/// Limits of a job.
#[derive(Debug, Clone, ConfigDisplay, PartialClone, FakeEncode, FakeDecode, Default)]
pub struct Limits {
    /// How many workers run at once.
    pub workers: u32,
}

/// A labelled row of `N` values, borrowing its label.
#[derive(Debug, ConfigDisplay, PartialClone, FakeEncode, FakeDecode)]
pub struct Row<'a, T, const N: usize>
where
    T: Clone + Default,
{
    /// What the row is called.
    pub label: &'a str,
    /// Its first value.
    pub first: T,
    /// Every value.
    #[cfg_display(debug_fmt)]
    pub values: [T; N],
}

/// An unlabelled row of default values, what decoding gives.
impl<T: Clone + Default, const N: usize> Default for Row<'_, T, N> {
    fn default() -> Self {
        Self {
            label: "",
            first: T::default(),
            values: std::array::from_fn(|_| T::default()),
        }
    }
}

/// A tree of borrowed names, generic over its leaves.
#[derive(Debug, Default, PartialClone, FakeEncode, FakeDecode)]
pub enum Tree<'a, 'b: 'a, T, const N: usize> {
    /// Nothing.
    #[default]
    Empty,
    /// A leaf and its name.
    Leaf(&'a str, #[partial_clone(default)] Vec<T>),
    /// A node and its children.
    Node {
        /// Its name.
        name: &'b str,
        /// Its children.
        #[partial_clone(partial)]
        children: Vec<Self>,
    },
}

/// Raw words, encoded as nothing.
#[derive(FakeEncode, FakeDecode)]
pub union Word {
    /// As a number.
    pub value: u32,
    /// As bytes.
    pub bytes: [u8; 4],
}

impl Default for Word {
    fn default() -> Self {
        Self { value: 0 }
    }
}

impl fmt::Debug for Word {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("Word")
    }
}

/// Settings read from a file, each falling back to its default.
#[deserialize_default_on_error]
#[derive(serde::Deserialize, Default, Debug)]
pub struct FileSettings {
    /// How many workers run.
    pub workers: u32,
    /// Where the output goes.
    pub output: String,
    /// Its priority, by name.
    #[serde(default)]
    pub priority: Option<String>,
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_generated_items_work() {
        assert_eq!(Priority::High.to_str(), "High");
        assert_eq!(
            Priority::ALL,
            [Priority::Low, Priority::High, Priority::Hidden]
        );
        assert_eq!("low".parse::<Priority>(), Ok(Priority::Low));
        assert_eq!(
            <Priority as clap::ValueEnum>::value_variants(),
            [Priority::Low, Priority::High]
        );
        assert_eq!(Level::ALL, [Level::Bottom, Level::Top]);
        assert_eq!(
            "TOP".parse::<Level>().map(|l| l.to_string()),
            Ok("Top".into())
        );
        assert_eq!(Quantity::Medium(7).widened(), 7);
        assert!(matches!(Quantity::Small(1).bumped(), Quantity::Small(2)));
        assert_eq!(held::Held::<'_, u8, 2>::Borrowed(&[1, 2]).count(), 2);
        let settings = Settings {
            name: "nightly".into(),
            history: vec![1],
            priority: Some(Priority::Low),
            ..Settings::default()
        };
        assert!(settings.partial_clone().history.is_empty());
        assert!(settings.to_string().contains("nightly"));
        let row = Row {
            label: "r",
            first: 1_u8,
            values: [1, 2],
        };
        assert_eq!(row.partial_clone().values, [1, 2]);
        assert_eq!(
            row.to_string(),
            "\n  label: r\n  first: 1\n  values: [1, 2]"
        );
        let tree: Tree<'_, '_, u8, 0> = Tree::Leaf("a", vec![1]);
        assert!(matches!(tree.partial_clone(), Tree::Leaf("a", v) if v.is_empty()));
    }
}
