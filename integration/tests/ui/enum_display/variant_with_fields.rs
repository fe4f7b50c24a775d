use quorvel_macros::EnumDisplay;

#[derive(EnumDisplay)]
enum E {
    A,
    B(u8),
    C { x: u8 },
}

fn main() {}
