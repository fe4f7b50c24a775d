use quorvel_common::frontend::PartialClone;

#[derive(PartialClone)]
struct Job {
    #[partial_clone(default, partial)]
    name: String,
}

fn main() {}
