#!/usr/bin/env python3
"""Benchmarks of quorvel_macros, all in one run; writes docs/performance.md.

    python3 bench/run.py [--reps N] [--work DIR] [--out FILE] [--smoke]

Generates the benchmark crates under the work directory (default
bench/ in the cargo target directory), then measures, alternating the contenders within each
repetition:

1. expansion time per macro use, from the compiler's self-profile
   (RUSTC_BOOTSTRAP=1 is set for the compiler runs of this script only);
2. the floors: bench/floor, macros that walk their input and build, with the
   proc_macro API alone, an output of the same token count (the floor) or
   exactly our output for the item (the exact floor);
3. the peers: strum, clap's ValueEnum derive, serde_with's DefaultOnError;
4. clean builds of a small crate using quorvel_macros against the same crate
   using strum's derives, the core's compile time and the library's size;
5. scaling of the core alone (quorvel-core-bench, no compiler);
6. peak memory of the compiler for the largest crate, ours against the floor;
7. clean builds of a realistic binary crate (clap, serde, bincode, log) with
   no macros, ours and strum's, at 2 cores, 4 cores and all cores, with the
   build script's compile and run from cargo's --timings, and the core's
   compile CPU in one unit with GCC and Clang.

`--smoke` runs every step on tiny crates, once, without the peers and the
clean builds, and writes its report into the work directory: it only keeps
the script working.

The report holds what the run measured, tables alone; what the figures show
and what each lever gave is written by hand in docs/performance-findings.md,
which the report links and the script never writes.
"""

import argparse
import datetime
import json
import os
import platform
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import editor  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent

ENUM_DERIVES = ["EnumDisplay", "EnumFromStr", "EnumAll", "CustomValueEnum"]
STRUCT_DERIVES = ["ConfigDisplay", "PartialClone", "FakeEncode", "FakeDecode"]
ATTRIBUTE = "deserialize_default_on_error"
FIELD_TYPES = ["u32", "String", "Option<u32>", "bool", "u64"]

# What a user would pick instead of each of our macros.
PEER_OF = {
    "EnumDisplay": ("strum", "strum::Display"),
    "EnumFromStr": ("strum", "strum::EnumString"),
    "EnumAll": ("strum", "strum::VariantArray"),
    "CustomValueEnum": ("clap", "clap::ValueEnum"),
    ATTRIBUTE: ("serde_with", "serde_with::serde_as"),
}


# ---------------------------------------------------------------- helpers


def log(message):
    print(f"[bench] {message}", file=sys.stderr, flush=True)


def run(cmd, cwd=None, env=None, capture=True):
    result = subprocess.run(
        cmd,
        cwd=cwd,
        env=env,
        stdout=subprocess.PIPE if capture else None,
        stderr=subprocess.PIPE if capture else None,
        text=True,
    )
    if result.returncode != 0:
        if capture:
            sys.stderr.write(result.stdout[-4000:])
            sys.stderr.write(result.stderr[-8000:])
        raise SystemExit(f"bench: command failed ({result.returncode}): {' '.join(map(str, cmd))}")
    return result


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def summary(values):
    """Median, min and max of a non-empty list."""
    return (statistics.median(values), min(values), max(values))


def fmt_range(values, scale=1.0, digits=1):
    if not values:
        return "–"
    med, lo, hi = summary([v * scale for v in values])
    return f"{med:.{digits}f} [{lo:.{digits}f}–{hi:.{digits}f}]"


def rotated(items, k):
    k %= len(items)
    return items[k:] + items[:k]


# ---------------------------------------------------------------- the core benchmark


def build_core_bench(work):
    build = work / "core-build"
    run(
        [
            "cmake", "-S", ROOT / "core", "-B", build, "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DQUORVEL_TESTS=OFF",
            "-DQUORVEL_BENCH=ON",
        ]
    )
    run(["cmake", "--build", build, "--target", "quorvel-core-bench"])
    return build / "quorvel-core-bench"


def parse_kv(line):
    out = {}
    for part in line.split():
        key, _, value = part.partition("=")
        out[key] = value if key == "macro" else float(value)
    return out


def core_scaling(bench, sizes, min_ms):
    result = run([bench, "scale", "--sizes", ",".join(map(str, sizes)), "--min-ms", str(min_ms)])
    return [parse_kv(line) for line in result.stdout.splitlines() if line.strip()]


def output_tokens(bench, work, macro, name, item_source):
    sample = work / "samples" / f"{macro}-{name}.rs"
    sample.parent.mkdir(parents=True, exist_ok=True)
    sample.write_text(item_source)
    return int(run([bench, "count", macro, sample]).stdout.strip())


# The name of the item in the exact floor's samples: a new text that holds
# it holds the current item's name in the crates.
SAMPLE_NAME = "QuorvelBenchItem"
DELIMITERS = ["Parenthesis", "Bracket", "Brace", "None"]


def output_token_list(bench, work, macro, name, item_source):
    """Our output for the item, as `quorvel-core-bench tokens` prints it:
    (kind, delimiter, spacing, literal kind, raw, span id or -1, size, text)."""
    sample = work / "samples" / f"{macro}-{name}-tokens.rs"
    sample.parent.mkdir(parents=True, exist_ok=True)
    sample.write_text(item_source)
    out = []
    for line in run([bench, "tokens", macro, sample]).stdout.splitlines():
        kind, delimiter, spacing, literal, raw, span, size, text = line.split()
        out.append((int(kind), int(delimiter), int(spacing), int(literal), raw == "1", int(span), int(size),
                    "" if text == "-" else bytes.fromhex(text).decode()))
    return out


def input_trees(item_source):
    """The token trees of an item, groups and their contents counted."""
    def count(trees):
        return sum(1 + (count(t[2]) if t[0] == "group" else 0) for t in trees)
    return count(editor.lex(item_source))


def rust_str(text):
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif " " <= c <= "~":
            out.append(c)
        else:
            out.append(f"\\u{{{ord(c):x}}}")
    return '"' + "".join(out) + '"'


def named(text):
    """(before, after) the sample's item name in `text`, or None."""
    if SAMPLE_NAME not in text:
        return None
    before, _, after = text.partition(SAMPLE_NAME)
    if SAMPLE_NAME in after:
        raise SystemExit(f"bench: the exact floor takes one item name per text, not {text!r}")
    return before, after


def exact_records(tokens):
    """The exact floor's records (`Tok` of bench/floor/src/exact.rs, as Rust)
    for an output, and its number of top-level trees."""
    out, ends, top = [], [], 0
    for i, (kind, delimiter, spacing, literal, raw, span, size, text) in enumerate(tokens):
        while ends and ends[-1] == i:
            out.append("T::Close")
            ends.pop()
        if not ends:
            top += 1
        if kind == 3:
            inside, j = 0, i + 1
            while j < i + size:
                inside, j = inside + 1, j + tokens[j][6]
            out.append(f"T::Open(Delimiter::{DELIMITERS[delimiter]}, {inside}, {span if span >= 0 else 'NEW'})")
            ends.append(i + size)
        elif span >= 0:
            out.append(f"T::Copy({span})")
        elif kind == 0:
            parts = named(text)
            if parts and not raw:
                out.append(f"T::NamedIdent({rust_str(parts[0])}, {rust_str(parts[1])})")
            elif parts:
                raise SystemExit(f"bench: a raw identifier holding the item's name: {text!r}")
            else:
                out.append(f"T::{'RawIdent' if raw else 'Ident'}({rust_str(text)})")
        elif kind == 1:
            char = "'\\''" if text == "'" else f"'{text}'"
            out.append(f"T::Punct({char}, Spacing::{'Joint' if spacing else 'Alone'})")
        elif literal == 1:
            parts = named(text)
            out.append(f"T::NamedStr({rust_str(parts[0])}, {rust_str(parts[1])})" if parts
                       else f"T::Str({rust_str(text)})")
        elif named(text):
            raise SystemExit(f"bench: a literal holding the item's name: {text!r}")
        elif literal == 2:
            out.append(f"T::Usize({int(text)})")
        elif literal == 3:
            out.append(f"T::Int({int(text)})")
        else:
            out.append(f"T::Source({rust_str(text)})")
    out += ["T::Close"] * len(ends)
    return out, top


def exact_table(outputs):
    """bench/floor's exact_table.rs: {(macro, input trees): tokens}."""
    lines = ["// Written by bench/run.py from quorvel-core-bench tokens.", "use self::Tok as T;", ""]
    arms = []
    for k, ((macro, trees), tokens) in enumerate(sorted(outputs.items())):
        records, top = exact_records(tokens)
        lines.append(f"// {macro}, {trees} input trees: {len(tokens)} tokens.")
        lines.append(f"static OUTPUT_{k}: Output = Output {{\n    top: {top},\n    tokens: &[")
        lines += [f"        {r}," for r in records]
        lines += ["    ],", "};", ""]
        arms.append(f'        ("{macro}", {trees}) => Some(&OUTPUT_{k}),')
    lines.append("fn exact_output(macro_name: &str, trees: usize) -> Option<&'static Output> {")
    lines.append("    match (macro_name, trees) {")
    lines += arms
    lines += ["        _ => None,", "    }", "}", ""]
    return "\n".join(lines)


