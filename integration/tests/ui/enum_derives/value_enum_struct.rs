use quorvel_macros::CustomValueEnum;

#[derive(Clone, CustomValueEnum)]
struct Mode;

fn main() {}
