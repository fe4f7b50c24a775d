#!/usr/bin/env python3
"""The editor step of bench/run.py on its own, on a work directory that
run.py has filled (its generated crates and their built libraries).

    python3 bench/editor_alone.py --work DIR [--toolchain stable] [--reps 5] [--uses 200] [--shapes e20,s20]
"""

import argparse
import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import editor  # noqa: E402
import run as bench_run  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--toolchain", action="append", default=None)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--uses", type=int, default=200)
    parser.add_argument("--shapes", help="comma-separated; default: every shape the work directory has crates of")
    args = parser.parse_args()
    crates = args.work / "crates"
    wanted = args.shapes.split(",") if args.shapes else None
    shapes = [s for s in bench_run.full_shapes()
              if (s.key in wanted if wanted else (crates / f"{s.key}_ours").is_dir())]
    if not shapes:
        sys.exit(f"editor_alone.py: no generated crates of the shapes asked for in {crates}; run bench/run.py first")
    for toolchain in args.toolchain or ["stable"]:
        target = args.work / ("target" if toolchain == "stable" else f"target-{toolchain}")
        if toolchain != "stable":
            editor.build_libraries(args.work / "crates", target, toolchain, dict(os.environ))
        got = editor.measure(shapes, target, toolchain, args.reps, args.uses)
        for key, rows in (got or {}).get("results", {}).items():
            for (contender, label), values in rows.items():
                print(f"{toolchain} {key} {contender:10} {label:32} {statistics.median(values) / 1000:8.1f} µs")


if __name__ == "__main__":
    main()
