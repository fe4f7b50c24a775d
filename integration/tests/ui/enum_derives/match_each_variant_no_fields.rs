use quorvel_macros::MatchEachVariantMacro;

#[derive(MatchEachVariantMacro)]
enum Value {
    Empty(),
}

fn main() {}