# ---------------------------------------------------------------- generated crates


def enum_item(name, variants, attrs):
    body = ", ".join(f"Variant{j}" for j in range(variants))
    return f"{attrs}pub enum {name} {{ {body}, }}\n"


def struct_item(name, fields, attrs, field_attr=""):
    body = " ".join(
        f"{field_attr}pub field{j}: {FIELD_TYPES[j % len(FIELD_TYPES)]},"
        for j in range(fields)
    )
    return f"{attrs}pub struct {name} {{ {body} }}\n"


class Shape:
    """A set of identical items (up to their names) in one crate per contender."""

    def __init__(self, key, kind, items, units, title):
        self.key, self.kind, self.items, self.units, self.title = key, kind, items, units, title


def full_shapes():
    return [
        Shape("e20", "enum", 2000, 20, "enums of 20 variants"),
        Shape("e200", "enum", 200, 200, "enums of 200 variants"),
        Shape("s20", "struct", 1000, 20,
              "structs of 20 fields: ConfigDisplay, PartialClone, FakeEncode, FakeDecode"),
        Shape("a20", "attr", 1000, 20,
              "structs of 20 fields: the attribute macro, with serde's derive"),
    ]


def contenders(shape, no_peers):
    """(crate suffix, dependencies, item attributes, field attribute, macros used)."""
    q = "quorvel_macros::"
    f = "quorvel_bench_floor::"
    if shape.kind == "enum":
        out = [
            ("base", [], "#[derive(Clone)]\n", "", []),
            ("ours", ["quorvel", "clap"],
             "#[derive(Clone, " + ", ".join(q + d for d in ENUM_DERIVES) + ")]\n", "", ENUM_DERIVES),
            ("floor", ["floor"],
             "#[derive(Clone, " + ", ".join(f + "Floor" + d for d in ENUM_DERIVES) + ")]\n", "",
             ["Floor" + d for d in ENUM_DERIVES]),
            ("exact", ["floor", "clap"],
             "#[derive(Clone, " + ", ".join(f + "Exact" + d for d in ENUM_DERIVES) + ")]\n", "",
             ["Exact" + d for d in ENUM_DERIVES]),
        ]
        if not no_peers:
            out += [
                ("strum", ["strum"],
                 "#[derive(Clone, strum::Display, strum::EnumString, strum::VariantArray)]\n"
                 "#[strum(ascii_case_insensitive)]\n", "",
                 ["strum::Display", "strum::EnumString", "strum::VariantArray"]),
                ("clap", ["clap"], "#[derive(Clone, clap::ValueEnum)]\n", "", ["clap::ValueEnum"]),
            ]
        return out
    if shape.kind == "struct":
        return [
            ("base", [], "#[derive(Default)]\n", "", []),
            ("ours", ["quorvel", "common", "bincode"],
             "#[derive(Default, " + ", ".join(
                 ("quorvel_common::frontend::" if d == "PartialClone" else q) + d
                 for d in STRUCT_DERIVES) + ")]\n", "", STRUCT_DERIVES),
            ("floor", ["floor"],
             "#[derive(Default, " + ", ".join(f + "Floor" + d for d in STRUCT_DERIVES) + ")]\n", "",
             ["Floor" + d for d in STRUCT_DERIVES]),
            ("exact", ["floor", "common", "bincode"],
             "#[derive(Default, " + ", ".join(f + "Exact" + d for d in STRUCT_DERIVES) + ")]\n", "",
             ["Exact" + d for d in STRUCT_DERIVES]),
        ]
    serde = "#[derive(Default, serde::Deserialize)]\n"
    out = [
        ("base", ["serde"], serde, "", []),
        ("ours", ["quorvel", "serde", "log"], f"#[{q}{ATTRIBUTE}]\n" + serde, "", [ATTRIBUTE]),
        ("floor", ["floor", "serde"], f"#[{f}floor_attribute]\n" + serde, "", ["floor_attribute"]),
        ("exact", ["floor", "serde", "log"], f"#[{f}exact_attribute]\n" + serde, "", ["exact_attribute"]),
    ]
    if not no_peers:
        out.append(
            ("serde_with", ["serde", "serde_with"], "#[serde_with::serde_as]\n" + serde,
             '#[serde_as(as = "serde_with::DefaultOnError")] ', ["serde_with::serde_as"])
        )
    return out


def dependency_lines(deps):
    table = {
        "quorvel": f'quorvel_macros = {{ path = "{ROOT}" }}',
        "common": f'quorvel_common = {{ path = "{ROOT / "common"}" }}',
        "floor": 'quorvel_bench_floor = { path = "../floor" }',
        "clap": 'clap = { version = "4", default-features = false, features = ["std", "derive"] }',
        "bincode": 'bincode = "2"',
        "serde": 'serde = { version = "1", features = ["derive"] }',
        "log": 'log = "0.4"',
        "strum": 'strum = { version = "0.28", features = ["derive"] }',
        "serde_with": 'serde_with = { version = "3", default-features = false, features = ["macros", "std"] }',
    }
    return "\n".join(table[d] for d in deps)


def item_source(shape, name, attrs, field_attr):
    if shape.kind == "enum":
        return enum_item(name, shape.units, attrs)
    return struct_item(name, shape.units, attrs, field_attr)


def write_crate(directory, name, deps, source, proc_macro=False):
    (directory / "src").mkdir(parents=True, exist_ok=True)
    lib = "[lib]\nproc-macro = true\n" if proc_macro else ""
    (directory / "Cargo.toml").write_text(
        f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        f"{lib}\n[dependencies]\n{dependency_lines(deps)}\n"
    )
    lib_rs = directory / "src" / "lib.rs"
    if not lib_rs.exists() or lib_rs.read_text() != source:
        lib_rs.write_text(source)


def generate(work, bench, shapes, no_peers):
    """Writes the crates' workspace; returns {crate: (shape, suffix, macros)} and the
    output token counts of our macros per shape."""
    crates_dir = work / "crates"
    crates_dir.mkdir(parents=True, exist_ok=True)
    counts = {}
    # Our output per (macro, input trees), for the exact floor: the sample's
    # item named SAMPLE_NAME, as the crates' items have one name each.
    outputs = {}

    def add_output(shape, macro, attrs):
        sample = item_source(shape, SAMPLE_NAME, attrs, "")
        key = (macro, input_trees(sample))
        tokens = output_token_list(bench, work, macro, shape.key, sample)
        if outputs.setdefault(key, tokens) != tokens:
            raise SystemExit(f"bench: two outputs of {macro} for items of {key[1]} trees")

    for shape in shapes:
        for suffix, _, attrs, field_attr, _ in contenders(shape, no_peers):
            if suffix != "ours":
                continue
            # Our macros see the item without the derive attribute itself; the
            # attribute macro sees the other attributes.
            if shape.kind == "attr":
                sample = item_source(shape, "Item", "#[derive(Default, serde::Deserialize)]\n", "")
                counts[(ATTRIBUTE, shape.units)] = output_tokens(bench, work, ATTRIBUTE, shape.key, sample)
                add_output(shape, ATTRIBUTE, "#[derive(Default, serde::Deserialize)]\n")
            else:
                sample = item_source(shape, "Item", "", "")
                macros = ENUM_DERIVES if shape.kind == "enum" else STRUCT_DERIVES
                for macro in macros:
                    counts[(macro, shape.units)] = output_tokens(bench, work, macro, shape.key, sample)
                    add_output(shape, macro, "")

    floor = crates_dir / "floor"
    (floor / "src").mkdir(parents=True, exist_ok=True)
    for source in ("lib.rs", "exact.rs"):
        shutil.copy(ROOT / "bench" / "floor" / "src" / source, floor / "src" / source)
    exact = exact_table(outputs)
    table = floor / "src" / "exact_table.rs"
    if not table.exists() or table.read_text() != exact:
        table.write_text(exact)
    arms = "\n".join(f'        ("{m}", {u}) => {n},' for (m, u), n in sorted(counts.items()))
    (floor / "src" / "table.rs").write_text(
        "// Written by bench/run.py from quorvel-core-bench counts.\n"
        "fn output_tokens(macro_name: &str, units: usize) -> usize {\n"
        f"    match (macro_name, units) {{\n{arms}\n        _ => 5,\n    }}\n}}\n"
    )
    write_crate(floor, "quorvel_bench_floor", [], (floor / "src" / "lib.rs").read_text(), proc_macro=True)

    crates = {}
    for shape in shapes:
        for suffix, deps, attrs, field_attr, macros in contenders(shape, no_peers):
            name = f"{shape.key}_{suffix}"
            prefix = "E" if shape.kind == "enum" else "S"
            source = "#![allow(dead_code, non_camel_case_types)]\n" + "".join(
                item_source(shape, f"{prefix}{i}", attrs, field_attr) for i in range(shape.items)
            )
            write_crate(crates_dir / name, name, deps, source)
            crates[name] = (shape, suffix, macros)
    members = ", ".join(f'"{m}"' for m in ["floor"] + sorted(crates))
    (crates_dir / "Cargo.toml").write_text(f'[workspace]\nresolver = "2"\nmembers = [{members}]\n')
    return crates, counts


