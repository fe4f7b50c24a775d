use quorvel_macros::ConfigDisplay;

#[derive(ConfigDisplay)]
union Bits {
    a: u32,
    b: f32,
}

fn main() {}
