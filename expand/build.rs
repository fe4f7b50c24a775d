// Compiles quorvel-expand (core/tools, with the core and its lexer). The
// C++ sources and the build code come with quorvel_macros, whose build
// script is run here, for this package, to compile them.

use std::process::Command;

fn main() {
    // The tool runs rustfmt and reads its files through POSIX calls
    // (posix_spawn, poll): one message rather than a compiler's missing
    // header on other systems.
    if std::env::var("CARGO_CFG_TARGET_FAMILY").as_deref() != Ok("unix") {
        eprintln!(
            "error: quorvel-expand needs a Unix-like target (Linux, macOS, the BSDs); on Windows, run it under WSL"
        );
        std::process::exit(1);
    }
    let Some(builder) = std::env::var_os("DEP_QUORVEL_CORE_BUILDER") else {
        eprintln!(
            "error: quorvel-expand: DEP_QUORVEL_CORE_BUILDER is not set; cargo sets it from the build script of quorvel_macros, which this package depends on"
        );
        std::process::exit(1);
    };
    // Its messages and cargo's instructions go straight to cargo.
    match Command::new(&builder).arg("quorvel-expand").status() {
        Ok(status) if status.success() => {}
        Ok(_) => std::process::exit(1),
        Err(error) => {
            eprintln!(
                "error: quorvel-expand: cannot run the build code of quorvel_macros, {}: {error}",
                std::path::Path::new(&builder).display()
            );
            std::process::exit(1);
        }
    }
}
