use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config(u32, #[cfg_display(skip)] String);

fn main() {}
