use quorvel_macros::{CustomValueEnum, EnumDisplay};

// Every `value_enum` attribute is read until one skips: here none does.
#[derive(Clone, EnumDisplay, CustomValueEnum)]
enum Mode {
    Fast,
    #[value_enum()]
    #[value_enum(Skip)]
    Slow,
}

fn main() {}
