// Compiles C++ sources into a static library for a crate's build script:
// the macro crate's core, and the quorvel-expand tool built on it. The
// macro crate's build script includes this module, and quorvel-expand's
// runs that script (see build.rs), so both honour the same conventions as
// the `cc` crate: `CXX`, `CXXFLAGS`, `AR`, `CXXSTDLIB` (also in their
// target-specific and `HOST_` forms), a compiler launcher in `CXX`
// (`CXX="ccache g++"`) or in `RUSTC_WRAPPER` (sccache, cachepot,
// buildcache), and cargo's jobserver.
//
// With a GCC- or Clang-style compiler (every host but MSVC) the build script
// drives the compiler and `ar` itself and has no dependencies of its own:
// the `cc` crate, or the `jobserver` crate with `libc`, would be compiled
// first and put their compile in front of the core's on every clean build
// (figures: docs/compile-cost.md). MSVC hosts go through `cc`, which knows
// how to find and drive `cl.exe`.
//
// A failure is one message on stderr and exit status 1: no panic, no
// backtrace, and each error once.
//
// The parts, each a module: `plan` (the library asked for, its sources and
// their grouping into compiler runs), `environment` (cargo's variables, the
// compiler and launcher words, the flags it undoes), `scheduler` (the
// compiles in parallel, on the jobserver's tokens; `jobserver` is the
// protocol), and the two toolchains, `gcc_clang` and `msvc`.

pub mod environment;
#[cfg(not(target_env = "msvc"))]
pub mod gcc_clang;
pub mod jobserver;
pub mod msvc;
pub mod plan;
pub mod scheduler;

#[cfg(not(target_env = "msvc"))]
use gcc_clang as toolchain;
#[cfg(target_env = "msvc")]
use msvc as toolchain;
pub use plan::Library;

// The build code is compiled, unoptimized, before the core on every clean
// build, so it is written to compile cheaply: plain loops and matches rather
// than closures and iterator adapters (each of which rustc instantiates and
// LLVM compiles anew), one argument type per `Command` call, no sorting
// machinery for lists of a few entries.

// Runs a build script's body; a failure is printed once, as cargo shows a
// build script's stderr, and ends the script.
pub fn run(body: impl FnOnce() -> Result<(), String>) {
    if let Err(message) = body() {
        // A compiler's own messages come first, then the one-line summary.
        let mut at = message.len();
        while at > 0 && message.as_bytes()[at - 1] != b'\n' {
            at -= 1;
        }
        if at == 0 {
            eprintln!("error: {message}");
        } else {
            eprintln!("{}\nerror: {}", &message[..at - 1], &message[at..]);
        }
        std::process::exit(1);
    }
}

pub fn build(library: &Library) -> Result<(), String> {
    // The directories in byte order, each once.
    let mut watched: Vec<&str> = Vec::new();
    for list in [library.source_dirs, library.include_dirs] {
        for &dir in list {
            let mut at = 0;
            while at < watched.len() && watched[at] < dir {
                at += 1;
            }
            if at == watched.len() || watched[at] != dir {
                watched.insert(at, dir);
            }
        }
    }
    for dir in watched {
        println!("cargo:rerun-if-changed={dir}");
    }
    println!("cargo:rerun-if-env-changed=QUORVEL_STRICT");
    let files = plan::sources(library.source_dirs)?;
    let jobs = match std::env::var("NUM_JOBS")
        .ok()
        .as_deref()
        .and_then(environment::number)
    {
        Some(n) => n,
        None => match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        },
    }
    .max(1);
    // The core's own checks build with warnings as errors; a user's compiler
    // may know warnings ours does not, so their build only reports them.
    let strict = std::env::var_os("QUORVEL_STRICT").is_some();
    let units = plan::plan(&files, jobs);
    toolchain::build(library, &units, jobs, strict)
}
