use quorvel_macros::{EnumAll, EnumDisplay};

/// Derives from two attributes, ours among others, one by its full path:
/// each runs on the enum without the attribute that names it, in order.
#[derive(Debug, Clone, Copy, EnumDisplay, quorvel_macros::EnumFromStr)]
#[derive(PartialEq, EnumAll)]
pub enum Direction {
    North,
    East,
    South,
    West,
}
