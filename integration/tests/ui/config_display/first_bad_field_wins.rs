use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {
    a: u32,
    #[cfg_display(Skip)]
    b: u32,
    #[cfg_display]
    c: u32,
}

fn main() {}
