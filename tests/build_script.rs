//! The build script's behaviour: its messages when the compiler or the
//! archiver fails, the flags it undoes, and the pieces of its build code
//! (compiler launchers, the jobserver protocol, the compile scheduler, what
//! it asks of `cc` on MSVC hosts). The jobserver's pipes and the builds
//! with stand-in compilers (shell scripts) are tested on Unix hosts only.

// The tests build on a current toolchain (their dev-dependencies need one);
// the crate's `rust-version` holds for the library and its build script.
#![allow(clippy::incompatible_msrv)]

#[allow(dead_code)]
#[path = "../cxxbuild/mod.rs"]
mod cxxbuild;

use cxxbuild::jobserver::{parse_auth, Auth, Client};
#[cfg(unix)]
use std::io::{Read, Write};
#[cfg(unix)]
use std::os::unix::fs::PermissionsExt;
#[cfg(unix)]
use std::os::unix::io::AsRawFd;
use std::path::{Path, PathBuf};
#[cfg(unix)]
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Arc;
#[cfg(unix)]
use std::sync::Mutex;
use std::time::Duration;

#[test]
fn jobserver_auth_from_make_flags() {
    let cases: &[(&str, Option<Auth>)] = &[
        (
            "-j --jobserver-fds=8,9 --jobserver-auth=8,9",
            Some(Auth::Fds(8, 9)),
        ),
        ("--jobserver-fds=3,4", Some(Auth::Fds(3, 4))),
        // make passes its own flags first; the last jobserver wins.
        (
            "-j4 --jobserver-auth=3,4 --jobserver-auth=5,6",
            Some(Auth::Fds(5, 6)),
        ),
        (
            "-j --jobserver-auth=fifo:/tmp/GMfifo1",
            Some(Auth::Fifo("/tmp/GMfifo1".into())),
        ),
        ("-j --jobserver-auth=fifo:", None),
        ("-j --jobserver-auth=3", None),
        ("--jobserver-auth=-1,-1", None),
        ("--jobserver-auth=x,4", None),
        // Descriptors read as `i32` does.
        ("--jobserver-auth=-0,+4", Some(Auth::Fds(0, 4))),
        ("--jobserver-auth=-+1,4", None),
        ("--jobserver-auth=3,2147483648", None),
        ("-j4", None),
        ("", None),
    ];
    let describe = |auth: &Option<Auth>| match auth {
        Some(Auth::Fds(read, write)) => format!("fds {read} {write}"),
        Some(Auth::Fifo(path)) => format!("fifo {path}"),
        None => "none".to_owned(),
    };
    for (flags, auth) in cases {
        assert_eq!(describe(&parse_auth(flags)), describe(auth), "{flags:?}");
    }
}

#[cfg(unix)]
#[test]
fn jobserver_that_is_not_a_pipe_is_not_used() {
    let file = std::fs::File::open("Cargo.toml").unwrap();
    let fd = file.as_raw_fd();
    assert!(Client::open(&Auth::Fds(fd, fd)).is_none());
    assert!(Client::open(&Auth::Fds(9999, 9998)).is_none());
    assert!(Client::open(&Auth::Fifo("/nonexistent/fifo".into())).is_none());
}

// A pool with `tokens` tokens, as cargo makes it, and a client for it.
#[cfg(unix)]
fn pool(tokens: usize) -> (std::io::PipeReader, std::io::PipeWriter, Client) {
    let (reader, mut writer) = std::io::pipe().unwrap();
    writer.write_all(&vec![b'|'; tokens]).unwrap();
    let client = Client::open(&Auth::Fds(reader.as_raw_fd(), writer.as_raw_fd())).unwrap();
    (reader, writer, client)
}

