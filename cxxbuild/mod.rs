// Compiles C++ sources into a static library for a crate's build script:
// the macro crate's core, and the quorvel-expand tool built on it. Both
// build scripts include this module, so they honour the same conventions as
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

pub mod jobserver;

use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering::SeqCst};
use std::sync::{Arc, Mutex};

// This code is compiled, unoptimized, before the core on every clean build,
// so it is written to compile cheaply: plain loops and matches rather than
// closures and iterator adapters (each of which rustc instantiates and
// LLVM compiles anew), one argument type per `Command` call, no sorting
// machinery for lists of a few entries.

// What a build script asks for: a library from the `.cpp` files of some
// directories, with some include directories, all relative to the crate.
pub struct Library<'a> {
    pub name: &'a str,
    pub source_dirs: &'a [&'a str],
    pub include_dirs: &'a [&'a str],
}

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
    let files = sources(library.source_dirs)?;
    let jobs = match std::env::var("NUM_JOBS").ok().as_deref().and_then(number) {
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
    let units = plan(&files, jobs);
    toolchain::build(library, &units, jobs, strict)
}

// A decimal number, as `str::parse::<usize>` reads it (the one integer
// parse of the build code).
pub fn number(text: &str) -> Option<usize> {
    text.parse::<usize>().ok()
}

// One compiler run: the sources it compiles (one, or several included into
// one file).
pub struct Unit {
    pub sources: Vec<PathBuf>,
}

// How many compiler runs the sources are grouped into, given `jobs`
// compilers. Most of a source's compile time is spent on what all sources
// share (the headers and the templates they instantiate), so every unit
// beyond the first adds CPU time that only pays back where cores would
// otherwise sit idle: one unit for up to two jobs, two beyond. Measured in
// a user's clean build, more units bought no wall time for more CPU, and a
// compiler per source costs several times the CPU of one unit (figures:
// docs/compile-cost.md).
pub fn unit_count(jobs: usize) -> usize {
    match jobs {
        0..=2 => 1,
        _ => 2,
    }
}

// The sources grouped into `unit_count(jobs)` units (never more than there
// are sources), balanced by size: largest first, each into the lightest unit
// so far (the first of equals), so that the longest compiles start first.
pub fn plan(files: &[(u64, PathBuf)], jobs: usize) -> Vec<Unit> {
    let count = unit_count(jobs).min(files.len());
    let mut units = Vec::with_capacity(count);
    let mut totals = Vec::with_capacity(count);
    for _ in 0..count {
        units.push(Unit {
            sources: Vec::new(),
        });
        totals.push(0u64);
    }
    for (size, file) in files {
        let mut lightest = 0;
        for i in 1..count {
            if totals[i] < totals[lightest] {
                lightest = i;
            }
        }
        totals[lightest] += size;
        units[lightest].sources.push(file.clone());
    }
    units
}

// The `.cpp` files of the directories with their sizes, largest first; ties
// by name for a stable order.
fn sources(dirs: &[&str]) -> Result<Vec<(u64, PathBuf)>, String> {
    let mut files: Vec<(u64, PathBuf)> = Vec::new();
    for dir in dirs {
        let entries = match std::fs::read_dir(dir) {
            Ok(entries) => entries,
            Err(e) => return Err(format!("cannot read {dir}: {e}")),
        };
        for entry in entries {
            let path = match entry {
                Ok(entry) => entry.path(),
                Err(e) => return Err(format!("cannot read {dir}: {e}")),
            };
            if path.extension() != Some("cpp".as_ref()) {
                continue;
            }
            let size = match std::fs::metadata(&path) {
                Ok(meta) => meta.len(),
                Err(_) => 0,
            };
            // Insertion keeps the order as the list grows (a few files).
            let mut at = files.len();
            while at > 0 {
                let (other_size, other) = &files[at - 1];
                if size > *other_size || (size == *other_size && path < *other) {
                    at -= 1;
                } else {
                    break;
                }
            }
            files.insert(at, (size, path));
        }
    }
    Ok(files)
}

// What one compile gives back: the objects it made, or the message.
pub type Compiled = Result<Vec<PathBuf>, String>;

