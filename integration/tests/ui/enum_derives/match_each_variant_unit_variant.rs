use quorvel_macros::MatchEachVariantMacro;

#[derive(MatchEachVariantMacro)]
enum Value {
    Small(u8),
    Nothing,
}

fn main() {}
