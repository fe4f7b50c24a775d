use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {
    #[cfg_display(::)]
    a: u32,
}

fn main() {}