// The state that the compiles of `compile_all` share.
struct Shared {
    next: AtomicUsize,
    running: AtomicUsize,
    failed: AtomicBool,
    // The objects of each item, and the first failure.
    done: Mutex<(Vec<Vec<PathBuf>>, Option<String>)>,
    count: usize,
    client: Option<jobserver::Client>,
    compile: Arc<dyn Fn(usize) -> Compiled + Send + Sync>,
}

impl Shared {
    // Compiles the next item, if there is one and nothing failed.
    fn step(&self) -> bool {
        self.running.fetch_add(1, SeqCst);
        let index = self.next.fetch_add(1, SeqCst);
        let more = index < self.count && !self.failed.load(SeqCst);
        if more {
            let result = (self.compile)(index);
            let mut done = match self.done.lock() {
                Ok(done) => done,
                Err(poisoned) => poisoned.into_inner(),
            };
            match result {
                Ok(objects) => done.0[index] = objects,
                Err(error) => {
                    self.failed.store(true, SeqCst);
                    if done.1.is_none() {
                        done.1 = Some(error);
                    }
                }
            }
        }
        self.running.fetch_sub(1, SeqCst);
        more
    }

    // A helper thread's work: compiles while there is work, each on a token
    // of the jobserver when there is one.
    fn help(&self) {
        match &self.client {
            None => while self.step() {},
            Some(client) => {
                while let Ok(token) = client.acquire() {
                    let more = self.step();
                    client.release(token);
                    if !more {
                        break;
                    }
                }
            }
        }
    }
}

// Runs `compile(i)` for every `i` below `count`, up to `jobs` at a time: the
// calling thread compiles on the token cargo gave the build script, and
// every compile beyond it first takes a token from the jobserver (when there
// is one), so the whole build never runs more jobs than `-j` allows. The
// objects come back in the order of `i`, whichever compile ends first. The
// first failure stops further compiles from starting and is the one
// reported.
//
// A helper thread still waiting for a token when the work is done is left
// behind: it gives back any token it gets once it sees there is nothing
// left, or ends with the build script.
pub fn compile_all(
    count: usize,
    jobs: usize,
    client: Option<jobserver::Client>,
    compile: Arc<dyn Fn(usize) -> Compiled + Send + Sync>,
) -> Compiled {
    let mut objects = Vec::with_capacity(count);
    for _ in 0..count {
        objects.push(Vec::new());
    }
    let shared = Arc::new(Shared {
        next: AtomicUsize::new(0),
        running: AtomicUsize::new(0),
        failed: AtomicBool::new(false),
        done: Mutex::new((objects, None)),
        count,
        client,
        compile,
    });
    for _ in 1..jobs.min(count) {
        let shared = Arc::clone(&shared);
        // Without another thread the calling one does all the work.
        if std::thread::Builder::new()
            .spawn(move || shared.help())
            .is_err()
        {
            break;
        }
    }
    while shared.step() {}
    // The compiles that helpers started end before the objects are read.
    while shared.running.load(SeqCst) > 0 {
        std::thread::sleep(std::time::Duration::from_millis(2));
    }
    let mut done = match shared.done.lock() {
        Ok(done) => done,
        Err(poisoned) => poisoned.into_inner(),
    };
    if let Some(error) = done.1.take() {
        return Err(error);
    }
    let mut all = Vec::new();
    for objects in &mut done.0 {
        all.append(objects);
    }
    Ok(all)
}

// The flags a user's CXXFLAGS may hold that make objects a proc macro
// cannot use: with link-time optimization the objects are compiler IR, and
// a sanitizer needs a runtime that rustc does not link. The flags that undo
// them, in the order they apply, and the user's flags that asked for them.
pub fn neutralizers(user_flags: &[String]) -> (Vec<&'static str>, Vec<String>) {
    let mut lto: Option<&str> = None;
    let mut sanitize: Vec<&str> = Vec::new();
    for flag in user_flags {
        if flag == "-flto" || flag.starts_with("-flto=") {
            lto = Some(flag);
        } else if flag == "-fno-lto" {
            lto = None;
        } else if flag.starts_with("-fsanitize=") {
            sanitize.push(flag);
        } else if flag == "-fno-sanitize=all" {
            sanitize.clear();
        }
    }
    let mut fixes = Vec::new();
    let mut causes: Vec<String> = Vec::new();
    if let Some(flag) = lto {
        fixes.push("-fno-lto");
        causes.push(flag.to_owned());
    }
    if !sanitize.is_empty() {
        fixes.push("-fno-sanitize=all");
        for flag in sanitize {
            causes.push(flag.to_owned());
        }
    }
    (fixes, causes)
}

