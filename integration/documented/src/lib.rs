//! A library crate as an application's crates write them, under
//! `#![deny(missing_docs)]`, using every macro: it builds only while every
//! public item the macros generate is documented.

#![deny(missing_docs)]
#![deny(warnings)]

use quorvel_common::frontend::PartialClone;
use quorvel_macros::{
    deserialize_default_on_error, ConfigDisplay, CustomValueEnum, EnumAll, EnumDisplay,
    EnumFromStr, FakeDecode, FakeEncode, MatchEachVariantMacro,
};

/// How much a job matters.
#[derive(Clone, Copy, Debug, PartialEq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]
pub enum Priority {
    /// Whenever there is time.
    Low,
    /// Before everything else.
    High,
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
    pub fn widened(&self) -> u128 {
        match_each_variant!(*self, n => u128::from(n))
    }
}

/// Settings of a job.
#[derive(ConfigDisplay, PartialClone, FakeEncode, FakeDecode, Default)]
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
}

/// Settings read from a file, each falling back to its default.
#[deserialize_default_on_error]
#[derive(serde::Deserialize, Default, Debug)]
pub struct FileSettings {
    /// How many workers run.
    pub workers: u32,
    /// Where the output goes.
    pub output: String,
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_generated_items_work() {
        assert_eq!(Priority::High.to_str(), "High");
        assert_eq!(Priority::ALL, [Priority::Low, Priority::High]);
        assert_eq!("low".parse::<Priority>(), Ok(Priority::Low));
        assert_eq!(Quantity::Medium(7).widened(), 7);
        let settings = Settings {
            name: "nightly".into(),
            history: vec![1],
            priority: Some(Priority::Low),
        };
        assert!(settings.partial_clone().history.is_empty());
        assert!(settings.to_string().contains("nightly"));
    }
}
