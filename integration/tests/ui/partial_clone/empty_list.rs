use quorvel_common::frontend::PartialClone;

#[derive(PartialClone)]
struct Job {
    #[partial_clone()]
    name: String,
}

fn main() {}