// Runs `items` compiles of 15 ms each, compile `i` giving the "object"
// `i * 10`, and returns the objects and the most compiles that ran at once.
fn schedule(
    items: usize,
    jobs: usize,
    client: Option<Client>,
    fail_at: Option<usize>,
) -> (Result<Vec<usize>, String>, usize) {
    let running = Arc::new(AtomicUsize::new(0));
    let most = Arc::new(AtomicUsize::new(0));
    let (r, m) = (Arc::clone(&running), Arc::clone(&most));
    let compile = move |item: usize| {
        let now = r.fetch_add(1, Ordering::SeqCst) + 1;
        m.fetch_max(now, Ordering::SeqCst);
        std::thread::sleep(Duration::from_millis(15));
        r.fetch_sub(1, Ordering::SeqCst);
        if Some(item) == fail_at {
            Err(format!("item {item} failed"))
        } else {
            Ok(vec![PathBuf::from((item * 10).to_string())])
        }
    };
    let result =
        cxxbuild::scheduler::compile_all(items, jobs, client, Arc::new(compile)).map(|objects| {
            objects
                .iter()
                .map(|object| object.to_str().unwrap().parse().unwrap())
                .collect()
        });
    (result, most.load(Ordering::SeqCst))
}

#[cfg(unix)]
#[test]
fn compiles_beyond_the_first_each_take_a_token() {
    let expected: Vec<usize> = (0..12).map(|i| i * 10).collect();
    for tokens in [0, 1, 3] {
        let (mut reader, _writer, client) = pool(tokens);
        let (result, most) = schedule(12, 8, Some(client), None);
        assert_eq!(result.as_deref(), Ok(&expected[..]), "{tokens} tokens");
        assert_eq!(most, tokens + 1, "{tokens} tokens");
        // Every token comes back (threads still waiting give back what
        // they get).
        let mut back = vec![0u8; tokens];
        reader.read_exact(&mut back).unwrap();
        assert!(back.iter().all(|&b| b == b'|'));
    }
}

#[test]
fn without_a_jobserver_jobs_alone_limit() {
    let expected: Vec<usize> = (0..12).map(|i| i * 10).collect();
    let (result, most) = schedule(12, 3, None, None);
    assert_eq!(result.as_deref(), Ok(&expected[..]));
    assert_eq!(most, 3);
}

#[cfg(unix)]
#[test]
fn a_closed_pool_leaves_the_work_to_the_first_token() {
    let (reader, writer) = std::io::pipe().unwrap();
    let client = Client::open(&Auth::Fds(reader.as_raw_fd(), writer.as_raw_fd())).unwrap();
    drop(writer);
    let (result, most) = schedule(5, 4, Some(client), None);
    assert_eq!(result, Ok(vec![0, 10, 20, 30, 40]));
    assert_eq!(most, 1);
    drop(reader);
}

#[test]
fn the_first_failure_is_the_one_reported() {
    let (result, _) = schedule(6, 1, None, Some(2));
    assert_eq!(result, Err("item 2 failed".to_owned()));
}

#[test]
fn compiler_launchers() {
    type Split = (Option<&'static str>, &'static str, &'static [&'static str]);
    let cases: &[(Option<&str>, Option<&str>, Split)] = &[
        (None, None, (None, "c++", &[])),
        (Some("ccache g++"), None, (Some("ccache"), "g++", &[])),
        (
            Some("/usr/bin/sccache clang++ -m64"),
            None,
            (Some("/usr/bin/sccache"), "clang++", &["-m64"]),
        ),
        (Some("g++ -m32"), None, (None, "g++", &["-m32"])),
        // A launcher alone is the compiler's name, not a launcher.
        (Some("ccache"), None, (None, "ccache", &[])),
        // RUSTC_WRAPPER: sccache, cachepot and buildcache compile C++ too.
        (
            None,
            Some("/home/u/.cargo/bin/sccache"),
            (Some("/home/u/.cargo/bin/sccache"), "c++", &[]),
        ),
        (
            Some("g++"),
            Some("cachepot"),
            (Some("cachepot"), "g++", &[]),
        ),
        (None, Some("buildcache"), (Some("buildcache"), "c++", &[])),
        (None, Some("/usr/bin/my-wrapper"), (None, "c++", &[])),
        // A launcher in CXX wins over RUSTC_WRAPPER.
        (
            Some("distcc g++"),
            Some("sccache"),
            (Some("distcc"), "g++", &[]),
        ),
    ];
    for (cxx, wrapper, (launcher, program, args)) in cases {
        let (l, p, a) = cxxbuild::environment::split_compiler(*cxx, "c++", *wrapper);
        assert_eq!(
            (l.as_deref(), p.as_str(), a),
            (
                *launcher,
                *program,
                args.iter().map(|s| s.to_string()).collect()
            ),
            "CXX={cxx:?} RUSTC_WRAPPER={wrapper:?}"
        );
    }
}

