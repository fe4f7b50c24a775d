"""A throwaway library crate that uses the macros of this checkout, with the
crates their generated code names, for the tools that check expansions
through cargo (difftest.py, rustc_depth.py)."""

import os
import shutil

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MANIFEST = """\
[package]
name = "{name}"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
quorvel_macros = {{ path = "{repo}" }}
quorvel_common = {{ path = "{repo}/common" }}
bincode = "2"
clap = "4"
serde = {{ version = "1", features = ["derive"] }}
log = "0.4"

[workspace]
"""


def write(workdir, name, source):
    """Writes the crate `name` into `workdir`: `source` as its src/lib.rs and
    its Cargo.toml; the checkout's Cargo.lock pins the dependencies unless
    the crate has a lock of its own already."""
    os.makedirs(os.path.join(workdir, "src"), exist_ok=True)
    with open(os.path.join(workdir, "src", "lib.rs"), "w") as f:
        f.write(source)
    with open(os.path.join(workdir, "Cargo.toml"), "w") as f:
        f.write(MANIFEST.format(name=name, repo=REPO))
    lock = os.path.join(REPO, "Cargo.lock")
    if os.path.exists(lock) and not os.path.exists(
            os.path.join(workdir, "Cargo.lock")):
        shutil.copy(lock, os.path.join(workdir, "Cargo.lock"))
    return os.path.join(workdir, "Cargo.toml")
