// Two enums deriving the macro in one scope: the compiler does not let the
// second, macro-expanded definition shadow the first, so a use after both is
// refused as ambiguous.
use quorvel_macros::MatchEachVariantMacro;

#[derive(MatchEachVariantMacro)]
enum Number {
    Small(u8),
}

#[derive(MatchEachVariantMacro)]
enum Text {
    Owned(String),
}

fn len(t: &Text) -> usize {
    match_each_variant!(t, s => s.len())
}

fn main() {
    let _ = Number::Small(1);
    let _ = len(&Text::Owned(String::new()));
}
