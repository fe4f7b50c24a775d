// Compiles the C++ core (core/src) into the static library that the macro
// crate links; the build code itself, shared with quorvel-expand, is in
// cxxbuild/.

#[path = "cxxbuild/mod.rs"]
mod cxxbuild;

fn main() {
    cxxbuild::run(|| {
        cxxbuild::build(&cxxbuild::Library {
            name: "quorvel_core",
            source_dirs: &["core/src"],
            include_dirs: &["core/include", "core/src"],
        })
    });
}
