use quorvel_common::frontend::PartialClone;

// Fields are read in declaration order, variant by variant: only the first
// malformed attribute is reported.
#[derive(PartialClone)]
enum Task {
    Idle,
    Run(String, #[partial_clone(partial, default)] Vec<u8>),
    Stop {
        #[partial_clone]
        reason: String,
    },
}

fn main() {}