# ---------------------------------------------------------------- compiler measurements


def compiler_env(work):
    env = dict(os.environ)
    env["CARGO_TARGET_DIR"] = str(work / "target")
    env["RUSTC_BOOTSTRAP"] = "1"
    env["CARGO_INCREMENTAL"] = "0"
    return env


def build_profsum(work):
    src = work / "profsum"
    if src.exists():
        shutil.rmtree(src)
    shutil.copytree(ROOT / "bench" / "profsum", src, ignore=shutil.ignore_patterns("target", "Cargo.lock"))
    env = dict(os.environ)
    env["CARGO_TARGET_DIR"] = str(work / "target-tools")
    run(["cargo", "build", "--release", "--quiet"], cwd=src, env=env)
    return work / "target-tools" / "release" / "profsum"


def touch(path):
    os.utime(path, None)


def profile_crate(work, env, profsum, crate):
    """One expansion-only compile of `crate` under the self-profiler."""
    prof = work / "profiles" / crate
    if prof.exists():
        shutil.rmtree(prof)
    prof.mkdir(parents=True)
    touch(work / "crates" / crate / "src" / "lib.rs")
    run(
        [
            "cargo", "rustc", "--quiet", "-p", crate, "--profile", "check", "--lib", "--",
            "-Z", "no-analysis",
            f"-Zself-profile={prof}",
            "-Zself-profile-events=generic-activity,function-args",
        ],
        cwd=work / "crates",
        env=env,
    )
    files = list(prof.glob("*.mm_profdata"))
    if len(files) != 1:
        raise SystemExit(f"bench: expected one profile for {crate}, found {len(files)}")
    data = json.loads(run([profsum, files[0]]).stdout)
    shutil.rmtree(prof)
    return data


def check_exact(work, env, shapes):
    """Our crate and the exact floor's, expanded (`-Zunpretty=expanded`), are
    the same text but for the crates' names (`log`'s module paths) and the
    line breaks that the names' lengths move."""
    for shape in shapes:
        texts = {}
        for suffix in ("ours", "exact"):
            crate = f"{shape.key}_{suffix}"
            touch(work / "crates" / crate / "src" / "lib.rs")
            result = run(["cargo", "rustc", "--quiet", "-p", crate, "--profile", "check", "--lib", "--",
                          "-Zunpretty=expanded"], cwd=work / "crates", env=env)
            texts[suffix] = re.sub(r"\s+", " ", result.stdout.replace(crate, "CRATE"))
        if texts["ours"] != texts["exact"]:
            at = next(i for i, (a, b) in enumerate(zip(texts["ours"] + "\0", texts["exact"] + "\1")) if a != b)
            raise SystemExit(f"bench: {shape.key}: the exact floor's expansion differs from ours: "
                             f"{texts['ours'][at - 80:at + 80]!r} against {texts['exact'][at - 80:at + 80]!r}")


def peak_memory(work, env, crate):
    """Peak resident memory (KiB) of the expansion-only compile of `crate`:
    the largest process below a fresh Python that runs cargo, i.e. rustc."""
    touch(work / "crates" / crate / "src" / "lib.rs")
    probe = (
        "import resource, subprocess, sys\n"
        "code = subprocess.run(sys.argv[1:]).returncode\n"
        "print('MAXRSS', resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
        "sys.exit(code)\n"
    )
    result = run(
        [
            sys.executable, "-c", probe, "cargo", "rustc", "--quiet", "-p", crate,
            "--profile", "check", "--lib", "--", "-Z", "no-analysis",
        ],
        cwd=work / "crates",
        env=env,
    )
    match = re.search(r"MAXRSS (\d+)", result.stderr)
    return int(match.group(1))


# ---------------------------------------------------------------- clean builds


CLEAN_ENUMS = 8
# The job count of the clean builds that stand for a small CI machine.
SMALL_JOBS = 2


def write_clean_crates(work):
    out = {}
    body = ", ".join(f"Variant{j}" for j in range(20))
    for name, deps, attrs in [
        ("ours", ["quorvel"],
         "#[derive(quorvel_macros::EnumDisplay, quorvel_macros::EnumFromStr, quorvel_macros::EnumAll)]\n"),
        ("strum", ["strum"],
         "#[derive(strum::Display, strum::EnumString, strum::VariantArray)]\n#[strum(ascii_case_insensitive)]\n"),
    ]:
        directory = work / "clean" / name
        source = "".join(f"{attrs}pub enum E{i} {{ {body} }}\n" for i in range(CLEAN_ENUMS))
        write_crate(directory, f"clean_{name}", deps, source)
        manifest = directory / "Cargo.toml"
        text = manifest.read_text()
        if "[workspace]" not in text:
            manifest.write_text(text + "\n[workspace]\n")
        if not (directory / "Cargo.lock").exists():
            run(["cargo", "generate-lockfile", "--quiet"], cwd=directory)
            run(["cargo", "fetch", "--quiet"], cwd=directory)
        out[name] = directory
    return out


def unit_durations(target):
    """Per-unit durations from cargo's --timings report, {name [target]: seconds}."""
    reports = sorted((target / "cargo-timings").glob("cargo-timing-*.html"))
    if not reports:
        return {}
    match = re.search(r"const UNIT_DATA = (\[.*?\]);", reports[-1].read_text(), re.S)
    if not match:
        return {}
    out = {}
    for unit in json.loads(match.group(1)):
        key = unit["name"] + (f" ({unit['target'].strip()})" if unit.get("target", "").strip() else "")
        out[key] = (unit["start"], unit["duration"])
    return out


def clean_build(directory, target, jobs=None, cpus=None):
    if target.exists():
        shutil.rmtree(target)
    env = dict(os.environ)
    env.pop("RUSTC_BOOTSTRAP", None)
    env.pop("QUORVEL_STRICT", None)
    env["CARGO_TARGET_DIR"] = str(target)
    cpu = children_cpu()
    start = time.perf_counter()
    jobs_args = ["-j", str(jobs)] if jobs else []
    pinned = ["taskset", "-c", cpus] if cpus else []
    run([*pinned, "cargo", "build", "--quiet", "--offline", "--timings", *jobs_args], cwd=directory, env=env)
    wall = time.perf_counter() - start
    return wall, children_cpu() - cpu, unit_durations(target)


# The optimization the build script compiles the core at, per compiler.
BUILD_LEVEL = {"g++": "-O1 -finline-functions -finline-small-functions", "clang++": "-O2"}


def core_file_compile_times(work):
    """Seconds to compile each core source alone at the build's GCC level."""
    out = {}
    objects = work / "core-objects"
    objects.mkdir(parents=True, exist_ok=True)
    for source in sorted((ROOT / "core" / "src").glob("*.cpp")):
        start = time.perf_counter()
        run(
            [
                "g++", "-std=c++20", *BUILD_LEVEL["g++"].split(), "-fPIC", "-I", ROOT / "core" / "include",
                "-c", source, "-o", objects / (source.stem + ".o"),
            ]
        )
        out[source.name] = time.perf_counter() - start
    return out


# ---------------------------------------------------------------- the realistic crate


# A binary crate as a user writes it: clap with derive, serde with derive,
# bincode 2 and log, and REALISTIC_MODULES modules each using every macro
# once; built three ways (no macros, ours, strum's derives with clap's
# ValueEnum), from an empty target directory, rotated within a repetition.
REALISTIC_MODULES = 12
REALISTIC_KINDS = ["none", "ours", "strum"]
# (name, taskset CPU list or None, cargo -j or None): a 2-core and a 4-core
# machine, and every core of this one.
REALISTIC_CONFIGS = [("2 cores", "0,1", 2), ("4 cores", "0-3", 4), ("all cores", None, None)]


