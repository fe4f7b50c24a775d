use quorvel_macros::EnumDisplay;

#[derive(EnumDisplay)]
union S {
    x: u8,
    y: i8,
}

fn main() {}