// The crate being built, as messages name it.
fn who() -> String {
    match std::env::var("CARGO_PKG_NAME") {
        Ok(name) => name,
        Err(_) => "quorvel_macros".to_owned(),
    }
}

// Whether `text` holds `part`.
fn has(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut at = 0;
    while at + part.len() <= text.len() {
        if text[at..at + part.len()] == *part {
            return true;
        }
        at += 1;
    }
    false
}

// A launcher (compiler cache or distributed compiler) that `CXX` may name
// before the compiler, as the `cc` crate knows them.
const LAUNCHERS: &[&str] = &[
    "ccache",
    "distcc",
    "sccache",
    "icecc",
    "cachepot",
    "buildcache",
];

// The launchers that `RUSTC_WRAPPER` may name and that compile C++ too.
const RUSTC_WRAPPERS: &[&str] = &["sccache", "cachepot", "buildcache"];

// Whether the program's file stem is one of `names`.
fn named(program: &str, names: &[&str]) -> bool {
    let stem = match Path::new(program).file_stem() {
        Some(stem) => stem.to_str().unwrap_or(program),
        None => program,
    };
    for name in names {
        if *name == stem {
            return true;
        }
    }
    false
}

// A setting split at whitespace, without shell quoting, as `cc` does.
pub fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in text.split_whitespace() {
        words.push(word.to_owned());
    }
    words
}

// `CXX` split into an optional launcher, the compiler and its leading
// arguments; without a launcher in `CXX`, one from `RUSTC_WRAPPER`.
pub fn split_compiler(
    cxx: Option<&str>,
    default: &str,
    rustc_wrapper: Option<&str>,
) -> (Option<String>, String, Vec<String>) {
    let mut words = words(cxx.unwrap_or_default());
    if words.is_empty() {
        words.push(default.to_owned());
    }
    let launcher = if words.len() > 1 && named(&words[0], LAUNCHERS) {
        Some(words.remove(0))
    } else {
        match rustc_wrapper {
            Some(wrapper) if named(wrapper, RUSTC_WRAPPERS) => Some(wrapper.to_owned()),
            _ => None,
        }
    };
    let program = words.remove(0);
    (launcher, program, words)
}

#[cfg(not(target_env = "msvc"))]
mod toolchain {
    use super::{compile_all, has, jobserver, neutralizers, split_compiler, Library, Unit};
    use std::io::Write;
    use std::path::{Path, PathBuf};
    use std::process::{Command, Stdio};
    use std::sync::Arc;

    // What the probe needs from the compiler: the C++20 that the core's
    // sources use (`consteval`, `requires` clauses) and the standard headers
    // they include.
    const CXX20_PROBE: &str = "#include <climits>\n#include <cstddef>\n\
        #include <cstdint>\n#include <cstdio>\n#include <cstdlib>\n\
        #include <cstring>\n#include <exception>\n#include <initializer_list>\n\
        #include <new>\n#include <utility>\n\
        consteval int f(int x) { return x; }\n\
        template <typename V>\n\
        requires requires(const char* data, std::size_t size) { V(data, size); }\n\
        V make(const char* data, std::size_t size) { return V(data, size); }\n\
        struct P { P(const char*, std::size_t) {} int a = f(1); };\n\
        int g() { return make<P>(\"x\", 1).a; }\n";

    struct Compiler {
        launcher: Option<String>,
        program: String,
        args: Vec<String>,
        // Ours, then the user's: theirs come last so they can override ours.
        ours: Vec<String>,
        theirs: Vec<String>,
        gcc: bool,
    }

    // Appends `words` to a command (one instantiation of `arg` for all).
    fn add(command: &mut Command, words: &[String]) {
        for word in words {
            command.arg(word.as_str());
        }
    }

    impl Compiler {
        // The compiler itself, without the launcher (probes are not cached).
        fn direct(&self) -> Command {
            let mut command = Command::new(self.program.as_str());
            add(&mut command, &self.args);
            command
        }