def realistic_source(kind):
    ours, strum = kind == "ours", kind == "strum"
    out = ["#![allow(dead_code, unused_imports)]\n"]
    if ours:
        out.append(
            "use quorvel_common::frontend::PartialClone;\n"
            "use quorvel_macros::{\n    deserialize_default_on_error, ConfigDisplay, CustomValueEnum, EnumAll, "
            "EnumDisplay, EnumFromStr, FakeDecode,\n    FakeEncode, MatchEachVariantMacro,\n};\n")
    for i in range(REALISTIC_MODULES):
        variants = ", ".join(f"Var{i}x{v}" for v in range(6))
        out.append(f"\nmod m{i} {{\nuse super::*;\n")
        if ours:
            out.append("#[derive(Clone, Copy, Debug, PartialEq, Eq, EnumDisplay, EnumFromStr, EnumAll, CustomValueEnum)]\n")
        elif strum:
            out.append("#[derive(Clone, Copy, Debug, PartialEq, Eq, strum::Display, strum::IntoStaticStr, "
                       "strum::EnumString, strum::VariantArray, clap::ValueEnum)]\n#[strum(ascii_case_insensitive)]\n")
        else:
            out.append("#[derive(Clone, Copy, Debug, PartialEq, Eq)]\n")
        out.append(f"pub enum Mode{i} {{ {variants} }}\n")
        out.append("#[derive(ConfigDisplay)]\n" if ours else "")
        path_attr = "#[cfg_display(path)] " if ours else ""
        out.append(f"pub struct Settings{i} {{ pub name: String, pub workers: u32, pub limit: Option<u32>, "
                   f"{path_attr}pub path: std::path::PathBuf, pub verbose: bool }}\n")
        out.append("#[derive(Debug, Default" + (", FakeEncode, FakeDecode" if ours else "") + ")]\n")
        out.append(f"pub struct Conn{i} {{ pub peer: String, pub port: u16 }}\n")
        out.append("#[derive(PartialClone)]\n" if ours else "")
        out.append(f"pub struct Worker{i} {{\n    pub name: String,\n"
                   + ("    #[partial_clone(default)]\n" if ours else "")
                   + "    pub log: Vec<String>,\n    pub id: u64,\n}\n")
        out.append("#[derive(Debug" + (", MatchEachVariantMacro" if ours else "") + ")]\n")
        out.append(f"pub enum Progress{i} {{ Steps(u32), Bytes(u64), Percent(f64) }}\n")
        out.append("#[deserialize_default_on_error]\n" if ours else "")
        out.append("#[derive(Debug, Default, serde::Deserialize)]\n#[serde(default)]\n"
                   f"pub struct Runner{i} {{ pub workers: u8, pub queue: String, pub retry: bool }}\n}}\n")
    out.append("""
#[derive(clap::Parser, Debug)]
struct Args {
    #[arg(long)]
    name: Option<String>,
    #[arg(long, default_value_t = 1)]
    count: u32,
}

#[derive(serde::Serialize, serde::Deserialize, bincode::Encode, bincode::Decode, Debug)]
struct Snap {
    job: String,
    steps: u32,
}

fn main() {
    use clap::Parser;
    let args = Args::parse();
    log::info!("{:?}", args);
    let snap = Snap { job: "x".into(), steps: 3 };
    let bytes = bincode::encode_to_vec(&snap, bincode::config::standard()).unwrap();
    println!("{}", bytes.len());
}
""")
    return "".join(out)


def write_realistic_crates(work, fetch=True):
    out = {}
    for kind in REALISTIC_KINDS:
        directory = work / "realistic" / kind
        (directory / "src").mkdir(parents=True, exist_ok=True)
        deps = [
            'clap = { version = "4", features = ["derive"] }',
            'serde = { version = "1", features = ["derive"] }',
            'bincode = "2"',
            'log = "0.4"',
        ]
        if kind == "ours":
            deps += [dependency_lines(["quorvel"]), dependency_lines(["common"])]
        if kind == "strum":
            deps.append(dependency_lines(["strum"]))
        (directory / "Cargo.toml").write_text(
            f'[package]\nname = "realistic_{kind}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
            "[dependencies]\n" + "\n".join(deps) + "\n\n[workspace]\n")
        main_rs = directory / "src" / "main.rs"
        source = realistic_source(kind)
        if not main_rs.exists() or main_rs.read_text() != source:
            main_rs.write_text(source)
        if fetch and not (directory / "Cargo.lock").exists():
            run(["cargo", "generate-lockfile", "--quiet"], cwd=directory)
            run(["cargo", "fetch", "--quiet"], cwd=directory)
        out[kind] = directory
    return out


def build_script_units(units):
    """The build script's compile and run, and the macro crate's compile, from --timings."""
    out = {}
    for unit, (start, duration) in units.items():
        if not unit.startswith("quorvel_macros"):
            continue
        if "run" in unit:
            out["run"] = (start, duration)
        elif "build" in unit:
            out["compile"] = (start, duration)
        else:
            out["crate"] = (start, duration)
    return out


def realistic_builds(work, reps):
    """{config: {kind: [(wall, cpu, units)]}}, the kinds rotated within each repetition."""
    directories = write_realistic_crates(work)
    results = {}
    for rep in range(reps):
        for name, cpus, jobs in REALISTIC_CONFIGS:
            for kind in rotated(REALISTIC_KINDS, rep):
                log(f"realistic crate, {name}, rep {rep + 1}/{reps}: {kind}")
                target = work / "realistic-target" / kind
                results.setdefault(name, {}).setdefault(kind, []).append(
                    clean_build(directories[kind], target, jobs, cpus))
    return results


def core_unit_cpu(reps):
    """CPU seconds of the core's library sources compiled as one unit at one
    job, the way the build script groups them, per (compiler, level)."""
    sources = sorted((ROOT / "core" / "src").glob("*.cpp"))
    unit = ROOT / "target" / "bench-core-unit.cpp"
    unit.parent.mkdir(parents=True, exist_ok=True)
    unit.write_text("".join(f'#include "{p}"\n' for p in sources))
    out = {}
    for rep in range(reps):
        levels = [("g++", BUILD_LEVEL["g++"]), ("clang++", BUILD_LEVEL["clang++"]), ("g++", "-O2")]
        for compiler, level in rotated(levels, rep):
            if shutil.which(compiler) is None:
                continue
            extra = ["--param", "large-unit-insns=100000"] if compiler == "g++" else []
            cpu = children_cpu()
            run([compiler, "-std=c++20", *level.split(), "-fPIC", "-ffunction-sections", "-fdata-sections", *extra,
                 "-I", ROOT / "core" / "include", "-I", ROOT / "core" / "src", "-c", unit, "-o", os.devnull])
            out.setdefault((compiler, level), []).append(children_cpu() - cpu)
    return out


def realistic_section(w, realistic, unit_cpu):
    if realistic:
        w("## 7. Clean build of a realistic crate")
        w("")
        w(f"A binary crate with clap (derive), serde (derive), bincode 2 and log, and {REALISTIC_MODULES} modules")
        w("each using every macro once (an enum with the four enum derives, a `ConfigDisplay` struct, a")
        w("`FakeEncode`/`FakeDecode` struct, a `PartialClone` struct, a `MatchEachVariantMacro` enum and the")
        w("attribute macro on a serde struct); against the same crate without macros and with strum's")
        w("`Display`, `IntoStaticStr`, `EnumString` and `VariantArray` plus clap's `ValueEnum`. `cargo build`")
        w("(dev profile) from an empty target directory, the three rotated within each repetition; the")
        w("marginal cost is a build minus the build without macros of the same repetition. Most users")
        w("build `syn` for serde and clap anyway, so strum's marginal cost is its own crate only.")
        w("")
        w("| machine | none wall s | marginal wall: ours | marginal wall: strum | ours − strum, wall | marginal CPU: ours | marginal CPU: strum | CPU ours/strum |")
        w("|---|---:|---:|---:|---:|---:|---:|---:|")
        for name, cpus, jobs in REALISTIC_CONFIGS:
            got = realistic.get(name)
            if not got:
                continue
            none = got["none"]
            mw = {k: [r[0] - n[0] for r, n in zip(got[k], none)] for k in ("ours", "strum")}
            mc = {k: [r[1] - n[1] for r, n in zip(got[k], none)] for k in ("ours", "strum")}
            difference = [o - s for o, s in zip(mw["ours"], mw["strum"])]
            ratio = statistics.median(mc["ours"]) / max(statistics.median(mc["strum"]), 0.05)
            machine = name + (f" (`taskset -c {cpus}`, `-j {jobs}`)" if cpus else f" (`-j {os.cpu_count()}`)")
            w(f"| {machine} | {fmt_range([r[0] for r in none], digits=2)} | {fmt_range(mw['ours'], digits=2)} | "
              f"{fmt_range(mw['strum'], digits=2)} | {fmt_range(difference, digits=2)} | {fmt_range(mc['ours'])} | "
              f"{fmt_range(mc['strum'])} | {ratio:.2f}× |")
        w("")
        w("Strum's marginal wall time is within the noise of the build without macros at 4 and 15 cores")
        w("(its crate compiles while the others do), so a ratio of wall times means little there: the")
        w("table gives the paired difference, ours minus strum, per repetition, which the target needs at")
        w("or below zero. `python3 ../shared/tools/marginal-build/marginal.py . --config c2` (and `c4`,")
        w("`full`) builds the same crate as the yardstick.")
        w("")
        w("The build script and the macro crate in the `ours` builds (cargo `--timings`, s; median [min–max]):")
        w("")
        w("| machine | build script compile | build script run (the C++ compiles) | quorvel_macros compile | run starts at |")
        w("|---|---:|---:|---:|---:|")
        for name, _, _ in REALISTIC_CONFIGS:
            got = realistic.get(name)
            if not got:
                continue
            parts = [build_script_units(r[2]) for r in got["ours"]]

            def cell(key, index=1):
                values = [p[key][index] for p in parts if key in p]
                return fmt_range(values, digits=2)
            w(f"| {name} | {cell('compile')} | {cell('run')} | {cell('crate')} | {cell('run', 0)} |")
        w("")
    if unit_cpu:
        w("The core's library sources compiled as one unit at one job (CPU s, output discarded):")
        w("")
        w("| compiler | level | CPU s |")
        w("|---|---|---:|")
        for (compiler, level), values in unit_cpu.items():
            w(f"| {compiler} | `{level}` | {fmt_range(values, digits=2)} |")
        w("")


