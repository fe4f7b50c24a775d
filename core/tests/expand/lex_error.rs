#[derive(EnumDisplay)]
enum E {
    A,
}

const S: &str = "never closed;
