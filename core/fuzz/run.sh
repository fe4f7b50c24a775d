#!/usr/bin/env bash
# Runs both fuzz targets at once for a while and reports, per target, the
# executions and any crash, timeout or leak.
#
#   core/fuzz/run.sh BUILD_DIR SECONDS [libFuzzer options...]
#
# BUILD_DIR is a build made with -DQUORVEL_FUZZ=ON (clang). Each target
# fuzzes its working corpus BUILD_DIR/corpus-TARGET, grown from the seeds in
# BUILD_DIR/seeds-TARGET (written by quorvel-corpus --seeds/--wire-seeds)
# and from the saved crash inputs of core/fuzz/regressions/TARGET. A crash
# input is copied into core/fuzz/regressions/TARGET, where the replay test
# keeps running it once it is fixed. Exits non-zero on any finding.
set -uo pipefail

if (($# < 2)); then
  echo "usage: $0 BUILD_DIR SECONDS [libFuzzer options...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

declare -A pids
for target in wire source; do
  mkdir -p "$build/corpus-$target" "$build/seeds-$target" "$build/artifacts"
  "$build/fuzz/quorvel_fuzz_$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$@" \
    "$build/corpus-$target" "$build/seeds-$target" "$here/regressions/$target" \
    >"$build/fuzz-$target.log" 2>&1 &
  pids[$target]=$!
done

status=0
for target in wire source; do
  wait "${pids[$target]}"
  code=$?
  log="$build/fuzz-$target.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  if ! grep -q 'stat::number_of_executed_units' "$log"; then
    # Fork mode (-fork=N) prints no final statistics; its progress lines
    # (`#N: cov: ...`) count the executions of all jobs so far.
    execs=$(grep -oE '^#[0-9]+: ' "$log" | tail -n 1 | tr -dc '0-9')
    execs=${execs:-0}
  fi
  crashes=$(grep -c -E 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer: deadly signal|libFuzzer: out-of-memory)|runtime error:' "$log")
  timeouts=$(grep -c 'ERROR: libFuzzer: timeout' "$log")
  leaks=$(grep -c 'ERROR: LeakSanitizer' "$log")
  echo "fuzz $target: $execs execs, $crashes crashes, $timeouts timeouts, $leaks leaks"
  if ((code != 0 || crashes + timeouts + leaks > 0)); then
    status=1
    echo "fuzz $target: FAILED (exit $code); log: $log" >&2
    for artifact in "$build/artifacts/$target-"*; do
      [[ -f $artifact ]] || continue
      cp "$artifact" "$here/regressions/$target/"
      echo "fuzz $target: input saved as core/fuzz/regressions/$target/$(basename "$artifact")" >&2
    done
  fi
done
exit $status
