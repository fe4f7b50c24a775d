// Compiles the C++ core into a static library linked into the macro crate.
//
// The core is always optimized: proc-macro crates run unoptimized in a
// user's debug build, and the core does nearly all the work.
//
// A user pays this build on every clean build, so the sources are compiled
// in parallel (one compiler per file, largest first, up to cargo's job
// count). `core/src` holds the macros' sources and nothing else: the lexer
// and the tools that only the core's tests use live beside it.
// With a GCC- or Clang-style compiler (every host but MSVC) the build script
// drives the compiler and `ar` itself and has no dependencies of its own:
// building the `cc` crate first would put about 1.3 s in front of the
// core's compile on every clean build. MSVC hosts go through
// `cc`, which knows how to find and drive `cl.exe`.

use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

const SRC: &str = "core/src";
const INCLUDE: &str = "core/include";
const LIBRARY: &str = "quorvel_core";

fn main() {
    println!("cargo:rerun-if-changed={SRC}");
    println!("cargo:rerun-if-changed={INCLUDE}");
    println!("cargo:rerun-if-env-changed=QUORVEL_STRICT");

    let files = sources();
    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| std::thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .clamp(1, files.len().max(1));
    // The core's own checks build with warnings as errors; a user's compiler
    // may know warnings ours does not, so their build only reports them.
    let strict = std::env::var_os("QUORVEL_STRICT").is_some();
    toolchain::build(&files, jobs, strict);
}

// The library's sources, largest first so that the longest compiles start
// first; ties by name for a stable order.
fn sources() -> Vec<PathBuf> {
    let mut files: Vec<(u64, PathBuf)> = std::fs::read_dir(SRC)
        .expect("core/src is part of the crate")
        .map(|entry| entry.expect("readable core/src entry").path())
        .filter(|path| path.extension().is_some_and(|ext| ext == "cpp"))
        .map(|path| {
            let size = std::fs::metadata(&path).map_or(0, |m| m.len());
            (size, path)
        })
        .collect();
    files.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(&b.1)));
    files.into_iter().map(|(_, path)| path).collect()
}

// Runs `compile` on every file from `jobs` threads; the objects come back
// sorted, so the archive's member order does not depend on which compile
// ended first. The first failure stops the other threads taking new files,
// and is reported once.
fn compile_all<T: Ord + Send>(
    files: &[PathBuf],
    jobs: usize,
    compile: impl Fn(&Path) -> Result<Vec<T>, String> + Sync,
) -> Vec<T> {
    let next = AtomicUsize::new(0);
    let objects = Mutex::new(Ok(Vec::new()));
    std::thread::scope(|scope| {
        for _ in 0..jobs {
            scope.spawn(|| {
                while let Some(file) = files.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let compiled = compile(file);
                    let mut objects = objects
                        .lock()
                        .expect("no compile thread panicked while holding the list");
                    match (&mut *objects, compiled) {
                        (Ok(list), Ok(compiled)) => list.extend(compiled),
                        (Ok(_), Err(error)) => *objects = Err(error),
                        (Err(_), _) => {}
                    }
                    if objects.is_err() {
                        next.store(files.len(), Ordering::Relaxed);
                        break;
                    }
                }
            });
        }
    });
    match objects.into_inner().expect("every compile thread finished") {
        Ok(mut objects) => {
            objects.sort();
            objects
        }
        Err(error) => panic!("{error}"),
    }
}

#[cfg(not(target_env = "msvc"))]
mod toolchain {
    use super::{compile_all, INCLUDE, LIBRARY};
    use std::ffi::OsString;
    use std::path::{Path, PathBuf};
    use std::process::Command;

    pub fn build(files: &[PathBuf], jobs: usize, strict: bool) {
        let target = std::env::var("TARGET").expect("cargo sets TARGET");
        let out = PathBuf::from(std::env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));

        let compiler = tool(&target, "CXX", "c++");
        let mut flags: Vec<OsString> = [
            "-std=c++20",
            "-O2",
            "-fPIC",
            "-ffunction-sections",
            "-fdata-sections",
            "-Wall",
            "-Wextra",
        ]
        .iter()
        .map(OsString::from)
        .collect();
        if strict {
            flags.push("-Werror".into());
        }
        flags.push(OsString::from("-I"));
        flags.push(OsString::from(INCLUDE));
        // The user's flags come last, so they can override ours; they are
        // split at whitespace, without shell quoting.
        flags.extend(
            env(&target, "CXXFLAGS")
                .map(|text| {
                    text.split_whitespace()
                        .map(OsString::from)
                        .collect::<Vec<_>>()
                })
                .unwrap_or_default(),
        );

        let units = units(files, jobs, &out);
        flags.push(OsString::from("-I"));
        flags.push(OsString::from(super::SRC));
        // GCC inlines less in a large translation unit than in a small one
        // (`large-unit-insns`), which made the core 8-18 % slower compiled as
        // one file; lifting the limit gives it the speed of separate files.
        if units.len() < files.len() && is_gcc(&compiler) {
            flags.push(OsString::from("--param"));
            flags.push(OsString::from("large-unit-insns=100000"));
        }
        let objects = compile_all(&units, jobs, |file| {
            let object = out
                .join(file.file_stem().expect("a source file name"))
                .with_extension("o");
            let mut command = compiler.command();
            command
                .args(&flags)
                .arg("-c")
                .arg(file)
                .arg("-o")
                .arg(&object);
            run(command, &compiler.program, "C++ compiler")?;
            Ok(vec![object])
        });

        let archive = out.join(format!("lib{LIBRARY}.a"));
        // `ar` adds to an existing archive; start from nothing.
        let _ = std::fs::remove_file(&archive);
        let archiver = tool(&target, "AR", "ar");
        let mut command = archiver.command();
        command.arg("crs").arg(&archive).args(&objects);
        if let Err(error) = run(command, &archiver.program, "archiver") {
            panic!("{error}");
        }