#[test]
fn flags_that_make_unloadable_objects() {
    let cases: &[(&str, &[&str], &str)] = &[
        ("-O2 -g", &[], ""),
        ("-flto", &["-fno-lto"], "-flto"),
        (
            "-O2 -flto=auto -ffat-lto-objects",
            &["-fno-lto"],
            "-flto=auto",
        ),
        ("-flto=auto -fno-lto", &[], ""),
        (
            "-fsanitize=address",
            &["-fno-sanitize=all"],
            "-fsanitize=address",
        ),
        (
            "-fsanitize=address -fsanitize=undefined -flto=4",
            &["-fno-lto", "-fno-sanitize=all"],
            "-flto=4 -fsanitize=address -fsanitize=undefined",
        ),
        ("-fsanitize=address -fno-sanitize=all", &[], ""),
        ("-fsanitize-recover=all", &[], ""),
    ];
    for (flags, fixes, causes) in cases {
        let words: Vec<String> = flags.split_whitespace().map(str::to_owned).collect();
        let (f, c) = cxxbuild::environment::neutralizers(&words);
        assert_eq!(
            (&f[..], c.join(" ").as_str()),
            (*fixes, *causes),
            "{flags:?}"
        );
    }
}

// The fixture's target dir, which these tests share one at a time (they
// rebuild the core).
#[cfg(unix)]
fn fixture_lock() -> std::sync::MutexGuard<'static, ()> {
    static LOCK: Mutex<()> = Mutex::new(());
    LOCK.lock().unwrap_or_else(|e| e.into_inner())
}

// Builds and runs the fixture crate with the given environment.
#[cfg(unix)]
fn build_fixture(envs: &[(&str, &str)]) -> (bool, String, String) {
    let _guard = fixture_lock();
    run_fixture(envs)
}

#[cfg(unix)]
fn run_fixture(envs: &[(&str, &str)]) -> (bool, String, String) {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let mut command = Command::new(std::env::var("CARGO").unwrap_or_else(|_| "cargo".into()));
    command
        .args(["run", "-j", "4", "--manifest-path"])
        .arg(root.join("tests/fixtures/user/Cargo.toml"))
        .env("CARGO_TARGET_DIR", root.join("target/build-script-tests"));
    for name in [
        "CXX",
        "CXXFLAGS",
        "AR",
        "RUSTC_WRAPPER",
        "HOST_CXX",
        "HOST_CXXFLAGS",
    ] {
        command.env_remove(name);
    }
    command.envs(envs.iter().copied());
    let output = command.output().unwrap();
    let text = |bytes: &[u8]| String::from_utf8_lossy(bytes).into_owned();
    (
        output.status.success(),
        text(&output.stdout),
        text(&output.stderr),
    )
}

#[cfg(unix)]
fn script(name: &str, body: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("target/build-script-tests/bin");
    std::fs::create_dir_all(&dir).unwrap();
    let path = dir.join(name);
    std::fs::write(&path, format!("#!/bin/sh\n{body}\n")).unwrap();
    std::fs::set_permissions(&path, std::fs::Permissions::from_mode(0o755)).unwrap();
    path
}

#[cfg(unix)]
fn count(haystack: &str, needle: &str) -> usize {
    haystack.matches(needle).count()
}

// The lines of a failed build that say "error", and none of a panic.
#[cfg(unix)]
fn errors(stderr: &str) -> Vec<&str> {
    assert!(!stderr.contains("panicked"), "{stderr}");
    assert!(!stderr.contains("stack backtrace"), "{stderr}");
    stderr
        .lines()
        .filter(|line| line.contains("error"))
        .collect()
}

