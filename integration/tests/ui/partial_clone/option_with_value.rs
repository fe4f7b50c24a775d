use quorvel_common::frontend::PartialClone;

#[derive(PartialClone)]
struct Job {
    #[partial_clone(partial = true)]
    name: String,
}

fn main() {}
