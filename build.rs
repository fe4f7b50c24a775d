// Compiles the C++ core into a static library linked into the macro crate.
//
// The core is always optimized: proc-macro crates run unoptimized in a
// user's debug build, and the core does nearly all the work.

use std::path::{Path, PathBuf};

fn main() {
    let src = Path::new("core/src");
    let include = Path::new("core/include");
    println!("cargo:rerun-if-changed={}", src.display());
    println!("cargo:rerun-if-changed={}", include.display());
    println!("cargo:rerun-if-env-changed=QUORVEL_STRICT");

    let mut files: Vec<PathBuf> = std::fs::read_dir(src)
        .expect("core/src is part of the crate")
        .map(|entry| entry.expect("readable core/src entry").path())
        .filter(|path| path.extension().is_some_and(|ext| ext == "cpp"))
        .collect();
    files.sort();

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .opt_level(2)
        .debug(false)
        .include(include)
        .warnings(true)
        .extra_warnings(true)
        .files(&files);
    // The core's own checks build with warnings as errors; a user's compiler
    // may know warnings ours does not, so their build only reports them.
    if std::env::var_os("QUORVEL_STRICT").is_some() {
        build.warnings_into_errors(true);
    }
    build.compile("quorvel_core");
}