#[cfg(unix)]
#[test]
fn a_cxx17_compiler_is_one_line() {
    let cxx = script("cxx17", "exec c++ \"$@\" -std=c++17");
    let (ok, _, stderr) = build_fixture(&[("CXX", cxx.to_str().unwrap())]);
    assert!(!ok);
    let version = Command::new("c++")
        .arg("--version")
        .output()
        .unwrap()
        .stdout;
    let version = String::from_utf8_lossy(&version);
    let line = format!(
        "error: quorvel_macros needs a C++20 compiler; `CXX` is {} (version {})",
        cxx.display(),
        version.lines().next().unwrap().trim()
    );
    let errors = errors(&stderr);
    assert_eq!(errors.len(), 2, "{stderr}");
    assert!(errors[0].starts_with("error: failed to run custom build command for `quorvel_macros"));
    assert_eq!(errors[1].trim(), line, "{stderr}");
}

#[cfg(unix)]
#[test]
fn a_failing_compiler_is_reported_once() {
    // Answers the version and the probe as c++ does; fails every compile.
    let cxx = script(
        "failing-cxx",
        "case \" $* \" in *\" --version \"*|*\" -fsyntax-only \"*) exec c++ \"$@\";; esac\n\
         echo 'failing-cxx: fatal error: out of memory' >&2\nexit 1",
    );
    let (ok, _, stderr) = build_fixture(&[("CXX", cxx.to_str().unwrap())]);
    assert!(!ok);
    errors(&stderr);
    assert_eq!(
        count(&stderr, "failing-cxx: fatal error: out of memory"),
        1,
        "{stderr}"
    );
    assert_eq!(
        count(
            &stderr,
            "error: quorvel_macros: the C++ compiler failed on "
        ),
        1,
        "{stderr}"
    );
    assert_eq!(count(&stderr, "exit status: 1): "), 1, "{stderr}");
}

#[cfg(unix)]
#[test]
fn a_missing_archiver_is_named_as_such() {
    // -O0: the compile only has to get the build to `ar`.
    let (ok, _, stderr) = build_fixture(&[("AR", "/nonexistent/ar"), ("CXXFLAGS", "-O0")]);
    assert!(!ok);
    let errors = errors(&stderr);
    assert_eq!(errors.len(), 2, "{stderr}");
    assert!(
        errors[1].trim().starts_with(
            "error: quorvel_macros: could not run the archiver `/nonexistent/ar` (No such file or directory"
        ),
        "{stderr}"
    );
    assert!(
        errors[1].ends_with("install binutils, or name an archiver in AR"),
        "{stderr}"
    );
}

#[cfg(unix)]
#[test]
fn lto_and_sanitizer_flags_are_undone_with_one_warning() {
    let (ok, stdout, stderr) = build_fixture(&[("CXXFLAGS", "-O0 -flto=auto -fsanitize=address")]);
    assert!(ok, "{stderr}");
    assert_eq!(stdout, "Red\n");
    let warning = "warning: quorvel_macros@0.1.0: quorvel_macros: CXXFLAGS has -flto=auto \
                   -fsanitize=address, which would leave objects that rustc cannot link or \
                   load; compiling with -fno-lto -fno-sanitize=all after them";
    assert_eq!(count(&stderr, warning), 1, "{stderr}");
    assert_eq!(count(&stderr, "warning"), 1, "{stderr}");
}