        // A compile at the core's optimization, with `extra` flags of ours.
        fn command(&self, extra: &[&str]) -> Command {
            let mut command = match &self.launcher {
                Some(launcher) => {
                    let mut command = Command::new(launcher.as_str());
                    command.arg(self.program.as_str());
                    command
                }
                None => Command::new(self.program.as_str()),
            };
            add(&mut command, &self.args);
            add(&mut command, &self.ours);
            for flag in self.optimization().iter().chain(extra) {
                command.arg(*flag);
            }
            add(&mut command, &self.theirs);
            command
        }

        // The core is always optimized: proc-macro crates run unoptimized in
        // a user's debug build, and the core does nearly all the work. With
        // GCC, `-O1` with its two inliners gives a core nearly as fast as
        // `-O2` does, for a much shorter compile; Clang's `-O1` saves little,
        // so it keeps `-O2` (figures: docs/compile-cost.md).
        fn optimization(&self) -> &'static [&'static str] {
            if self.gcc {
                &["-O1", "-finline-functions", "-finline-small-functions"]
            } else {
                &["-O2"]
            }
        }

        // What `--version` prints, or None when the compiler does not run.
        fn version_text(&self) -> Option<String> {
            let mut command = self.direct();
            command.arg("--version");
            match command.output() {
                Ok(output) => Some(String::from_utf8_lossy(&output.stdout).into_owned()),
                Err(_) => None,
            }
        }

        fn version(&self) -> String {
            match self.version_text() {
                Some(text) => match text.lines().next() {
                    Some(line) => line.trim().to_owned(),
                    None => "unknown".to_owned(),
                },
                None => "unknown".to_owned(),
            }
        }

