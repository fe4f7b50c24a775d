use quorvel_macros::deserialize_default_on_error;

#[deserialize_default_on_error]
#[derive(Debug, serde::Deserialize)]
enum Mode {
    Fast,
    Slow,
}

// The enum is given back beside the error, so its uses compile.
fn main() {
    let _ = (Mode::Fast, Mode::Slow);
}