// The archive's name is that of GCC- and Clang-style hosts.
#[cfg(unix)]
#[test]
fn a_damaged_core_library_is_named_not_linked() {
    let _guard = fixture_lock();
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let (ok, _, stderr) = run_fixture(&[("CXXFLAGS", "-O0")]);
    assert!(ok, "{stderr}");
    let mut archives = Vec::new();
    let build = root.join("target/build-script-tests/debug/build");
    for entry in std::fs::read_dir(build).unwrap() {
        let path = entry.unwrap().path().join("out/libquorvel_core.a");
        if let Ok(bytes) = std::fs::read(&path) {
            archives.push((path, bytes));
        }
    }
    assert!(!archives.is_empty());
    // Cut to nothing, and an archive with no member, as a full disk or an
    // interrupted copy leaves it; then a change to the crate's Rust alone,
    // which does not run the build script again.
    for damaged in [&b""[..], b"!<arch>\n"] {
        for (path, _) in &archives {
            std::fs::write(path, damaged).unwrap();
        }
        std::fs::File::options()
            .append(true)
            .open(root.join("src/lib.rs"))
            .unwrap()
            .set_modified(std::time::SystemTime::now())
            .unwrap();
        let (ok, _, stderr) = run_fixture(&[("CXXFLAGS", "-O0")]);
        for (path, bytes) in &archives {
            std::fs::write(path, bytes).unwrap();
        }
        assert!(!ok, "{stderr}");
        let named: Vec<_> = stderr
            .lines()
            .filter(|line| line.starts_with("error") && line.contains("libquorvel_core.a"))
            .collect();
        assert_eq!(named.len(), 1, "{stderr}");
        assert!(
            archives.iter().any(|(path, _)| named[0].contains(&format!(
                "quorvel_macros: the core library {} is empty or not an archive; run `cargo clean -p quorvel_macros` and build again",
                path.display()
            ))),
            "{stderr}"
        );
        assert!(!stderr.contains("E0463"), "{stderr}");
    }
}

#[test]
fn sources_grouped_into_units_by_size() {
    let files: Vec<(u64, PathBuf)> = [50, 40, 30, 20, 10, 0]
        .iter()
        .enumerate()
        .map(|(i, size)| (*size, PathBuf::from(format!("s{i}.cpp"))))
        .collect();
    let names = |jobs| {
        cxxbuild::plan::plan(&files, jobs)
            .iter()
            .map(|unit| {
                let names: Vec<_> = unit.sources.iter().map(|s| s.to_str().unwrap()).collect();
                names.join(" ")
            })
            .collect::<Vec<_>>()
    };
    // One unit up to two jobs, two beyond; largest first, each into the
    // lightest unit (the first of equals).
    let all = ["s0.cpp s1.cpp s2.cpp s3.cpp s4.cpp s5.cpp"];
    assert_eq!(names(1), all);
    assert_eq!(names(2), all);
    let two = ["s0.cpp s3.cpp s4.cpp", "s1.cpp s2.cpp s5.cpp"];
    assert_eq!(names(3), two);
    assert_eq!(names(15), two);
    // Never more units than sources.
    assert_eq!(cxxbuild::plan::plan(&files[..2], 15).len(), 2);
}

#[test]
fn msvc_hosts_ask_cc_for_unwinding_and_absolute_paths() {
    let library = cxxbuild::Library {
        name: "quorvel_expand",
        source_dirs: &["../core/src", "../core/tools"],
        include_dirs: &["../core/include", "../core/src"],
    };
    let files: Vec<(u64, PathBuf)> = [(30, "../core/src/a.cpp"), (20, "../core/tools/b.cpp")]
        .iter()
        .map(|(size, name)| (*size, PathBuf::from(name)))
        .collect();
    let manifest = Path::new("/crate/expand");
    for (jobs, strict) in [(1, false), (8, true)] {
        let units = cxxbuild::plan::plan(&files, jobs);
        let build = cxxbuild::msvc::msvc_build(&library, manifest, &units, strict);
        // Without -EHsc, cl compiles the core's exceptions without unwinding.
        assert_eq!(build.flags, ["-EHsc"]);
        assert_eq!(
            build.includes,
            [
                manifest.join("../core/include"),
                manifest.join("../core/src")
            ]
        );
        // Every source, each compiled alone, whatever the grouping.
        assert_eq!(
            build.files,
            [
                manifest.join("../core/src/a.cpp"),
                manifest.join("../core/tools/b.cpp")
            ]
        );
        assert_eq!(build.warnings_into_errors, strict, "QUORVEL_STRICT");
    }
}
