use quorvel_macros::deserialize_default_on_error;

#[deserialize_default_on_error]
fn load() -> u32 {
    1
}

fn main() {
    let _ = load();
}