# ---------------------------------------------------------------- the report


def macro_key(name):
    """The last path segment of a macro as the profile names it
    (`#[derive(quorvel_macros::EnumAll)]`, `#[serde_with::serde_as]`) or as
    this script names it (`strum::Display`)."""
    inner = name
    if inner.startswith("#[derive(") and inner.endswith(")]"):
        inner = inner[len("#[derive("):-2]
    elif inner.startswith("#[") and inner.endswith("]"):
        inner = inner[2:-1]
    return inner.split("(")[0].strip().split("::")[-1]


def per_use(records, crate, macro, field):
    """Per-use times in microseconds, one per repetition."""
    count_field = field.replace("_ns", "s")
    out = []
    for data in records.get(crate, []):
        for name, m in data["macros"].items():
            if macro_key(name) == macro_key(macro) and m[count_field]:
                out.append(m[field] / m[count_field] / 1000.0)
    return out


def label(macro):
    if macro in (ATTRIBUTE, "floor_attribute", "exact_attribute") or macro.startswith("serde_with::"):
        return f"#[{macro}]"
    return f"#[derive({macro})]"


def floor_macro(contender, macro):
    """The floor's (`floor`) or the exact floor's (`exact`) macro for our `macro`."""
    if macro == ATTRIBUTE:
        return f"{contender}_attribute"
    return contender.capitalize() + macro


def our_macro(macro):
    """Our macro for a floor's or exact floor's `macro` (others as they are)."""
    if macro in ("floor_attribute", "exact_attribute"):
        return ATTRIBUTE
    for prefix in ("Floor", "Exact"):
        if macro.startswith(prefix):
            return macro[len(prefix):]
    return macro


def ratio_cell(ours, other):
    if not ours or not other:
        return "–"
    return f"{statistics.median(ours) / statistics.median(other):.2f}×"


def report(args, shapes, crates, counts, records, memory, clean, core_files, scaling, started,
           realistic=None, unit_cpu=None, editor_results=None):
    lines = []
    w = lines.append
    cores = os.cpu_count()
    w("# Performance")
    w("")
    command = "python3 bench/run.py" + ("" if args.reps == 5 else f" --reps {args.reps}")
    w(f"Figures from one run of `{command}`"
      + (" (smoke run: tiny crates, one repetition)" if args.smoke else "")
      + f", {args.reps} repetition(s), contenders alternated within each repetition; "
      "each cell is the median with [min–max] over the repetitions.")
    w("")
    w("## Machine")
    w("")
    cpu_model = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu_model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    rustc = run(["rustc", "--version"]).stdout.strip()
    cxx = run([os.environ.get("CXX", "c++"), "--version"]).stdout.splitlines()[0]
    w(f"- {cores} cores{f' ({cpu_model})' if cpu_model else ''}, {platform.system()} {platform.release()}")
    w(f"- {rustc}; {cxx}")
    w(f"- run on {started:%Y-%m-%d}, {time.perf_counter() - args.t0:.0f} s in all")
    w("")
    w("## How to rerun")
    w("")
    w("```")
    w("python3 bench/run.py            # everything, 5 repetitions, writes docs/performance.md")
    w("python3 bench/run.py --reps 3   # fewer repetitions")
    w("python3 bench/run.py --smoke    # seconds: tiny crates, report in target/bench-smoke/")
    w("python3 bench/run.py --scale 0.1 --shapes e20,s20 --no-peers --no-clean  # a quick look")
    w("bash bench/instructions.sh      # instructions per crate, ours and the two floors (valgrind)")
    w("python3 bench/editor_alone.py --work target/bench --toolchain stable --toolchain nightly  # the editor step alone")
    w("```")
    w("")
    w("Timings on a shared machine move by ±20 % between runs; `bench/instructions.sh`")
    w("counts the instructions executed inside the macros under callgrind, which do not")
    w("move, for comparing two versions of the adapter or the core.")
    w("")
    w("A full run takes about 10 minutes once the dependencies are built. `--check` first")
    w("type-checks every generated crate and compares the expansions of ours and the exact")
    w("floor's; the generated crates, the floors' tables and `records.json` (every figure of")
    w("the run) stay in the work directory.")
    w("")
    w("Needs Python 3, cargo (crates.io reachable for the first run), a C++20 compiler, CMake")
    w("and Ninja. The compiler's unstable profiling flags are enabled with")
    w("`RUSTC_BOOTSTRAP=1` for this script's compiler runs only. Generated crates, profiles")
    w("and builds live in the work directory (`--work`, default `bench` in the cargo target directory).")
    w("")

    # ---- expansion per use
    w("## 1–3. Expansion time per macro use")
    w("")
    w("Each crate holds identical items (up to their names) and one contender's macros, and is")
    w("compiled with `cargo rustc --profile check -- -Z no-analysis -Z self-profile` (the dev")
    w("profile: proc-macro crates unoptimized as in a user's debug build; the core is always")
    w("optimized). From the profile, per use:")
    w("")
    w("- **run**: the compiler's `expand_proc_macro` event, the macro's own run, including the")
    w("  compiler's conversion of its input and output tokens;")
    w("- **derive**: `expand_derive_proc_macro_outer`, a derive's whole cost to the expansion pass:")
    w("  the item turned into tokens, the run, and the parse of the output into items")
    w("  (attribute macros have no such event).")
    w("")
    w("The floor's output has exactly our token count for the same item (`out tok.`); the")
    w("exact floor's is our output itself, tree for tree (the same kinds, texts, spacing,")
    w("delimiters and literal kinds, our copies of input tokens cloned from its input), from")
    w("a table that this script writes from the core's output for one item of the shape;")
    w("peers generate what they generate.")
    w("")
    for shape in shapes:
        w(f"### {shape.title}")
        w("")
        w("| contender | macro | out tok. | run µs/use | derive µs/use |")
        w("|---|---|---:|---:|---:|")
        for crate, (s, suffix, macros) in sorted(crates.items(), key=lambda kv: order_key(kv[1][1])):
            if s is not shape:
                continue
            for macro in macros:
                tokens = counts.get((our_macro(macro), shape.units), "") if suffix in ("ours", "floor", "exact") else ""
                w(f"| {suffix} | `{label(macro)}` | {tokens} | "
                  f"{fmt_range(per_use(records, crate, macro, 'run_ns'))} | "
                  f"{fmt_range(per_use(records, crate, macro, 'derive_ns'))} |")
        w("")

    # ---- ratios
    w("### Ratios (medians)")
    w("")
    w("| shape | ours | against | run | derive | target |")
    w("|---|---|---|---:|---:|---|")
    for shape in shapes:
        ours_crate = f"{shape.key}_ours"
        macros = [ATTRIBUTE] if shape.kind == "attr" else (ENUM_DERIVES if shape.kind == "enum" else STRUCT_DERIVES)
        for macro in macros:
            ours_run = per_use(records, ours_crate, macro, "run_ns")
            ours_derive = per_use(records, ours_crate, macro, "derive_ns")
            for contender, name in (("floor", "floor"), ("exact", "exact floor")):
                crate, theirs = f"{shape.key}_{contender}", floor_macro(contender, macro)
                if crate not in crates:
                    continue
                w(f"| {shape.key} | `{macro}` | {name} | "
                  f"{ratio_cell(ours_run, per_use(records, crate, theirs, 'run_ns'))} | "
                  f"{ratio_cell(ours_derive, per_use(records, crate, theirs, 'derive_ns'))} | ≤ 1.2× |")
        if shape.kind == "enum" and f"{shape.key}_strum" in crates:
            three = ENUM_DERIVES[:3]
            ours_sum = sum_per_rep(records, ours_crate, three)
            strum_sum = sum_per_rep(records, f"{shape.key}_strum", [PEER_OF[m][1] for m in three])
            w(f"| {shape.key} | EnumDisplay + EnumFromStr + EnumAll | strum Display + EnumString + VariantArray | "
              f"{ratio_cell(ours_sum['run_ns'], strum_sum['run_ns'])} | "
              f"{ratio_cell(ours_sum['derive_ns'], strum_sum['derive_ns'])} | ≤ 0.25× |")
        if shape.kind == "enum" and f"{shape.key}_clap" in crates:
            w(f"| {shape.key} | `CustomValueEnum` | clap `ValueEnum` | "
              f"{ratio_cell(per_use(records, ours_crate, 'CustomValueEnum', 'run_ns'), per_use(records, f'{shape.key}_clap', 'clap::ValueEnum', 'run_ns'))} | "
              f"{ratio_cell(per_use(records, ours_crate, 'CustomValueEnum', 'derive_ns'), per_use(records, f'{shape.key}_clap', 'clap::ValueEnum', 'derive_ns'))} | < 1× |")
        if shape.kind == "attr" and f"{shape.key}_serde_with" in crates:
            w(f"| {shape.key} | `#[{ATTRIBUTE}]` | `#[serde_as]` + `DefaultOnError` | "
              f"{ratio_cell(per_use(records, ours_crate, ATTRIBUTE, 'run_ns'), per_use(records, f'{shape.key}_serde_with', 'serde_with::serde_as', 'run_ns'))} | – | < 1× |")
    w("")

    # ---- whole expansion pass
    w("### Whole expansion pass, per item, above the crate without the macros")
    w("")
    w("The `expand_crate` pass of each crate minus that of its shape's base crate (same items,")
    w("without the contender's macros), divided by the number of items: what a user's build")
    w("pays in expansion for the item's macros, including the expansion of the macros that")
    w("the generated code calls itself (`write!`, `format!`, `log::error!`, serde's derive on")
    w("the rewritten struct).")
    w("")
    w("| shape | contender | µs/item |")
    w("|---|---|---:|")
    for shape in shapes:
        base = [d["expand_crate_ns"] for d in records.get(f"{shape.key}_base", [])]
        if not base:
            continue
        base_med = statistics.median(base)
        for crate, (s, suffix, _) in sorted(crates.items(), key=lambda kv: order_key(kv[1][1])):
            if s is not shape or suffix == "base":
                continue
            values = [(d["expand_crate_ns"] - base_med) / shape.items / 1000.0 for d in records.get(crate, [])]
            w(f"| {shape.key} | {suffix} | {fmt_range(values)} |")
    w("")

    # ---- clean builds
    if clean:
        w("## 4. Clean build")
        w("")
        w(f"A crate of {CLEAN_ENUMS} enums of 20 variants deriving `EnumDisplay`, `EnumFromStr` and")
        w("`EnumAll`, against the same crate deriving strum's `Display`, `EnumString` and")
        w("`VariantArray`: `cargo build` (dev profile) from an empty target directory, dependencies")
        w("already downloaded, the two alternated. CPU is user + system time of all processes.")
        w("")
        w(f"With cargo's default job count ({os.cpu_count()}) and with `-j {SMALL_JOBS}`, as on a small CI machine:")
        w("")
        w("| crate | wall s | CPU s |")
        w("|---|---:|---:|")
        for name in ("ours", "strum", f"ours -j{SMALL_JOBS}", f"strum -j{SMALL_JOBS}"):
            if name in clean:
                w(f"| {name} | {fmt_range([r[0] for r in clean[name]], digits=2)} | "
                  f"{fmt_range([r[1] for r in clean[name]], digits=2)} |")
        w("")
        for suffix in ("", f" -j{SMALL_JOBS}"):
            if "ours" + suffix not in clean:
                continue
            ours_wall = statistics.median([r[0] for r in clean["ours" + suffix]])
            strum_wall = statistics.median([r[0] for r in clean["strum" + suffix]])
            ours_cpu = statistics.median([r[1] for r in clean["ours" + suffix]])
            strum_cpu = statistics.median([r[1] for r in clean["strum" + suffix]])
            w(f"Ours against strum{suffix and ' with ' + suffix.strip()}: wall {ours_wall / strum_wall:.2f}×, "
              f"CPU {ours_cpu / strum_cpu:.2f}× (target ≤ 0.5×).")
            w("")
        for name in ("ours", "strum"):
            units = clean[name][-1][2]
            if units:
                w(f"Units of the last `{name}` build (cargo `--timings`: start and duration, s):")
                w("")
                w("| unit | start | duration |")
                w("|---|---:|---:|")
                for unit, (start, duration) in sorted(units.items(), key=lambda kv: kv[1][0]):
                    w(f"| {unit} | {start:.2f} | {duration:.2f} |")
                w("")
        w("Sizes from the last clean builds:")
        w("")
        for label_, pattern, directory in clean_sizes(args.work):
            w(f"- {label_}: {pattern}")
        w("")
    if core_files:
        w("The core's own compile time, each source compiled alone with `-O2` as the build script")
        w("compiles it (serially, s):")
        w("")
        w("| file | s |")
        w("|---|---:|")
        for name, seconds in sorted(core_files.items(), key=lambda kv: -kv[1]):
            w(f"| {name} | {seconds:.2f} |")
        w(f"| all, serially | {sum(core_files.values()):.2f} |")
        w("")

    # ---- scaling
    if scaling:
        scaling_section(w, scaling)

    # ---- memory
    if memory:
        w("## 6. Peak memory")
        w("")
        crate_name = memory["crate"]
        w(f"Peak resident memory of the compiler (`getrusage` of the largest child process), expansion only (`-Z no-analysis`), "
          f"for the crate with the most output, `{crate_name}`, against its floor:")
        w("")
        w("| contender | MiB |")
        w("|---|---:|")
        for name in ("ours", "floor"):
            w(f"| {name} | {fmt_range(memory[name], scale=1 / 1024, digits=0)} |")
        w("")
    realistic_section(w, realistic, unit_cpu)
    editor_section(w, shapes, editor_results)
    targets_section(w, shapes, crates, records, clean, scaling, realistic, unit_cpu, editor_results)
    return "\n".join(lines) + "\n"


