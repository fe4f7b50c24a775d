use quorvel_macros::MatchEachVariantMacro;

#[derive(MatchEachVariantMacro)]
struct Wrapper(u8);

fn main() {}
