use quorvel_macros::EnumFromStr;

#[derive(EnumFromStr)]
struct Settings {
    verbose: bool,
}

fn main() {}
