use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {
    #[cfg_display(skip,,)]
    a: u32,
}

fn main() {}
