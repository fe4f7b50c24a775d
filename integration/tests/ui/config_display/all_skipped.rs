use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {
    #[cfg_display(skip)]
    a: u32,
    #[cfg_display(skip, debug_fmt)]
    b: u32,
}

fn main() {}