        // Whether the compiler accepts the C++20 the sources need.
        fn speaks_cxx20(&self) -> bool {
            let mut command = self.direct();
            add(&mut command, &self.ours);
            add(&mut command, &self.theirs);
            for arg in ["-fsyntax-only", "-x", "c++", "-"] {
                command.arg(arg);
            }
            command
                .stdin(Stdio::piped())
                .stdout(Stdio::null())
                .stderr(Stdio::null());
            let Ok(mut child) = command.spawn() else {
                return false;
            };
            if let Some(mut stdin) = child.stdin.take() {
                let _ = stdin.write_all(CXX20_PROBE.as_bytes());
            }
            match child.wait() {
                Ok(status) => status.success(),
                Err(_) => false,
            }
        }
    }

    pub fn build(
        library: &Library,
        units: &[Unit],
        jobs: usize,
        strict: bool,
    ) -> Result<(), String> {
        let who = super::who();
        let target = cargo_env("TARGET")?;
        let out = PathBuf::from(cargo_env("OUT_DIR")?);
        let manifest = PathBuf::from(cargo_env("CARGO_MANIFEST_DIR")?);
        println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");

        let cxx = env(&target, "CXX");
        let wrapper = std::env::var("RUSTC_WRAPPER").ok();
        let (launcher, program, args) = split_compiler(cxx.as_deref(), "c++", wrapper.as_deref());
        let mut ours: Vec<String> = Vec::new();
        for flag in [
            "-std=c++20",
            "-fPIC",
            "-ffunction-sections",
            "-fdata-sections",
            "-Wall",
            "-Wextra",
        ] {
            ours.push(flag.to_owned());
        }
        if strict {
            ours.push("-Werror".to_owned());
        }
        for dir in library.include_dirs {
            ours.push(format!("-I{}", manifest.join(dir).display()));
        }
        // The user's flags come last, so they can override ours; they are
        // split at whitespace, without shell quoting.
        let mut theirs = super::words(&env(&target, "CXXFLAGS").unwrap_or_default());
        let (fixes, causes) = neutralizers(&theirs);
        if !fixes.is_empty() {
            let mut asked = String::new();
            for cause in &causes {
                if !asked.is_empty() {
                    asked.push(' ');
                }
                asked.push_str(cause);
            }
            let mut undone = String::new();
            for fix in fixes {
                if !undone.is_empty() {
                    undone.push(' ');
                }
                undone.push_str(fix);
                theirs.push(fix.to_owned());
            }
            println!(
                "cargo:warning={who}: CXXFLAGS has {asked}, which would leave objects that rustc cannot link or load; compiling with {undone} after them"
            );
        }
        let mut compiler = Compiler {
            launcher,
            program,
            args,
            ours,
            theirs,
            gcc: false,
        };
        compiler.gcc = is_gcc(&compiler);

        let mut work = Vec::new();
        for (i, unit) in units.iter().enumerate() {
            work.push(prepare(unit, i, &manifest, &out)?);
        }
        let client = jobserver::Client::from_env();
        let count = work.len();
        let objects = compile_all(
            count,
            jobs,
            client,
            Arc::new(move |i| compile_job(&compiler, &work[i])),
        )?;

        let archive = out.join(format!("lib{}.a", library.name));
        // `ar` adds to an existing archive; start from nothing.
        let _ = std::fs::remove_file(&archive);
        let ar = env(&target, "AR").unwrap_or_default();
        let mut words = ar.split_whitespace();
        let ar_program = words.next().unwrap_or("ar").to_owned();
        let mut command = Command::new(ar_program.as_str());
        for word in words {
            command.arg(word);
        }
        command.arg("crs").arg(archive.as_os_str());
        for object in &objects {
            command.arg(object.as_os_str());
        }
        let output = match command.output() {
            Ok(output) => output,
            Err(error) => {
                return Err(format!(
                    "{who}: could not run the archiver `{ar_program}` ({error}); install binutils, or name an archiver in AR"
                ))
            }
        };
        if !output.status.success() {
            return Err(format!(
                "{}\n{who}: the archiver `{ar_program}` failed ({})",
                String::from_utf8_lossy(&output.stderr).trim_end(),
                output.status
            ));
        }

        println!("cargo:rustc-link-search=native={}", out.display());
        println!("cargo:rustc-link-lib=static={}", library.name);
        if let Some(stdlib) = cxx_stdlib(&target) {
            println!("cargo:rustc-link-lib={stdlib}");
        }
        Ok(())
    }

    struct Job {
        source: PathBuf,
        object: PathBuf,
        grouped: bool,
    }

    // The file a unit's compiler reads: the source itself, or a file in
    // OUT_DIR that includes the unit's sources.
    fn prepare(unit: &Unit, index: usize, manifest: &Path, out: &Path) -> Result<Job, String> {
        let first = &unit.sources[0];
        if unit.sources.len() == 1 {
            let stem = first.file_stem().unwrap_or_default().to_string_lossy();
            return Ok(Job {
                source: first.clone(),
                object: out.join(format!("{stem}.o")),
                grouped: false,
            });
        }
        let mut text = String::new();
        for file in &unit.sources {
            text += &format!("#include \"{}\"\n", manifest.join(file).display());
        }
        let source = out.join(format!("quorvel_unit_{index}.cpp"));
        if let Err(error) = std::fs::write(&source, text) {
            return Err(format!(
                "{}: cannot write {}: {error}",
                super::who(),
                source.display()
            ));
        }
        Ok(Job {
            object: source.with_extension("o"),
            source,
            grouped: true,
        })
    }

    // Compiles one unit into its object.
    fn compile_job(compiler: &Compiler, job: &Job) -> super::Compiled {
        // GCC inlines less in a large translation unit than in a small
        // one (`large-unit-insns`), which made the core slower compiled as
        // one file; lifting the limit gives it the speed of separate files
        // (figures: docs/compile-cost.md).
        let extra: &[&str] = if job.grouped && compiler.gcc {
            &["--param", "large-unit-insns=100000"]
        } else {
            &[]
        };
        let mut command = compiler.command(extra);
        command
            .arg("-c")
            .arg(job.source.as_os_str())
            .arg("-o")
            .arg(job.object.as_os_str());
        compile(command, compiler, &job.source)?;
        Ok(vec![job.object.clone()])
    }

    // Runs one compile. Its warnings become cargo warnings, one print per
    // run so that lines of compilers running at once do not interleave; on
    // failure its messages go to stderr once, after them the failed command,
    // or the one line that says the compiler does not speak C++20.
    fn compile(mut command: Command, compiler: &Compiler, source: &Path) -> Result<(), String> {
        let who = super::who();
        let output = match command.output() {
            Ok(output) => output,
            Err(error) => {
                let program = compiler.launcher.as_ref().unwrap_or(&compiler.program);
                return Err(format!(
                    "{who} needs a C++20 compiler: could not run `{program}` ({error}); install g++ or clang++, or name one in CXX"
                ));
            }
        };
        let stderr = String::from_utf8_lossy(&output.stderr);
        if output.status.success() {
            let mut report = String::new();
            for line in stderr.lines() {
                report.push_str("cargo:warning=");
                report.push_str(line);
                report.push('\n');
            }
            print!("{report}");
            return Ok(());
        }
        if !compiler.speaks_cxx20() {
            let mut message = format!(
                "{who} needs a C++20 compiler; `CXX` is {} (version {})",
                compiler.program,
                compiler.version()
            );
            // The last `-std=` of the user's flags, unless it is ours.
            let mut at = compiler.theirs.len();
            while at > 0 {
                at -= 1;
                let flag = &compiler.theirs[at];
                if flag.starts_with("-std=") {
                    if flag != "-std=c++20" {
                        message.push_str(", and CXXFLAGS sets ");
                        message.push_str(flag);
                    }
                    break;
                }
            }
            return Err(message);
        }
        let mut words = command.get_program().to_string_lossy().into_owned();
        for arg in command.get_args() {
            words += " ";
            words += &arg.to_string_lossy();
        }
        Err(format!(
            "{}\n{who}: the C++ compiler failed on {} ({}): {}",
            stderr.trim_end(),
            source.display(),
            output.status,
            words
        ))
    }

    fn cargo_env(name: &str) -> Result<String, String> {
        match std::env::var(name) {
            Ok(value) => Ok(value),
            Err(_) => Err(format!(
                "{}: {name} is not set; the build script runs under cargo, which sets it",
                super::who()
            )),
        }
    }

    // Whether the compiler is GCC (and not Clang, which also answers to
    // `c++` and `g++` on some systems).
    fn is_gcc(compiler: &Compiler) -> bool {
        match compiler.version_text() {
            Some(text) => !has(&text, "clang") && has(&text, "Free Software Foundation"),
            None => false,
        }
    }

    // A setting for the host, from the most specific variable set, the way
    // the `cc` crate reads them: `CXX_x86_64-unknown-linux-gnu`,
    // `CXX_x86_64_unknown_linux_gnu`, `HOST_CXX`, `CXX`.
    fn env(target: &str, name: &str) -> Option<String> {
        let mut underscored = String::with_capacity(target.len());
        for c in target.chars() {
            underscored.push(if c == '-' { '_' } else { c });
        }
        let candidates = [
            format!("{name}_{target}"),
            format!("{name}_{underscored}"),
            format!("HOST_{name}"),
            name.to_owned(),
        ];
        for variable in &candidates {
            println!("cargo:rerun-if-env-changed={variable}");
        }
        for variable in &candidates {
            if let Ok(value) = std::env::var(variable) {
                return Some(value);
            }
        }
        None
    }

    // The C++ standard library the core links against; `CXXSTDLIB` chooses
    // another one, or none when empty.
    fn cxx_stdlib(target: &str) -> Option<String> {
        if let Some(text) = env(target, "CXXSTDLIB") {
            return if text.is_empty() { None } else { Some(text) };
        }
        if has(target, "android") {
            return Some("c++_shared".to_owned());
        }
        for os in ["apple", "freebsd", "openbsd", "netbsd"] {
            if has(target, os) {
                return Some("c++".to_owned());
            }
        }
        Some("stdc++".to_owned())
    }
}

#[cfg(target_env = "msvc")]
mod toolchain {
    use super::{compile_all, jobserver, Library, Unit};
    use std::sync::Arc;

    pub fn build(
        library: &Library,
        units: &[Unit],
        jobs: usize,
        strict: bool,
    ) -> Result<(), String> {
        let mut build = cc::Build::new();
        build
            .cpp(true)
            .std("c++20")
            .opt_level(2)
            .debug(false)
            .warnings(true)
            .extra_warnings(true);
        for dir in library.include_dirs {
            build.include(dir);
        }
        if strict {
            build.warnings_into_errors(true);
        }
        let files: Vec<_> = units.iter().flat_map(|unit| unit.sources.clone()).collect();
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
                    .map_err(|error| format!("{}: {error}", super::who()))
            }),
        )?;
        build.objects(objects).compile(library.name);
        Ok(())
    }
}
