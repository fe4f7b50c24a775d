//! Reads one `-Z self-profile` data file and prints, as one JSON object,
//! the duration of the whole expansion pass and, per macro, the number of
//! expansions and the summed time of its events:
//!
//! - `run`: `expand_proc_macro`, the macro's own run (the compiler's
//!   conversions of its input and output tokens included);
//! - `derive`: `expand_derive_proc_macro_outer`, a derive's whole cost to the
//!   expansion pass: the item turned into tokens, the run, and the parse of
//!   the output into items.
//!
//! Times are in nanoseconds.

use std::collections::BTreeMap;
use std::fmt::Write as _;
use std::path::Path;

#[derive(Default)]
struct Sums {
    run_ns: u128,
    runs: u64,
    derive_ns: u128,
    derives: u64,
}

fn main() {
    let Some(path) = std::env::args().nth(1) else {
        eprintln!("usage: profsum FILE.mm_profdata");
        std::process::exit(2);
    };
    let data = match analyzeme::ProfilingData::new(Path::new(&path)) {
        Ok(data) => data,
        Err(e) => {
            eprintln!("{path}: {e}");
            std::process::exit(1);
        }
    };
    let mut expand_crate_ns: u128 = 0;
    let mut macros: BTreeMap<String, Sums> = BTreeMap::new();
    for event in data.iter_full() {
        let Some(duration) = event.duration() else {
            continue;
        };
        let ns = duration.as_nanos();
        let label: &str = &event.label;
        let name = || {
            event
                .additional_data
                .first()
                .map(|arg| arg.to_string())
                .unwrap_or_default()
        };
        match label {
            "expand_crate" => expand_crate_ns += ns,
            "expand_proc_macro" => {
                let sums = macros.entry(name()).or_default();
                sums.run_ns += ns;
                sums.runs += 1;
            }
            "expand_derive_proc_macro_outer" => {
                let sums = macros.entry(name()).or_default();
                sums.derive_ns += ns;
                sums.derives += 1;
            }
            _ => {}
        }
    }
    let mut out = format!("{{\"expand_crate_ns\": {expand_crate_ns}, \"macros\": {{");
    for (i, (name, s)) in macros.iter().enumerate() {
        let sep = if i == 0 { "" } else { ", " };
        let _ = write!(
            out,
            "{sep}{name:?}: {{\"runs\": {}, \"run_ns\": {}, \"derives\": {}, \"derive_ns\": {}}}",
            s.runs, s.run_ns, s.derives, s.derive_ns
        );
    }
    out.push_str("}}");
    println!("{out}");
}
