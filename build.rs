// Compiles the C++ core into a static library linked into the macro crate.
//
// The core is always optimized: proc-macro crates run unoptimized in a
// user's debug build, and the core does nearly all the work.
//
// A user pays this build on every clean build, so the sources are compiled
// in parallel (one compiler per file, largest first, up to cargo's job
// count), and sources that only the core's tests and tools use stay out.

use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

// The lexer (with its Unicode tables) serves the core's tests, tools and
// benchmarks; the macros get their tokens from the compiler.
const TOOLS_ONLY: &[&str] = &["lexer.cpp"];

fn main() {
    let src = Path::new("core/src");
    let include = Path::new("core/include");
    println!("cargo:rerun-if-changed={}", src.display());
    println!("cargo:rerun-if-changed={}", include.display());
    println!("cargo:rerun-if-env-changed=QUORVEL_STRICT");

    let mut files: Vec<(u64, PathBuf)> = std::fs::read_dir(src)
        .expect("core/src is part of the crate")
        .map(|entry| entry.expect("readable core/src entry").path())
        .filter(|path| path.extension().is_some_and(|ext| ext == "cpp"))
        .filter(|path| {
            !TOOLS_ONLY
                .iter()
                .any(|name| path.file_name().is_some_and(|file| file == *name))
        })
        .map(|path| {
            let size = std::fs::metadata(&path).map_or(0, |m| m.len());
            (size, path)
        })
        .collect();
    // Largest first, so that the longest compiles start first; ties by name
    // for a stable order.
    files.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(&b.1)));

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .opt_level(2)
        .debug(false)
        .include(include)
        .warnings(true)
        .extra_warnings(true);
    // The core's own checks build with warnings as errors; a user's compiler
    // may know warnings ours does not, so their build only reports them.
    if std::env::var_os("QUORVEL_STRICT").is_some() {
        build.warnings_into_errors(true);
    }

    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| std::thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .clamp(1, files.len().max(1));
    let next = AtomicUsize::new(0);
    let objects = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..jobs {
            scope.spawn(|| {
                while let Some((_, file)) = files.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let compiled = build.clone().file(file).compile_intermediates();
                    objects
                        .lock()
                        .expect("no compile thread panicked while holding the list")
                        .extend(compiled);
                }
            });
        }
    });
    let mut objects = objects.into_inner().expect("every compile thread finished");
    // The archive's member order does not depend on which compile ended first.
    objects.sort();
    build.objects(&objects).compile("quorvel_core");
}