def editor_median(got, shape, contender, label):
    values = got["results"].get(shape.key, {}).get((contender, label))
    return statistics.median(values) if values else None


# (our macro or macros, the contender and its macros doing the same job, target)
def editor_comparisons(shape):
    if shape.kind == "enum":
        out = [([m], c, [floor_macro(c, m)], 1.2) for m in ENUM_DERIVES for c in ("floor", "exact")]
        out.append((ENUM_DERIVES[:3], "strum", ["strum::Display", "strum::EnumString", "strum::VariantArray"], 1.0))
        out.append((["CustomValueEnum"], "clap", ["clap::ValueEnum"], 1.0))
        return out
    if shape.kind == "struct":
        return [([m], c, [floor_macro(c, m)], 1.2) for m in STRUCT_DERIVES for c in ("floor", "exact")]
    return [([ATTRIBUTE], "floor", ["floor_attribute"], 1.2),
            ([ATTRIBUTE], "exact", ["exact_attribute"], 1.2),
            ([ATTRIBUTE], "serde_with", ["serde_with::serde_as"], 1.0)]


def editor_ratios(shape, got):
    """(ours, against, ratio, target) for every comparison whose figures exist."""
    out = []
    for ours, contender, theirs, target in editor_comparisons(shape):
        a = [editor_median(got, shape, "ours", m) for m in ours]
        b = [editor_median(got, shape, contender, m) for m in theirs]
        if None in a or None in b:
            continue
        out.append((" + ".join(ours), f"{contender} " + " + ".join(theirs), sum(a) / sum(b), target))
    return out


def editor_verdicts(shapes, got):
    out = []
    for contender, name in (("floor", "the floor"), ("exact", "the exact floor")):
        floor = [(r[2], f"{shape.key} {r[0]}") for shape in shapes for r in editor_ratios(shape, got)
                 if r[1].split()[0] == contender]
        if floor:
            lo, hi = min(floor), max(floor)
            out.append((f"≤ 1.2× {name}", f"{lo[0]:.2f}× ({lo[1]}) to {hi[0]:.2f}× ({hi[1]})", hi[0] <= 1.2))
    peers = [(r[2], f"{shape.key} {r[0]} / {r[1].split()[0]}") for shape in shapes
             for r in editor_ratios(shape, got) if r[1].split()[0] not in ("floor", "exact")]
    if peers:
        worst = max(peers)
        out.append(("below each peer doing the same job", f"worst {worst[0]:.2f}× ({worst[1]})", worst[0] < 1))
    return out


def editor_section(w, shapes, editor_results):
    if not editor_results:
        return
    w("## 8. Expansion in the editor")
    w("")
    w("rust-analyzer expands proc macros in the toolchain's own server,")
    w("`$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv`, and expands them again")
    w("as the user edits: the latency of one expansion is what typing waits for.")
    w("`bench/editor.py` speaks the server's JSON protocol directly (a version check, then")
    w("one `ExpandMacro` request per expansion with the library's path, the macro's name and")
    w("the item as a flattened token tree), with the proc-macro libraries that the crates above")
    w("built (built again by `cargo +nightly build -p ...` for the nightly server). Each cell: per")
    w("repetition the median over distinct items of the time from writing a request to")
    w("reading its answer (the server's JSON decoding, the macro's run, the answer's")
    w("encoding), then the median [min–max] of those over the repetitions, in µs. Peers")
    w("receive the item as their crates above write it; serde's derives are shown for")
    w("reference beside the struct shapes. `python3 bench/editor_alone.py --work target/bench`")
    w("reruns this step alone on the work directory of a run.")
    w("")
    for toolchain, got in editor_results.items():
        w(f"### {got['rustc']}: {got['uses']} expansions per macro and repetition")
        w("")
        w("| shape | contender | macro | out tok. | µs/expansion |")
        w("|---|---|---|---:|---:|")
        for shape in shapes:
            for (contender, label), values in got["results"].get(shape.key, {}).items():
                tokens = got["tokens"].get((shape.key, contender, label), "")
                w(f"| {shape.key} | {contender} | `{label}` | {tokens} | {fmt_range(values, scale=1e-3)} |")
        w("")
        w("| shape | ours | against | ratio | target |")
        w("|---|---|---|---:|---|")
        for shape in shapes:
            for ours, against, ratio, target in editor_ratios(shape, got):
                bound = "≤ 1.2×" if target == 1.2 else "< 1×"
                w(f"| {shape.key} | {ours} | {against} | {ratio:.2f}× | {bound} |")
        w("")


