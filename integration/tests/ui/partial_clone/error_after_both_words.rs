use quorvel_common::frontend::PartialClone;

// A reading error wins over the two words read before it.
#[derive(PartialClone)]
struct Job {
    #[partial_clone(partial, default, other)]
    name: String,
}

fn main() {}
