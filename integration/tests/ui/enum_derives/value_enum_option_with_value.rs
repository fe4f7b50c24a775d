use quorvel_macros::{CustomValueEnum, EnumDisplay};

#[derive(Clone, EnumDisplay, CustomValueEnum)]
enum Mode {
    Fast,
    #[value_enum(skip = true)]
    Slow,
}

fn main() {}
