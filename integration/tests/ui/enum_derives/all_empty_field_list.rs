use quorvel_macros::EnumAll;

// Unlike `EnumDisplay` and `EnumFromStr`, `EnumAll` takes unit variants only.
#[derive(EnumAll)]
enum Foo {
    A,
    B(),
    C {},
}

fn main() {}
