use quorvel_macros::EnumDisplay;

#[derive(EnumDisplay)]
struct S;

fn main() {}
