use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
struct Config {
    #[cfg_display(indent_nested = true)]
    a: u32,
}

fn main() {}
