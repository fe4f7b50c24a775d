use quorvel_macros::MatchEachVariantMacro;

#[derive(MatchEachVariantMacro)]
enum Value {
    Small(u8),
    Point { x: u8 },
}

fn main() {}
