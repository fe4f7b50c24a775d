use quorvel_macros::MatchEachVariantMacro;

#[derive(MatchEachVariantMacro)]
enum Value {
    Small(u8),
    Pair(u8, u16),
}

fn main() {}
