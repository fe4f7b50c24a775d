#!/usr/bin/env python3
"""Deeply nested declarations through rustc itself, with every macro that
applies to them.

For each way a declaration can nest (types in parentheses, generic
arguments, arrays, tuples, references, discriminant expressions, ...) and
each depth, the declaration is first checked by rustc alone (with a raised
`recursion_limit`); where rustc accepts it, it is checked again by cargo
with the macros applied. Each must then compile, or fail with the macros'
clear "declaration nested too deeply" message; an internal compiler error,
a crash or any other error is a failure.

    tools/rustc_depth.py [--depths 100,1000,3000] [--ways NAME,...]
    tools/rustc_depth.py --limits 20000 [--ways NAME,...]

Prints one line per case and a summary; exits 1 on a failure. With
`--limits TOP`, finds for each way the deepest level rustc takes alone (up
to TOP, to within 1 %) and checks the macros there; where they do not
expand, it finds the deepest level they do.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import scratch_crate
from scratch_crate import REPO

TOO_DEEP = "declaration nested too deeply"

# The stack rustc is given to retry a case it overflowed on (its main thread
# has 8 MiB by default).
BIG_STACK = 256 << 20

# A backtrace frame in the macros' own library.
OUR_FRAME = re.compile(r"libquorvel_macros[-\w]*\.so\(")

STRUCT_DERIVES = ("FakeEncode, FakeDecode, PartialClone, ConfigDisplay")
ENUM_DERIVES = ("Clone, FakeEncode, FakeDecode, PartialClone, EnumDisplay, "
                "EnumFromStr, EnumAll, CustomValueEnum")


def field(ty, serde=False):
    """A struct with one field of type `ty`, shown by ConfigDisplay in its
    Debug form."""
    def make(n, derives):
        t = ty(n)
        attr = "#[cfg_display(debug_fmt)] " if derives else ""
        d = f"#[derive({STRUCT_DERIVES})]\n" if derives else ""
        if derives and serde:
            d = ("#[quorvel_macros::deserialize_default_on_error]\n"
                 "#[derive(Default, serde::Deserialize)]\n") + d
        return (f"{d}pub struct S {{ {attr}pub a: {t} }}\n"
                f"impl S {{ fn default() -> Self {{ unimplemented!() }} }}\n")
    return make


def generic(params, where):
    """A tuple struct over `T`, with a nested default or where clause."""
    def make(n, derives):
        d = "#[derive(FakeEncode, FakeDecode, PartialClone)]\n" \
            if derives else ""
        w = where(n)
        return (f"{d}pub struct S<{params(n)}>(T){w};\n"
                f"impl<T: Clone> S<T>{w} "
                "{ fn default() -> Self { unimplemented!() } }\n")
    return make


def discriminant(expr):
    def make(n, derives):
        d = f"#[derive({ENUM_DERIVES})]\n" if derives else ""
        return (f"{d}pub enum E {{ A = {expr(n)}, B }}\n"
                "impl E { fn default() -> Self { Self::B } }\n")
    return make


def rep(s, n):
    return s * n


WAYS = {
    "parenthesized types": field(lambda n: rep("(", n) + "u8" + rep(")", n)),
    "generic arguments": field(lambda n: rep("Vec<", n) + "u8" + rep(">", n)),
    "generic arguments under deserialize_default_on_error": field(
        lambda n: rep("Vec<", n) + "u8" + rep(">", n), serde=True),
    "tuple types": field(lambda n: rep("(", n) + "u8" + rep(",)", n)),
    "array types": field(lambda n: rep("[", n) + "u8" + rep("; 1]", n)),
    "references": field(lambda n: rep("&'static ", n) + "u8"),
    "raw pointers": field(lambda n: rep("*const ", n) + "u8"),
    "function pointers": field(lambda n: rep("fn() -> ", n) + "u8"),
    "default of a type parameter": generic(
        lambda n: "T: Clone = " + rep("Vec<", n) + "u8" + rep(">", n),
        lambda n: ""),
    "where clause": generic(
        lambda n: "T: Clone",
        lambda n: " where T: Into<" + rep("Vec<", n) + "u8" + rep(">", n) +
        ">"),
    "slice types": field(lambda n: rep("&'static [", n) + "u8" + rep("]", n)),
    "qualified paths": field(
        lambda n: rep("<", n) + "u8" + rep(" as Tr>::X", n)),
    "trait objects": field(
        lambda n: rep("&'static dyn Ob<", n) + "u8" + rep(">", n)),
    "array lengths": field(
        lambda n: "[u8; " + rep("(", n) + "1" + rep(")", n) + "]"),
    "discriminant: parentheses": discriminant(
        lambda n: rep("(", n) + "1" + rep(")", n)),
    "discriminant: prefix operators": discriminant(
        lambda n: rep("- ", 2 * (n // 2)) + "1"),
    "discriminant: binary operators": discriminant(
        lambda n: rep("1 * (", n) + "1" + rep(")", n)),
    "discriminant: blocks": discriminant(
        lambda n: rep("{ ", n) + "1" + rep(" }", n)),
    "discriminant: calls": discriminant(
        lambda n: rep("f(", n) + "1" + rep(")", n)),
}

# What the qualified paths and trait objects refer to.
SUPPORT = """\
pub trait Tr<T = ()> { type X: ?Sized; }
pub trait Ob<T>: core::fmt::Debug + Sync {}
impl<T: ?Sized> Tr for T { type X = T; }
pub const fn f(x: isize) -> isize { x }
"""

PRELUDE = """\
#![recursion_limit = "{limit}"]
#![allow(dead_code, unused_parens, clippy::all)]
"""

MACROS = """\
use quorvel_common::frontend::PartialClone;
use quorvel_macros::{ConfigDisplay, CustomValueEnum, EnumAll, EnumDisplay,
                     EnumFromStr, FakeDecode, FakeEncode};
