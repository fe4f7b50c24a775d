use quorvel_macros::EnumFromStr;

#[derive(EnumFromStr)]
enum Mode {
    Fast,
    Custom { speed: u8 },
    Fixed(u8),
}

fn main() {}
