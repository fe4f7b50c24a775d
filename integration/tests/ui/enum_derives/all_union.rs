use quorvel_macros::EnumAll;

#[derive(EnumAll)]
union Bits {
    byte: u8,
    word: u16,
}

fn main() {}
