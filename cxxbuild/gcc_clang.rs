// The toolchain of every host but MSVC: a GCC- or Clang-style compiler and
// `ar`, driven directly, each compile through the launcher when there is
// one.

use super::environment::{cargo_env, neutralizers, split_compiler, who, words};
use super::jobserver;
use super::plan::{Library, Unit};
use super::scheduler::{compile_all, Compiled};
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

pub fn build(library: &Library, units: &[Unit], jobs: usize, strict: bool) -> Result<(), String> {
    let who = who();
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
    let mut theirs = words(&env(&target, "CXXFLAGS").unwrap_or_default());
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
            who(),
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
fn compile_job(compiler: &Compiler, job: &Job) -> Compiled {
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
    let who = who();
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