def median_ratio(a, b):
    return statistics.median(a) / statistics.median(b) if a and b else None


def targets_section(w, shapes, crates, records, clean, scaling, realistic=None, unit_cpu=None,
                    editor_results=None):
    """The targets, each met or missed by the figures above, and why."""
    rows = []

    def row(target, figure, ok):
        verdict = "–" if ok is None else ("met" if ok else "**missed**")
        rows.append(f"| {target} | {figure} | {verdict} |")

    for contender, target in (("floor", "run ≤ 1.2× the floor's, same output size"),
                              ("exact", "run ≤ 1.2× the exact floor's, the same output")):
        floor_ratios = []
        for shape in shapes:
            macros = {"enum": ENUM_DERIVES, "struct": STRUCT_DERIVES, "attr": [ATTRIBUTE]}[shape.kind]
            for macro in macros:
                r = median_ratio(per_use(records, f"{shape.key}_ours", macro, "run_ns"),
                                 per_use(records, f"{shape.key}_{contender}", floor_macro(contender, macro),
                                         "run_ns"))
                if r is not None:
                    floor_ratios.append((r, f"{shape.key} {macro}"))
        if floor_ratios:
            lo, hi = min(floor_ratios), max(floor_ratios)
            row(target, f"{lo[0]:.2f}× ({lo[1]}) to {hi[0]:.2f}× ({hi[1]})", hi[0] <= 1.2)
    for shape in shapes:
        if shape.kind == "enum" and f"{shape.key}_strum" in crates:
            three = ENUM_DERIVES[:3]
            ours = sum_per_rep(records, f"{shape.key}_ours", three)["derive_ns"]
            theirs = sum_per_rep(records, f"{shape.key}_strum", [PEER_OF[m][1] for m in three])["derive_ns"]
            r = median_ratio(ours, theirs)
            if r is not None:
                row(f"{shape.key}: three enum derives ≤ 0.25× strum's (derive cost)", f"{r:.2f}×", r <= 0.25)
        if shape.kind == "enum" and f"{shape.key}_clap" in crates:
            r = median_ratio(per_use(records, f"{shape.key}_ours", "CustomValueEnum", "derive_ns"),
                             per_use(records, f"{shape.key}_clap", "clap::ValueEnum", "derive_ns"))
            if r is not None:
                row(f"{shape.key}: `CustomValueEnum` below clap's `ValueEnum` (derive cost)", f"{r:.2f}×", r < 1)
        if shape.kind == "attr" and f"{shape.key}_serde_with" in crates:
            r = median_ratio(per_use(records, f"{shape.key}_ours", ATTRIBUTE, "run_ns"),
                             per_use(records, f"{shape.key}_serde_with", "serde_with::serde_as", "run_ns"))
            if r is not None:
                row(f"{shape.key}: the attribute macro below `serde_as` (run)", f"{r:.2f}×", r < 1)
    if clean:
        r = median_ratio([x[0] for x in clean["ours"]], [x[0] for x in clean["strum"]])
        c = median_ratio([x[1] for x in clean["ours"]], [x[1] for x in clean["strum"]])
        row("clean build ≤ 0.5× the same crate with strum", f"wall {r:.2f}×, CPU {c:.2f}×", r <= 0.5)
        small = f" -j{SMALL_JOBS}"
        if "ours" + small in clean:
            r = median_ratio([x[0] for x in clean["ours" + small]], [x[0] for x in clean["strum" + small]])
            c = median_ratio([x[1] for x in clean["ours" + small]], [x[1] for x in clean["strum" + small]])
            row(f"the same with `-j {SMALL_JOBS}`", f"wall {r:.2f}×, CPU {c:.2f}×", r <= 0.5)
    if scaling:
        worst = (0.0, "")
        for macro in {r["macro"] for r in scaling}:
            rows_ = sorted((r for r in scaling if r["macro"] == macro), key=lambda r: r["size"])
            for a, b in zip(rows_, rows_[1:]):
                ratio = b.get("call_min_ns", b["call_ns"]) / a.get("call_min_ns", a["call_ns"])
                worst = max(worst, (ratio, f"{macro} {int(a['size'])}→{int(b['size'])}"))
        row("core: ≤ 2.2× per doubling up to 16k (fastest calls)", f"worst {worst[0]:.2f}× ({worst[1]})",
            worst[0] <= 2.2)
    for name, _, _ in REALISTIC_CONFIGS if realistic else []:
        got = realistic.get(name)
        if not got:
            continue
        none = got["none"]
        wall = {k: [r[0] - n[0] for r, n in zip(got[k], none)] for k in ("ours", "strum")}
        cpu = {k: [r[1] - n[1] for r, n in zip(got[k], none)] for k in ("ours", "strum")}
        d = statistics.median([o - s for o, s in zip(wall["ours"], wall["strum"])])
        c = statistics.median(cpu["ours"]) / max(statistics.median(cpu["strum"]), 0.05)
        row(f"realistic crate, {name}: marginal wall ≤ strum's", f"ours − strum {d:+.2f} s", d <= 0)
        row(f"realistic crate, {name}: marginal CPU ≤ 1.5× strum's", f"{c:.2f}×", c <= 1.5)
    build_gcc = ("g++", BUILD_LEVEL["g++"])
    if unit_cpu and build_gcc in unit_cpu:
        gcc = statistics.median(unit_cpu[build_gcc])
        row(f"core in one unit, one job, GCC at the build's `{build_gcc[1]}`: ≤ 2.0 s CPU", f"{gcc:.2f} s", gcc <= 2.0)
    for toolchain, got in (editor_results or {}).items():
        for verdict in editor_verdicts(shapes, got):
            row(f"editor ({toolchain}): {verdict[0]}", verdict[1], verdict[2])
    w("## Targets")
    w("")
    w("| target | figure (medians) | |")
    w("|---|---|---|")
    for r in rows:
        w(r)
    w("")
    w("## Where the targets are missed, and why")
    w("")
    w("What the profiles and trials behind these figures found, lever by lever, is written")
    w("by hand in [performance-findings.md](performance-findings.md); this file holds only")
    w("what the run measured, and the script writes it anew at every run.")


def scaling_section(w, scaling):
    w("## 5. Scaling of the core alone")
    w("")
    w("`quorvel-core-bench scale` (built `RelWithDebInfo`, `-O2` as the build script builds the")
    w("core): one item of N unit variants (enum derives) or N fields (the others; field types")
    w("cycle through `u32`, `String`, `Option<u32>`, `bool`, `u64`), the C call timed whole:")
    w("wire decoding, parse, generation and encoding of the answer. Lexing (tools only) is")
    w("shown apart. Medians of repeated calls.")
    w("")
    sizes = sorted({int(r["size"]) for r in scaling})
    w("Per doubling, the ratio of the fastest calls (`call_min_ns`), which the allocator's")
    w("state of the moment (fresh pages or reused ones) disturbs least; the medians are")
    w("shown beside them.")
    w("")
    w("| macro | " + " | ".join(f"{n} µs" for n in sizes)
      + " | ×/doubling (fastest calls) | Mtok/s in (largest) | lex µs (largest) |")
    w("|---|" + "---:|" * (len(sizes) + 3))
    by_macro = {}
    for r in scaling:
        by_macro.setdefault(r["macro"], {})[int(r["size"])] = r
    for macro, rows in by_macro.items():
        fastest = [rows[n].get("call_min_ns", rows[n]["call_ns"]) for n in sizes]
        ratios = [fastest[i + 1] / fastest[i] for i in range(len(fastest) - 1)]
        largest = rows[sizes[-1]]
        w(f"| `{macro}` | " + " | ".join(f"{rows[n]['call_ns'] / 1000:.0f}" for n in sizes)
          + f" | {' '.join(f'{r:.2f}' for r in ratios)} | "
          f"{largest['input_tokens'] / largest['call_ns'] * 1000:.1f} | {largest['lex_ns'] / 1000:.0f} |")
    w("")
    w("Nanoseconds per token (output tokens, or input tokens where there are more), fastest")
    w("calls: where the cost per token settles, the steps above are the working set leaving")
    w("the caches, not a growing amount of work per token.")
    w("")
    w("| macro | " + " | ".join(str(n) for n in sizes) + " |")
    w("|---|" + "---:|" * len(sizes))
    for macro, rows in by_macro.items():
        cells = []
        for n in sizes:
            r = rows[n]
            tokens = max(r["output_tokens"], r["input_tokens"])
            cells.append(f"{r.get('call_min_ns', r['call_ns']) / tokens:.0f}")
        w(f"| `{macro}` | " + " | ".join(cells) + " |")
    w("")
    w("Stages at the largest size (µs): decode / parse / generate (parse included) / encode.")
    w("")
    w("| macro | in tok. | out tok. | decode | parse | generate | encode |")
    w("|---|---:|---:|---:|---:|---:|---:|")
    for macro, rows in by_macro.items():
        r = rows[sizes[-1]]
        w(f"| `{macro}` | {int(r['input_tokens'])} | {int(r['output_tokens'])} | {r['decode_ns'] / 1000:.0f} | "
          f"{r['parse_ns'] / 1000:.0f} | {r['generate_ns'] / 1000:.0f} | {r['encode_ns'] / 1000:.0f} |")
    w("")


