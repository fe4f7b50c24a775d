use quorvel_macros::deserialize_default_on_error;

// The generic parameters are reported before the positional fields.
#[deserialize_default_on_error]
#[derive(Debug, Default, serde::Deserialize)]
struct Wrapper<T>(T);

fn main() {
    let _ = Wrapper(1u8).0;
}
