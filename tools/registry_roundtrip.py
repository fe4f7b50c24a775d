#!/usr/bin/env python3
"""The published crates as a user gets them, checked end to end (run by test.sh):

1. `cargo package` of every crate the workspace publishes (those without
   `publish = false`); any warning fails, and every package must carry the
   metadata a registry page shows and both licence files.
2. A local registry on disk (cargo's `local-registry` source, in place of
   crates.io) with those `.crate` files and the third-party crates from
   cargo's own cache, at the versions of the workspace's Cargo.lock: no
   network, and nothing that `cargo test --workspace` did not already fetch.
3. A new user crate made of the README's quickstart (its `[dependencies]`
   block and its example, taken from README.md as written), depending on the
   crates by version only, built and run from an empty target dir; the
   unpacked sources are read-only and must be unchanged afterwards.
4. `cargo install quorvel-expand` from that registry, and a run of the tool on
   a small file.

Everything lives under target/roundtrip. A failure ends with one line that
names the crate and the file or setting at fault."""

import hashlib, json, os, re, shutil, subprocess, sys, tarfile, tomllib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "target", "roundtrip")
# What a registry page shows, and what the checks of `rust-version` need.
REQUIRED = ["license", "description", "repository", "documentation", "readme", "keywords",
            "categories", "rust-version"]
LICENSES = ["LICENSE-MIT", "LICENSE-APACHE"]


class Failure(Exception):
    pass


def fail(crate, what):
    raise Failure(f"{crate}: {what}")


def run(args, what, crate, env=None, cwd=ROOT):
    """Runs a command, showing its output; a failure names the crate that
    cargo's output blames (or `crate`) and the first error line."""
    p = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True)
    sys.stdout.write(p.stdout)
    if p.returncode:
        blamed = re.search(r"(?:custom build command for|could not compile) `([^ `]+)", p.stdout)
        error = next((line.strip() for line in p.stdout.splitlines()
                      if re.search(r"\berror\b", line) and "custom build command" not in line
                      and "could not compile" not in line), "see the output above")
        blamed = blamed.group(1) if blamed else crate
        if blamed == "quickstart":
            blamed = "quorvel_macros: README.md"
        fail(blamed, f"{what} failed: {error}")
    return p.stdout


def cargo_home_dirs():
    home = os.environ.get("CARGO_HOME") or os.path.join(os.path.expanduser("~"), ".cargo")
    registry = os.path.join(home, "registry")
    index = [os.path.join(registry, "index", d) for d in sorted(os.listdir(os.path.join(registry, "index")))
             if d.startswith("index.crates.io-")]
    cache = [os.path.join(registry, "cache", d) for d in sorted(os.listdir(os.path.join(registry, "cache")))
             if d.startswith("index.crates.io-")]
    return index, cache


def index_path(name):
    name = name.lower()
    if len(name) <= 2:
        return os.path.join(str(len(name)), name)
    if len(name) == 3:
        return os.path.join("3", name[0], name)
    return os.path.join(name[:2], name[2:4], name)


def cached_entries(index_dirs, name):
    """The index lines of `name` that cargo keeps from crates.io: version to
    JSON. The cache file is a version byte, a u32, a revision string, then
    pairs of version and JSON, each ended by a NUL."""
    for d in index_dirs:
        path = os.path.join(d, ".cache", index_path(name))
        if os.path.exists(path):
            fields = open(path, "rb").read()[5:].split(b"\0")
            pairs = fields[1:]
            return {pairs[i].decode(): pairs[i + 1].decode() for i in range(0, len(pairs) - 1, 2)}
    return {}


