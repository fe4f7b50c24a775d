// The toolchain of MSVC hosts, through the `cc` crate, which knows how to
// find and drive `cl.exe`. What it asks of `cc` is chosen on every host;
// the calls into `cc` are compiled on MSVC hosts only.

use super::plan::{Library, Unit};
use std::path::{Path, PathBuf};

// What the build on MSVC hosts asks of the `cc` crate beyond C++20, `-O2`
// and its warnings; `cc` itself finds `cl.exe` and reads `CXX`, `CXXFLAGS`
// and the C runtime's choice. Chosen here, apart from the calls into `cc`,
// so that every host compiles and tests it.
#[cfg_attr(not(target_env = "msvc"), allow(dead_code))]
pub struct MsvcBuild {
    // Flags beyond those `cc` chooses.
    pub flags: &'static [&'static str],
    pub includes: Vec<PathBuf>,
    // The sources, one compile each.
    pub files: Vec<PathBuf>,
    pub warnings_into_errors: bool,
}

#[cfg_attr(not(target_env = "msvc"), allow(dead_code))]
pub fn msvc_build(library: &Library, manifest: &Path, units: &[Unit], strict: bool) -> MsvcBuild {
    let mut includes = Vec::new();
    for dir in library.include_dirs {
        includes.push(manifest.join(dir));
    }
    let mut files = Vec::new();
    for unit in units {
        for source in &unit.sources {
            files.push(manifest.join(source));
        }
    }
    MsvcBuild {
        // The core throws and catches exceptions of its own: without
        // `-EHsc`, `cl` compiles them without unwinding, so the destructors
        // of what a failed parse leaves on the stack never run (and it warns
        // C4530 in every file). `cc` does not add it.
        flags: &["-EHsc"],
        includes,
        files,
        warnings_into_errors: strict,
    }
}

#[cfg(target_env = "msvc")]
pub fn build(library: &Library, units: &[Unit], jobs: usize, strict: bool) -> Result<(), String> {
    use super::environment::{cargo_env, who};
    use super::jobserver;
    use super::scheduler::compile_all;
    use std::sync::Arc;

    let manifest = PathBuf::from(cargo_env("CARGO_MANIFEST_DIR")?);
    let plan = msvc_build(library, &manifest, units, strict);
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .opt_level(2)
        .debug(false)
        .warnings(true)
        .extra_warnings(true)
        .warnings_into_errors(plan.warnings_into_errors);
    for flag in plan.flags {
        build.flag(flag);
    }
    for dir in &plan.includes {
        build.include(dir);
    }
    let files = plan.files;
    let shared = build.clone();
    let count = files.len();
    let objects = compile_all(
        count,
        jobs,
        jobserver::Client::from_env(),
        Arc::new(move |i| {
            let mut build = shared.clone();
            build
                .file(&files[i])
                .try_compile_intermediates()
                .map_err(|error| format!("{}: {error}", who()))
        }),
    )?;
    // One message on failure, as elsewhere, rather than the panic of
    // `compile`.
    build
        .objects(objects)
        .try_compile(library.name)
        .map_err(|error| format!("{}: {error}", who()))
}
