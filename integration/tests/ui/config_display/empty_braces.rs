use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {}

fn main() {}
