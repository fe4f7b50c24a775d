use quorvel_common::frontend::PartialClone;

// The union test comes before any field attribute is read.
#[derive(PartialClone)]
union Bits {
    #[partial_clone(other)]
    int: u32,
    float: f32,
}

fn main() {}
