fn main() {}
// café
