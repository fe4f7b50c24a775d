use quorvel_common::frontend::PartialClone;

#[derive(PartialClone)]
enum Task {
    Run {
        #[partial_clone]
        name: String,
    },
}

fn main() {}
