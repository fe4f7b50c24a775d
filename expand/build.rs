// Compiles quorvel-expand (core/tools) with the core and its lexer, through
// the same build code as the macro crate's.

#[path = "../cxxbuild/mod.rs"]
mod cxxbuild;

fn main() {
    cxxbuild::run(|| {
        cxxbuild::build(&cxxbuild::Library {
            name: "quorvel_expand",
            source_dirs: &["../core/src", "../core/lexer", "../core/tools"],
            include_dirs: &[
                "../core/include",
                "../core/src",
                "../core/lexer",
                "../core/tools",
            ],
        })
    });
}
