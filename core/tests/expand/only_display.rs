#[derive(Debug, EnumDisplay)]
pub enum Color {
    Red,
    Green,
}