"""



def rustc_alone(source, workdir):
    path = os.path.join(workdir, "plain.rs")
    with open(path, "w") as f:
        f.write(source)
    p = subprocess.run(["rustc", "--edition", "2021", "--crate-type", "lib",
                        "--emit=metadata", "-o",
                        os.path.join(workdir, "plain.rmeta"), path],
                       capture_output=True, text=True)
    return p.returncode, p.stderr


def with_macros(source, workdir, target_dir, stack=None):
    manifest = scratch_crate.write(workdir, "depth_crate", source)
    env = dict(os.environ, CARGO_TARGET_DIR=target_dir)
    if stack:
        env["RUST_MIN_STACK"] = str(stack)
    p = subprocess.run(["cargo", "check", "--quiet", "--manifest-path",
                        manifest],
                       capture_output=True, text=True, env=env)
    return p.returncode, p.stderr


def classify(way, n, workdir, target_dir):
    """What the macros do with the declaration nested `n` levels deep: the
    first word of the result line, and the line."""
    prelude = PRELUDE.format(limit=max(256, 4 * n)) + SUPPORT
    source = prelude + MACROS + WAYS[way](n, True)
    code, err = with_macros(source, workdir, target_dir)
    errors = [line for line in err.splitlines() if line.startswith("error")]
    if code == 0:
        return "expands", "expands"
    if errors and all(TOO_DEEP in e or "could not compile" in e
                      for e in errors) and \
            "panicked" not in err and "SIGSEGV" not in err:
        return "stops", f"stops: {TOO_DEEP}"
    if "overflowed its stack" in err and not OUR_FRAME.search(err) and \
            with_macros(source, workdir, target_dir, BIG_STACK)[0] == 0:
        # The compiler (or another crate's macro) ran out of stack on the
        # expanded code, not in these macros.
        culprit = "serde_derive" if "serde_derive" in err else "rustc"
        return "bigger stack", (f"expands, but {culprit} needs "
                                f"RUST_MIN_STACK={BIG_STACK} for the result")
    return "failed", "FAILED:\n" + err[-3000:]


def rustc_takes(way, n, workdir):
    prelude = PRELUDE.format(limit=max(256, 4 * n)) + SUPPORT
    return rustc_alone(prelude + WAYS[way](n, False), workdir)[0] == 0


def deepest(ok, hi):
    """The deepest level in [1, hi] for which `ok` holds, to within 1 %,
    assuming it holds up to some level and not past it; `hi` itself is tried
    first."""
    if ok(hi):
        return hi
    lo, bad = 0, hi
    while bad - lo > max(1, lo // 100):
        mid = (lo + bad) // 2
        if ok(mid):
            lo = mid
        else:
            bad = mid
    return lo


def limits(ways, top, target_dir):
    """For each way: the deepest level rustc takes alone (up to `top`), and
    what the macros do at that level (or the deepest level they expand)."""
    failed = 0
    for way in ways:
        workdir = tempfile.mkdtemp(prefix="quorvel-depth-")
        rustc_max = deepest(lambda n: rustc_takes(way, n, workdir), top)
        word, line = classify(way, rustc_max, workdir, target_dir)
        ours = ""
        if word not in ("expands", "bigger stack"):
            ours_max = deepest(
                lambda n: classify(way, n, workdir, target_dir)[0]
                in ("expands", "bigger stack"), rustc_max)
            ours = f"; the macros expand up to {ours_max}"
            failed += word == "failed"
        at_top = "at least " if rustc_max == top else ""
        print(f"{way:34} rustc takes {at_top}{rustc_max}: {line}{ours}",
              flush=True)
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--depths", default="100,1000,3000",
                    help="comma-separated nesting depths")
    ap.add_argument("--ways", default="",
                    help="comma-separated ways (default: all)")
    ap.add_argument("--target-dir", default=os.environ.get(
        "CARGO_TARGET_DIR", os.path.join(REPO, "target")))
    ap.add_argument("--limits", type=int, metavar="TOP", default=0,
                    help="instead of fixed depths, find the deepest level "
                    "rustc takes alone (up to TOP) for each way, and what "
                    "the macros do there")
    args = ap.parse_args()
    ways = [w for w in WAYS if not args.ways or w in args.ways.split(",")]
    if args.limits:
        return limits(ways, args.limits, args.target_dir)
    depths = [int(d) for d in args.depths.split(",")]
    workdir = tempfile.mkdtemp(prefix="quorvel-depth-")
    counts = {"expanded": 0, "stopped": 0, "rustc": 0, "bigger stack": 0,
              "failed": 0}
    for way in ways:
        for n in depths:
            limit = max(256, 4 * n)
            prelude = PRELUDE.format(limit=limit) + SUPPORT
            code, err = rustc_alone(prelude + WAYS[way](n, False), workdir)
            if code != 0:
                first = next((line for line in err.splitlines()
                              if line.strip()), "")
                print(f"{way:34} {n:6}: rustc alone fails: {first[:90]}")
                counts["rustc"] += 1
                continue
            word, line = classify(way, n, workdir, args.target_dir)
            print(f"{way:34} {n:6}: {line}")
            counts[{"expands": "expanded", "stops": "stopped"}.get(word, word)] += 1
    shutil.rmtree(workdir, ignore_errors=True)
    print(f"rustc_depth: {counts['expanded']} expanded, {counts['stopped']} "
          f"stopped with the nesting message, {counts['rustc']} beyond what "
          f"rustc accepts alone, {counts['bigger stack']} expanded where the "
          f"compiler needs a bigger stack for the result, {counts['failed']} "
          f"failures")
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
