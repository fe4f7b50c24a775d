use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {
    #[cfg_display(skip, hidden)]
    a: u32,
}

fn main() {}
