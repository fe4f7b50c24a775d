#[derive(EnumDisplay)]
struct NotAnEnum {
	value: u32,
}

	#[derive(quorvel_macros::EnumFromStr)]
enum Broken {
    A = ,
}

#[doc = "café"] #[derive(EnumAll)]
enum WithFields {
    A(u8),
}

#[derive(EnumDisplay, EnumAll)]
enum Good {
    A,
    B,
}
