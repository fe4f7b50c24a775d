use quorvel_common::frontend::PartialClone;

#[derive(PartialClone)]
struct Job(#[partial_clone(clone)] String);

fn main() {}