        println!("cargo:rustc-link-search=native={}", out.display());
        println!("cargo:rustc-link-lib=static={LIBRARY}");
        if let Some(stdlib) = cxx_stdlib(&target) {
            println!("cargo:rustc-link-lib={stdlib}");
        }
    }

    // What the compilers are given: with a compiler for every source, the
    // sources themselves; with fewer, as many files of `#include`d sources,
    // balanced by size. Most of a source's compile time is spent on what all
    // sources share (the standard library's headers and the templates they
    // instantiate), so a file of several sources costs far less than
    // compiling them one by one: the fewer the jobs, the more it saves.
    fn units(files: &[PathBuf], jobs: usize, out: &Path) -> Vec<PathBuf> {
        if jobs >= files.len() {
            return files.to_vec();
        }
        let mut bins: Vec<(u64, String)> = vec![(0, String::new()); jobs];
        // Largest first, each into the lightest file so far.
        for file in files {
            let size = std::fs::metadata(file).map_or(0, |m| m.len());
            let bin = bins
                .iter_mut()
                .min_by_key(|(total, _)| *total)
                .expect("at least one job");
            bin.0 += size;
            let name = file.file_name().expect("a source file name");
            bin.1 += &format!("#include \"{}\"\n", name.to_string_lossy());
        }
        bins.into_iter()
            .enumerate()
            .map(|(i, (_, text))| {
                let unit = out.join(format!("quorvel_unit_{i}.cpp"));
                std::fs::write(&unit, text).expect("OUT_DIR is writable");
                unit
            })
            .collect()
    }

    // Whether the compiler is GCC (and not Clang, which also answers to
    // `c++` and `g++` on some systems).
    fn is_gcc(compiler: &Tool) -> bool {
        let mut command = compiler.command();
        command.arg("--version");
        command.output().is_ok_and(|output| {
            let text = String::from_utf8_lossy(&output.stdout);
            !text.contains("clang") && text.contains("Free Software Foundation")
        })
    }

    // A program with leading arguments, as `CXX="ccache g++"` gives.
    struct Tool {
        program: String,
        args: Vec<String>,
    }

    impl Tool {
        fn command(&self) -> Command {
            let mut command = Command::new(&self.program);
            command.args(&self.args);
            command
        }
    }

    fn tool(target: &str, name: &str, default: &str) -> Tool {
        let text = env(target, name).unwrap_or_default();
        let mut words = text.split_whitespace().map(str::to_owned);
        match words.next() {
            Some(program) => Tool {
                program,
                args: words.collect(),
            },
            None => Tool {
                program: default.to_owned(),
                args: Vec::new(),
            },
        }
    }

    // A setting for the host, from the most specific variable set, the way
    // the `cc` crate reads them: `CXX_x86_64-unknown-linux-gnu`,
    // `CXX_x86_64_unknown_linux_gnu`, `HOST_CXX`, `CXX`.
    fn env(target: &str, name: &str) -> Option<String> {
        let candidates = [
            format!("{name}_{target}"),
            format!("{name}_{}", target.replace('-', "_")),
            format!("HOST_{name}"),
            name.to_owned(),
        ];
        for variable in &candidates {
            println!("cargo:rerun-if-env-changed={variable}");
        }
        candidates
            .iter()
            .find_map(|variable| std::env::var(variable).ok())
    }

    // The C++ standard library the core links against; `CXXSTDLIB` chooses
    // another one, or none when empty.
    fn cxx_stdlib(target: &str) -> Option<String> {
        if let Some(text) = env(target, "CXXSTDLIB") {
            return (!text.is_empty()).then_some(text);
        }
        let llvm = ["apple", "freebsd", "openbsd", "netbsd"];
        if target.contains("android") {
            Some("c++_shared".to_owned())
        } else if llvm.iter().any(|os| target.contains(os)) {
            Some("c++".to_owned())
        } else {
            Some("stdc++".to_owned())
        }
    }

    // Runs a tool to the end; what it writes to stderr (a compiler's warnings
    // and errors) is passed on as cargo warnings, which cargo shows the user,
    // and the failure names the command.
    fn run(mut command: Command, program: &str, what: &str) -> Result<(), String> {
        let output = command.output().map_err(|error| {
            format!(
                "quorvel_macros needs a C++20 compiler and `ar` to build its core: could not run the {what} `{program}` ({error}); install g++ or clang++, or name one in CXX (and AR)"
            )
        })?;
        // One print per tool run, so that lines of compilers running at once
        // do not interleave.
        let report: String = String::from_utf8_lossy(&output.stderr)
            .lines()
            .map(|line| format!("cargo:warning={line}\n"))
            .collect();
        print!("{report}");
        if output.status.success() {
            Ok(())
        } else {
            Err(format!(
                "quorvel_macros: the {what} `{program}` failed ({}): {command:?}",
                output.status
            ))
        }
    }
}

#[cfg(target_env = "msvc")]
mod toolchain {
    use super::{compile_all, INCLUDE, LIBRARY};
    use std::path::PathBuf;

    pub fn build(files: &[PathBuf], jobs: usize, strict: bool) {
        let mut build = cc::Build::new();
        build
            .cpp(true)
            .std("c++20")
            .opt_level(2)
            .debug(false)
            .include(INCLUDE)
            .warnings(true)
            .extra_warnings(true);
        if strict {
            build.warnings_into_errors(true);
        }
        let objects = compile_all(files, jobs, |file| {
            Ok(build.clone().file(file).compile_intermediates())
        });
        build.objects(&objects).compile(LIBRARY);
    }
}
