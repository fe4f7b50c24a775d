// Writes the declarations of `tests/depth.rs` into OUT_DIR: each way a
// declaration can nest, as deep as rustc 1.95 takes it alone (measured with
// `tools/rustc_depth.py --limits`), rounded down. They run to tens of
// thousands of tokens, so they are generated rather than written out.

use std::fmt::Write as _;

// One way of nesting: the module it goes in, how deep, the derives, the
// declaration at that depth (with what FakeDecode needs: a `default`), and
// the check of `tests/depth.rs` for it: a test for an enum, bounds checked
// at compile time for a struct, none where compiling the expansion is the
// whole check.
struct Way {
    module: &'static str,
    depth: usize,
    derives: &'static str,
    item: fn(usize) -> String,
    check: &'static str,
}

// All the derives for a struct with one field `a`, shown by ConfigDisplay in
// its Debug form.
const STRUCT: &str = "FakeEncode, FakeDecode, PartialClone, ConfigDisplay";
// Where rustc overflows its own stack on the generated `Clone` and `Debug`
// calls at this depth (as on the same code written by hand), only the codecs.
const CODECS: &str = "FakeEncode, FakeDecode";
const GENERIC: &str = "FakeEncode, FakeDecode, PartialClone";
const ENUM: &str = "Clone, Debug, PartialEq, FakeEncode, FakeDecode, PartialClone, \
                    EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum";

fn rep(s: &str, n: usize) -> String {
    s.repeat(n)
}

const NEVER_DECODED: &str = "fn default() -> Self { unreachable!() }";

fn field(ty: String) -> String {
    format!(
        "pub struct S {{ #[cfg_display(debug_fmt)] pub a: {ty} }}\n    \
         impl S {{ {NEVER_DECODED} }}"
    )
}

fn plain_field(ty: String) -> String {
    format!("pub struct S {{ pub a: {ty} }}\n    impl S {{ {NEVER_DECODED} }}")
}

fn discriminant(expr: String) -> String {
    format!(
        "pub enum E {{ A = {expr}, B }}\n    \
         impl E {{ fn default() -> Self {{ Self::B }} }}"
    )
}

const WAYS: &[Way] = &[
    Way {
        module: "parenthesized_types",
        depth: 10_000,
        derives: STRUCT,
        item: |n| field(rep("(", n) + "u8" + &rep(")", n)),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "generic_arguments",
        depth: 4_000,
        derives: STRUCT,
        item: |n| field(rep("Vec<", n) + "u8" + &rep(">", n)),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "tuple_types",
        depth: 8_000,
        derives: CODECS,
        item: |n| plain_field(rep("(", n) + "u8" + &rep(",)", n)),
        check: "check_struct!()",
    },
    Way {
        module: "array_types",
        depth: 3_500,
        derives: STRUCT,
        item: |n| field(rep("[", n) + "u8" + &rep("; 1]", n)),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "references",
        depth: 3_400,
        derives: CODECS,
        item: |n| plain_field(rep("&'static ", n) + "u8"),
        check: "check_struct!()",
    },
    Way {
        module: "raw_pointers",
        depth: 4_800,
        derives: STRUCT,
        item: |n| field(rep("*const ", n) + "u8"),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "function_pointers",
        depth: 2_100,
        derives: STRUCT,
        item: |n| field(rep("fn() -> ", n) + "u8"),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "slice_types",
        depth: 4_800,
        derives: CODECS,
        item: |n| plain_field(rep("&'static [", n) + "u8" + &rep("]", n)),
        check: "check_struct!()",
    },
    Way {
        module: "qualified_paths",
        depth: 3_700,
        derives: STRUCT,
        item: |n| field(rep("<", n) + "u8" + &rep(" as Tr>::X", n)),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "trait_objects",
        depth: 1_000,
        derives: STRUCT,
        item: |n| field(rep("&'static dyn Ob<", n) + "u8" + &rep(">", n)),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "array_lengths",
        depth: 1_100,
        derives: STRUCT,
        item: |n| field("[u8; ".to_string() + &rep("(", n) + "1" + &rep(")", n) + "]"),
        check: "check_struct!(+ PartialClone + std::fmt::Display)",
    },
    Way {
        module: "default_of_a_type_parameter",
        depth: 4_000,
        derives: GENERIC,
        item: |n| {
            format!(
                "pub struct S<T: Clone = {}u8{}>(pub T);\n    \
                 impl<T: Clone> S<T> {{ {NEVER_DECODED} }}",
                rep("Vec<", n),
                rep(">", n)
            )
        },
        check: "check_struct!()",
    },
    Way {
        module: "where_clause",
        depth: 4_000,
        derives: GENERIC,
        item: |n| {
            let bound = format!("where T: Into<{}u8{}>", rep("Vec<", n), rep(">", n));
            format!(
                "pub struct S<T: Clone>(pub T) {bound};\n    \
                 impl<T: Clone> S<T> {bound} {{ {NEVER_DECODED} }}"
            )
        },
        check: "",
    },
    Way {
        module: "discriminant_parentheses",
        depth: 1_100,
        derives: ENUM,
        item: |n| discriminant(rep("(", n) + "1" + &rep(")", n)),
        check: "check_enum!()",
    },
    Way {
        module: "discriminant_prefix_operators",
        depth: 5_400,
        derives: ENUM,
        item: |n| discriminant(rep("- ", n) + "1"),
        check: "check_enum!()",
    },
    Way {
        module: "discriminant_binary_operators",
        depth: 800,
        derives: ENUM,
        item: |n| discriminant(rep("1 * (", n) + "1" + &rep(")", n)),
        check: "check_enum!()",
    },
    Way {
        module: "discriminant_blocks",
        depth: 750,
        derives: ENUM,
        item: |n| discriminant(rep("{ ", n) + "1" + &rep(" }", n)),
        check: "check_enum!()",
    },
    Way {
        module: "discriminant_calls",
        depth: 5_000,
        derives: ENUM,
        item: |n| discriminant(rep("f(", n) + "1" + &rep(")", n)),
        check: "check_enum!()",
    },
];

fn main() {
    let mut out = String::new();
    for way in WAYS {
        let _ = writeln!(
            out,
            "mod {} {{\n    use super::*;\n    #[derive({})]\n    {}",
            way.module,
            way.derives,
            (way.item)(way.depth)
        );
        if way.check.starts_with("check_enum") {
            let _ = writeln!(
                out,
                "    #[test]\n    fn expands_at_{}_levels() {{\n        {};\n    }}",
                way.depth, way.check
            );
        } else if !way.check.is_empty() {
            let _ = writeln!(out, "    {};", way.check);
        }
        out.push_str("}\n");
    }
    let dir = std::env::var("OUT_DIR").expect("cargo sets OUT_DIR");
    std::fs::write(std::path::Path::new(&dir).join("depth.rs"), out).expect("OUT_DIR is writable");
    println!("cargo:rerun-if-changed=build.rs");
}