def package(crates):
    """Packages the crates; returns the .crate path of each. A warning of
    cargo's (the ones `cargo publish` gives too) fails, naming its crate."""
    out = os.path.join(WORK, "package-target")
    env = dict(os.environ, CARGO_TARGET_DIR=out)
    for crate in crates:
        p = subprocess.run(["cargo", "package", "--list", "--allow-dirty", "--offline", "-p", crate],
                           cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
        warnings = [line for line in p.stderr.splitlines() if line.startswith(("warning", "error"))]
        if p.returncode or warnings:
            sys.stdout.write(p.stderr)
            fail(crate, f"cargo package: {warnings[0] if warnings else 'failed'}")
    args = ["cargo", "package", "--no-verify", "--allow-dirty", "--offline"]
    for crate in crates:
        args += ["-p", crate]
    text = run(args, "cargo package", next(iter(crates)), env=env)
    # The manifests' warnings came above; what remains (targets whose files
    # are not packaged) follows the line of its crate.
    current = next(iter(crates))
    for line in text.splitlines():
        m = re.match(r"\s*Packaging (\S+) v", line)
        if m:
            current = m.group(1)
        elif line.startswith("warning"):
            fail(current, f"cargo package: {line}")
    files = {}
    for crate in crates:
        version = crates[crate]["version"]
        files[crate] = os.path.join(out, "package", f"{crate}-{version}.crate")
    return files


def check_contents(crate, meta, path):
    """The packaged manifest carries the metadata, and the package both
    licence files as at the root and its readme."""
    prefix = f"{crate}-{meta['version']}/"
    with tarfile.open(path) as tar:
        names = set(tar.getnames())
        manifest = tomllib.loads(tar.extractfile(prefix + "Cargo.toml").read().decode())
        for name in LICENSES:
            if prefix + name not in names:
                fail(crate, f"the package lacks {name}")
            if tar.extractfile(prefix + name).read() != open(os.path.join(ROOT, name), "rb").read():
                fail(crate, f"{name} in the package differs from the one at the repository's root")
    pkg = manifest["package"]
    for key in REQUIRED:
        if not pkg.get(key):
            fail(crate, f"Cargo.toml sets no `{key}`")
    if prefix + pkg["readme"] not in names:
        fail(crate, f"the package lacks its readme {pkg['readme']}")
    return manifest


def index_line(crate, manifest, cksum):
    """The registry's index entry for a packaged manifest."""
    deps = []

    def add(table, kind, target):
        for name, spec in table.items():
            if isinstance(spec, str):
                spec = {"version": spec}
            deps.append({
                "name": spec.get("package", name), "req": spec.get("version", "*"),
                "features": spec.get("features", []), "optional": spec.get("optional", False),
                "default_features": spec.get("default-features", True), "target": target,
                "kind": kind, "registry": None, "package": name if "package" in spec else None,
            })

    for key, kind in [("dependencies", "normal"), ("build-dependencies", "build"),
                      ("dev-dependencies", "dev")]:
        add(manifest.get(key, {}), kind, None)
        for target, tables in manifest.get("target", {}).items():
            add(tables.get(key, {}), kind, target)
    pkg = manifest["package"]
    return json.dumps({"name": crate, "vers": pkg["version"], "deps": deps, "cksum": cksum,
                       "features": manifest.get("features", {}), "yanked": False,
                       "links": pkg.get("links"), "rust_version": pkg.get("rust-version")})


def make_registry(ours):
    """A local registry: our .crate files and the locked third-party crates."""
    registry = os.path.join(WORK, "registry")
    os.makedirs(os.path.join(registry, "index"))
    index_dirs, cache_dirs = cargo_home_dirs()
    lines = {}
    lock = tomllib.loads(open(os.path.join(ROOT, "Cargo.lock")).read())
    for entry in lock["package"]:
        if entry.get("source") != "registry+https://github.com/rust-lang/crates.io-index":
            continue
        name, version = entry["name"], entry["version"]
        line = cached_entries(index_dirs, name).get(version)
        if line is None:
            fail("Cargo.lock", f"{name} {version} is not in cargo's index cache; run `cargo fetch`")
        lines.setdefault(name, []).append(line)
        # Crates for other platforms are indexed, never built, so only the
        # ones cargo downloaded are here.
        for d in cache_dirs:
            crate_file = os.path.join(d, f"{name}-{version}.crate")
            if os.path.exists(crate_file):
                os.symlink(crate_file, os.path.join(registry, f"{name}-{version}.crate"))
                break
    for crate, (path, manifest) in ours.items():
        data = open(path, "rb").read()
        shutil.copy(path, registry)
        lines[crate] = [index_line(crate, manifest, hashlib.sha256(data).hexdigest())]
    for name, entries in lines.items():
        path = os.path.join(registry, "index", index_path(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").write("".join(line + "\n" for line in entries))
    return registry


def readme_quickstart():
    """The quickstart's `[dependencies]` block and example, as written."""
    text = open(os.path.join(ROOT, "README.md")).read()
    start = text.find("## Quickstart")
    toml = re.search(r"```toml\n(.*?)```", text[start:], re.S)
    rust = re.search(r"```rust\n(.*?)```", text[start:], re.S)
    if start < 0 or not toml or not rust:
        fail("quorvel_macros", "README.md has no Quickstart section with a toml and a rust block")
    return toml.group(1), rust.group(1)


def check_unpacked(crate, path, sources):
    """The unpacked sources of one of our crates hold exactly its package's
    files (and cargo's own `.cargo-ok`): a build wrote nothing there."""
    with tarfile.open(path) as tar:
        packaged = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
    top = next(iter(packaged)).split("/")[0]
    found = set()
    for base, _, names in os.walk(os.path.join(sources, top)):
        for name in names:
            rel = os.path.relpath(os.path.join(base, name), sources)
            if rel == f"{top}/.cargo-ok":
                continue
            found.add(rel)
            if rel not in packaged:
                fail(crate, f"the build created {rel.split('/', 1)[1]} in its unpacked sources "
                     "(a build writes only to OUT_DIR)")
            if open(os.path.join(sources, rel), "rb").read() != packaged[rel]:
                fail(crate, f"the build changed {rel.split('/', 1)[1]} in its unpacked sources "
                     "(a build writes only to OUT_DIR)")
    for rel in sorted(set(packaged) - found):
        fail(crate, f"the build removed {rel.split('/', 1)[1]} from its unpacked sources")


def read_only(d):
    """Takes write permission from everything under `d` (which binds a
    build that is not run as root)."""
    for base, subdirs, names in os.walk(d):
        for name in subdirs + names:
            path = os.path.join(base, name)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode & ~0o222)


def writable(d):
    for base, subdirs, names in os.walk(d):
        os.chmod(base, os.stat(base).st_mode | 0o700)
        for name in names:
            path = os.path.join(base, name)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode | 0o200)


def main():
    if os.path.exists(WORK):
        writable(WORK)
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    meta = json.loads(subprocess.run(
        ["cargo", "metadata", "--no-deps", "--offline", "--format-version", "1"], cwd=ROOT,
        check=True, stdout=subprocess.PIPE).stdout)
    crates = {p["name"]: p for p in meta["packages"] if p.get("publish") != []}
    print(f"--> cargo package: {', '.join(crates)}", flush=True)
    files = package(crates)
    ours = {crate: (files[crate], check_contents(crate, crates[crate], files[crate])) for crate in crates}
    registry = make_registry(ours)

    home = os.path.join(WORK, "home")
    os.makedirs(home)
    open(os.path.join(home, "config.toml"), "w").write(
        '[source.crates-io]\nreplace-with = "roundtrip"\n\n'
        f'[source.roundtrip]\nlocal-registry = "{registry}"\n\n[net]\noffline = true\n')
    env = dict(os.environ, CARGO_HOME=home)
    for name in ["CARGO_TARGET_DIR", "CARGO_BUILD_TARGET_DIR", "RUSTC_WRAPPER", "CXXFLAGS"]:
        env.pop(name, None)
    sources = os.path.join(home, "registry", "src")

    print("--> the README's quickstart as a new crate, from the registry", flush=True)
    dependencies, example = readme_quickstart()
    user = os.path.join(WORK, "user")
    os.makedirs(os.path.join(user, "src"))
    open(os.path.join(user, "Cargo.toml"), "w").write(
        '[package]\nname = "quickstart"\nversion = "0.1.0"\nedition = "2021"\n\n' + dependencies
        # Its own workspace, though it lies under this one's target dir.
        + "\n[workspace]\n")
    open(os.path.join(user, "src", "main.rs"), "w").write(example)
    # The crates for this machine only: the others are in the index, not in
    # cargo's cache.
    host = re.search(r"^host: (\S+)", subprocess.run(["rustc", "-vV"], stdout=subprocess.PIPE,
                                                     text=True, check=True).stdout, re.M).group(1)
    run(["cargo", "fetch", "-q", "--target", host], "cargo fetch of the quickstart",
        "quorvel_macros", env=env, cwd=user)
    read_only(sources)
    run(["cargo", "run", "-q", "--target-dir", os.path.join(WORK, "user-target")],
        "cargo run of the README's quickstart", "quorvel_macros", env=env, cwd=user)
    [unpacked] = os.listdir(sources)
    unpacked = os.path.join(sources, unpacked)
    for crate in ["quorvel_macros", "quorvel_common"]:
        check_unpacked(crate, files[crate], unpacked)
    print("    the quickstart built and ran", flush=True)

    print("--> cargo install quorvel-expand from the registry, and a run", flush=True)
    install = os.path.join(WORK, "install")
    # Room for quorvel-expand's sources beside the read-only ones.
    os.chmod(unpacked, os.stat(unpacked).st_mode | 0o200)
    run(["cargo", "install", "-q", "quorvel-expand", "--root", install, "--target-dir",
         os.path.join(WORK, "install-target")], "cargo install quorvel-expand", "quorvel-expand",
        env=env, cwd=WORK)
    for crate in ["quorvel_macros", "quorvel-expand"]:
        check_unpacked(crate, files[crate], unpacked)
    fixture = os.path.join(ROOT, "tests", "fixtures", "user", "src", "main.rs")
    p = subprocess.run([os.path.join(install, "bin", "quorvel-expand"), fixture],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode or "impl ::std::fmt::Display for Color" not in p.stdout:
        sys.stdout.write(p.stdout)
        fail("quorvel-expand", "the installed quorvel-expand printed no Display impl for "
             "tests/fixtures/user/src/main.rs")
    print("    installed quorvel-expand from the registry; it expands EnumDisplay", flush=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"registry round trip: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    finally:
        # `cargo clean` and the next run can remove it again.
        if os.path.exists(WORK):
            writable(WORK)
