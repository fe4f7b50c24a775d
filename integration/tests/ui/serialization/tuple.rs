use quorvel_macros::deserialize_default_on_error;

#[deserialize_default_on_error]
#[derive(Debug, Default, serde::Deserialize)]
struct Pair(u32, u32);

fn main() {
    let _ = Pair(1, 2).1;
}
