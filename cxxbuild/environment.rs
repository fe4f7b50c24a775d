// What the build reads from its environment and the user's settings: the
// crate's name for messages, cargo's variables, the compiler and launcher
// words of `CXX`, and the flags of `CXXFLAGS` that it undoes.

use std::path::Path;

// A decimal number, as `str::parse::<usize>` reads it (the one integer
// parse of the build code).
pub fn number(text: &str) -> Option<usize> {
    text.parse::<usize>().ok()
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
pub fn who() -> String {
    match std::env::var("CARGO_PKG_NAME") {
        Ok(name) => name,
        Err(_) => "quorvel_macros".to_owned(),
    }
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

// A variable that cargo sets for a build script.
pub fn cargo_env(name: &str) -> Result<String, String> {
    match std::env::var(name) {
        Ok(value) => Ok(value),
        Err(_) => Err(format!(
            "{}: {name} is not set; the build script runs under cargo, which sets it",
            who()
        )),
    }
}