def order_key(suffix):
    order = ["base", "ours", "floor", "exact", "strum", "clap", "serde_with"]
    return order.index(suffix) if suffix in order else len(order)


def sum_per_rep(records, crate, macros):
    """Per repetition, the per-use times of `macros` added up (µs)."""
    out = {}
    for field in ("run_ns", "derive_ns"):
        columns = [per_use(records, crate, m, field) for m in macros]
        out[field] = [sum(values) for values in zip(*columns)] if all(columns) else []
    return out


def clean_sizes(work):
    out = []
    for name, pattern in [
        ("quorvel_macros proc-macro library", "ours/debug/deps/libquorvel_macros-*.so"),
        ("strum_macros proc-macro library", "strum/debug/deps/libstrum_macros-*.so"),
        ("the core's static library (libquorvel_core.a)", "ours/debug/build/quorvel_macros-*/out/libquorvel_core.a"),
    ]:
        files = list((work / "clean-target").glob(pattern))
        if files:
            size = files[0].stat().st_size
            out.append((name, f"{size / 1024 / 1024:.2f} MiB", files[0]))
    return out


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reps", type=int, default=None)
    parser.add_argument("--work", type=Path, default=None)
    parser.add_argument("--out", type=Path, default=None)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiply the number of items per crate (e.g. 0.1 for a quick run)")
    parser.add_argument("--no-peers", action="store_true", help="leave out strum, clap and serde_with")
    parser.add_argument("--no-clean", action="store_true", help="leave out the clean builds")
    parser.add_argument("--no-realistic", action="store_true",
                        help="leave out the clean builds of the realistic crate")
    parser.add_argument("--no-scaling", action="store_true", help="leave out the core's scaling run")
    parser.add_argument("--no-editor", action="store_true",
                        help="leave out the expansions through rust-analyzer's proc-macro server")
    parser.add_argument("--editor-toolchains", default="stable,nightly",
                        help="toolchains whose proc-macro server to measure (those installed)")
    parser.add_argument("--editor-uses", type=int, default=None,
                        help="expansions per macro and repetition in the editor step (default 200)")
    parser.add_argument("--check", action="store_true",
                        help="type-check every generated crate first, and compare the exact floor's "
                             "expansions with ours (the smoke run always does)")
    parser.add_argument("--shapes", default=None,
                        help="comma-separated shapes to run (e20, e200, s20, a20); default all")
    args = parser.parse_args()
    if args.smoke:
        args.no_peers = args.no_clean = True
    args.t0 = time.perf_counter()
    started = datetime.datetime.now()
    if args.reps is None:
        args.reps = 1 if args.smoke else 5
    if args.work is None:
        target = Path(os.environ.get("CARGO_TARGET_DIR") or ROOT / "target")
        args.work = target / ("bench-smoke" if args.smoke else "bench")
    args.work = args.work.resolve()
    if args.out is None:
        args.out = args.work / "performance.md" if args.smoke else ROOT / "docs" / "performance.md"
    args.work.mkdir(parents=True, exist_ok=True)

    if args.smoke:
        shapes = [
            Shape("e20", "enum", 3, 20, "Enums of 20 variants (smoke: 3 enums)"),
            Shape("s20", "struct", 2, 20, "Structs of 20 fields, four derives (smoke: 2 structs)"),
            Shape("a20", "attr", 2, 20, "Structs of 20 fields, the attribute macro (smoke: 2 structs)"),
        ]
        scale_sizes, scale_ms = [1000, 2000], 2
    else:
        shapes = full_shapes()
        if args.shapes:
            keep = args.shapes.split(",")
            shapes = [shape for shape in shapes if shape.key in keep]
        for shape in shapes:
            shape.items = max(1, round(shape.items * args.scale))
            shape.title = f"{shape.items:,} {shape.title}"
        scale_sizes, scale_ms = [1000, 2000, 4000, 8000, 16000], 1000

    log("building quorvel-core-bench")
    bench = build_core_bench(args.work)
    log("generating crates")
    crates, counts = generate(args.work, bench, shapes, args.no_peers)
    env = compiler_env(args.work)
    log("building profsum and the crates' dependencies")
    profsum = build_profsum(args.work)
    if args.smoke or args.check:
        # The generated crates compile (tiny ones stand for the others, which
        # differ only in their number of items).
        run(["cargo", "check", "--quiet", "--workspace"], cwd=args.work / "crates", env=env)
        log("the exact floor's expansions against ours")
        check_exact(args.work, env, shapes)

    records = {}
    names = sorted(crates)
    for rep in range(args.reps):
        for shape in shapes:
            group = [c for c in names if crates[c][0] is shape]
            for crate in rotated(group, rep):
                log(f"rep {rep + 1}/{args.reps}: {crate}")
                records.setdefault(crate, []).append(profile_crate(args.work, env, profsum, crate))

    # The crate with most output of ours, against its floor.
    def our_output(shape):
        macros = {"enum": ENUM_DERIVES, "struct": STRUCT_DERIVES, "attr": [ATTRIBUTE]}[shape.kind]
        return shape.items * sum(counts[(m, shape.units)] for m in macros)

    largest = max(shapes, key=our_output)
    memory = {"crate": f"{largest.key}_ours", "ours": [], "floor": []}
    for rep in range(max(1, min(args.reps, 3))):
        for suffix in rotated(["ours", "floor"], rep):
            log(f"memory {rep + 1}: {largest.key}_{suffix}")
            memory[suffix].append(peak_memory(args.work, env, f"{largest.key}_{suffix}"))

    clean = {}
    core_files = {}
    if not args.no_clean:
        directories = write_clean_crates(args.work)
        for rep in range(args.reps):
            for name in rotated(["ours", "strum"], rep):
                log(f"clean build {rep + 1}/{args.reps}: {name}")
                clean.setdefault(name, []).append(
                    clean_build(directories[name], args.work / "clean-target" / name))
            # As on a small CI machine.
            for name in rotated(["ours", "strum"], rep):
                log(f"clean build with {SMALL_JOBS} jobs {rep + 1}/{args.reps}: {name}")
                clean.setdefault(f"{name} -j{SMALL_JOBS}", []).append(
                    clean_build(directories[name], args.work / "clean-target-small" / name, SMALL_JOBS))
        log("core compile times")
        core_files = core_file_compile_times(args.work)

    realistic, unit_cpu = {}, {}
    if not args.no_clean and not args.no_realistic:
        realistic = realistic_builds(args.work, args.reps)
        log("the core's compile in one unit")
        unit_cpu = core_unit_cpu(args.reps)
    elif args.smoke:
        # The crates are written (not built: that needs crates.io and a minute).
        write_realistic_crates(args.work, fetch=False)

    editor_results = {}
    if not args.no_editor:
        uses = args.editor_uses or (5 if args.smoke else 200)
        toolchains = ["stable"] if args.smoke else args.editor_toolchains.split(",")
        for toolchain in toolchains:
            if toolchain != "stable" and subprocess.run(["rustc", f"+{toolchain}", "--version"],
                                                        capture_output=True).returncode != 0:
                log(f"editor: toolchain {toolchain} not installed, left out")
                continue
            target = args.work / "target" if toolchain == "stable" else args.work / f"target-{toolchain}"
            if toolchain != "stable":
                log(f"editor: building the proc-macro libraries with {toolchain}")
                editor.build_libraries(args.work / "crates", target, toolchain, env)
            log(f"editor: expanding through the {toolchain} proc-macro server")
            got = editor.measure(shapes, target, toolchain, args.reps, uses, log)
            if got:
                got["uses"] = uses
                got["rustc"] = run(["rustc", f"+{toolchain}", "--version"]).stdout.strip()
                editor_results[toolchain] = got

    scaling = []
    if not args.no_scaling:
        log("core scaling")
        scaling = core_scaling(bench, scale_sizes, scale_ms)

    (args.work / "records.json").write_text(json.dumps(
        {"records": records, "memory": memory, "scaling": scaling,
         "realistic": realistic,
         "editor": {t: {"results": {k: {f"{c}|{l}": v for (c, l), v in rows.items()}
                                     for k, rows in got["results"].items()}}
                    for t, got in editor_results.items()},
         "core_unit_cpu": {f"{c} {l}": v for (c, l), v in unit_cpu.items()},
         "counts": {f"{m}/{u}": n for (m, u), n in counts.items()}}, indent=1))
    text = report(args, shapes, crates, counts, records, memory, clean, core_files, scaling, started,
                  realistic, unit_cpu, editor_results)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(text)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
