#!/usr/bin/env bash
# Counts the instructions the macros execute per crate, ours against the
# floor and the exact floor, with callgrind: a figure that does not move with the machine's load,
# for comparing two versions of the adapter or the core where timings on a
# shared machine vary by more than the change.
#
#   bench/instructions.sh [WORK]
#
# Generates small crates (100 enums of 20 variants, 50 structs of 20 fields)
# with bench/run.py, then runs the compiler on each under callgrind,
# counting only inside the macros' entry points (the compiler's side of the
# proc-macro bridge included, as it runs within them). Needs valgrind.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/target/bench-instructions}
command -v valgrind >/dev/null || { echo "instructions.sh: needs valgrind" >&2; exit 2; }

python3 "$root/bench/run.py" --shapes e20,s20 --scale 0.05 --no-peers --no-clean \
  --no-scaling --reps 1 --work "$work" --out "$work/performance.md" >"$work.log" 2>&1 ||
  { cat "$work.log" >&2; exit 1; }

export CARGO_TARGET_DIR=$work/target RUSTC_BOOTSTRAP=1 CARGO_INCREMENTAL=0
cd "$work/crates"
printf '%-10s %16s\n' crate instructions
for crate in e20_ours e20_floor e20_exact s20_ours s20_floor s20_exact; do
  case $crate in
    *_ours) entry='quorvel_macros::bridge::derive*' ;;
    *_exact) entry='quorvel_bench_floor::exact::expand' ;;
    *) entry='quorvel_bench_floor::floor' ;;
  esac
  # The compiler's own command line for the crate, as cargo runs it once
  # the crate's own artifacts are gone.
  cargo clean -q -p "$crate"
  rustc_command=$(cargo rustc -v -p "$crate" --profile check -- -Z no-analysis 2>&1 |
    sed -n 's/^ *Running `\(.*\)`$/\1/p' | tail -1)
  [ -n "$rustc_command" ] || { echo "instructions.sh: no compiler command for $crate" >&2; exit 1; }
  out=$work/callgrind.$crate
  rm -f "$out"
  eval "valgrind --tool=callgrind --callgrind-out-file='$out' --collect-atstart=no \
    --toggle-collect='$entry' $rustc_command" >/dev/null 2>&1
  total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ && !seen {print $1; seen = 1}')
  printf '%-10s %16s\n' "$crate" "$total"
done
echo "profiles: $work/callgrind.* (callgrind_annotate FILE)"
