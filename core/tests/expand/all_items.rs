enum Plain {
    A,
    B,
}

struct Unit;

union Bits {
    a: u32,
    b: f32,
}

enum Broken {
    A = ,
}

#[derive(EnumDisplay)]
enum Marked {
    X,
}

fn body() {
    struct Tuple<T>(T, u16)
    where
        T: Copy;
}
