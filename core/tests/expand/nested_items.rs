mod outer {
    pub mod inner {
        #[derive(quorvel_macros::EnumAll)]
        pub enum Level {
            Low,
            High,
        }
    }
}

fn main() {
    #[derive(EnumDisplay)]
    enum Local {
        One,
        Two,
    }
    if !cfg!(test) {
        #[derive(EnumAll)]
        enum InIf {
            Yes,
        }
    }
    println!("{}", Local::One);
}

struct Holder;

impl Holder {
    fn make() {
        #[derive(FakeEncode)]
        struct InMethod(u8);
    }
}

trait Make {
    fn make() {
        #[derive(FakeDecode)]
        union InTrait {
            a: u32,
        }
    }
}

const _: () = {
    #[derive(EnumAll)]
    enum InConst {
        A,
    }
};

// Macro bodies are not items until the macro runs: nothing below expands.
macro_rules! make_enum {
    () => {
        #[derive(EnumDisplay)]
        enum FromMacro {
            A,
        }
    };
}

some_macro! {
    #[derive(EnumDisplay)]
    enum InInvocation {
        A,
    }
}
