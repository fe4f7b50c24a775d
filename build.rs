// Compiles the C++ core (core/src) into the static library that the macro
// crate links; the build code itself is in cxxbuild/.
//
// The same program builds quorvel-expand, whose package holds no C++: its
// build script runs this one with the argument `quorvel-expand` (found
// through `DEP_QUORVEL_CORE_BUILDER`, which this script sets for the
// packages that depend on this crate) in its own environment, and this
// program then compiles the tool from the sources packaged with this crate
// for that package's target, into that package's `OUT_DIR`.

#[path = "cxxbuild/mod.rs"]
mod cxxbuild;

fn main() {
    if std::env::args().nth(1).as_deref() == Some("quorvel-expand") {
        return cxxbuild::run(build_expand);
    }
    if let Ok(path) = std::env::current_exe() {
        println!("cargo:builder={}", path.display());
    }
    cxxbuild::run(|| {
        cxxbuild::build(&cxxbuild::Library {
            name: "quorvel_core",
            source_dirs: &["core/src"],
            include_dirs: &["core/include", "core/src"],
        })
    });
}

// quorvel-expand (core/tools) with the core and its lexer, from this
// crate's sources wherever the calling build script runs.
fn build_expand() -> Result<(), String> {
    let root = env!("CARGO_MANIFEST_DIR");
    let dir = |name: &str| format!("{root}/core/{name}");
    let (src, lexer, tools, include) = (dir("src"), dir("lexer"), dir("tools"), dir("include"));
    cxxbuild::build(&cxxbuild::Library {
        name: "quorvel_expand",
        source_dirs: &[&src, &lexer, &tools],
        include_dirs: &[&include, &src, &lexer, &tools],
    })
}
