use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
enum Mode {
    Fast,
    Slow,
}

fn main() {}
