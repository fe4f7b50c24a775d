// What is compiled: the library a build script asks for, its `.cpp` files,
// and how they are grouped into compiler runs.

use std::path::PathBuf;

// What a build script asks for: a library from the `.cpp` files of some
// directories, with some include directories, all relative to the crate.
pub struct Library<'a> {
    pub name: &'a str,
    pub source_dirs: &'a [&'a str],
    pub include_dirs: &'a [&'a str],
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
pub fn sources(dirs: &[&str]) -> Result<Vec<(u64, PathBuf)>, String> {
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
