#!/usr/bin/env bash
# The build as a user's cargo runs it, checked end to end (run by test.sh;
# everything lives under target/build-checks):
#
# 1. sccache: with RUSTC_WRAPPER=sccache, a clean build of quorvel_macros
#    in a new target dir gets a cache hit for every core compile. The cache
#    (target/build-checks/sccache) is kept between runs, so only a first run
#    compiles for real; the build that is checked is always a clean one.
# 2. cargo's jobserver: a clean `cargo build -j 3` of both crates that
#    compile C++ (quorvel_macros and quorvel-expand) never runs more than
#    three compilers at once, counted by a wrapper CXX.
# (`cargo install quorvel-expand` is checked from a local registry, by
# tools/registry_roundtrip.py.)
#
# The last one compiles at -O0 (its wrapper CXX appends it after the build
# script's own flags): it checks how the compiles are run, not the code.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
dir=$PWD/target/build-checks
mkdir -p "$dir"

fail() {
  echo "build_checks.sh: FAILED: $1" >&2
  exit 1
}

# The variables a user's environment may set and these checks choose.
unset CXX CXXFLAGS HOST_CXX HOST_CXXFLAGS RUSTC_WRAPPER

echo "--> sccache: a clean build in a new target dir hits the cache for every core compile"
command -v sccache >/dev/null || fail "sccache is not installed (Debian package sccache)"
export SCCACHE_DIR=$dir/sccache
# A server of our own, apart from any the user runs on the default port.
export SCCACHE_SERVER_PORT=4237
sccache --stop-server >/dev/null 2>&1 || true
trap 'sccache --stop-server >/dev/null 2>&1 || true' EXIT
sccache --start-server >/dev/null
# C++ compiles of a build, as sccache counts them: hits and misses.
compiles() {
  awk '/^Cache (hits|misses) \(C\/C\+\+\)/ { n += $NF } END { print n + 0 }' <<<"$1"
}
jobs=$(nproc)
rm -rf "$dir/sccache-warm" "$dir/sccache-hit"
sccache --zero-stats >/dev/null
RUSTC_WRAPPER=sccache CARGO_TARGET_DIR=$dir/sccache-warm cargo build -q -j "$jobs" -p quorvel_macros ||
  fail "sccache: warming build"
units=$(compiles "$(sccache --show-stats)")
sccache --zero-stats >/dev/null
start=$(date +%s%N)
RUSTC_WRAPPER=sccache CARGO_TARGET_DIR=$dir/sccache-hit cargo build -q -j "$jobs" -p quorvel_macros ||
  fail "sccache: build"
end=$(date +%s%N)
stats=$(sccache --show-stats)
hits=$(awk '/^Cache hits \(C\/C\+\+\)/ { print $NF }' <<<"$stats")
misses=$(awk '/^Cache misses \(C\/C\+\+\)/ { print $NF }' <<<"$stats")
echo "    ${hits:-0} C++ cache hits, ${misses:-0} misses, for $units core compiles; clean build $(((end - start) / 1000000)) ms"
[[ $units -gt 0 && ${hits:-0} == "$units" && ${misses:-0} == 0 ]] || {
  echo "$stats"
  fail "sccache: expected $units C++ cache hits and no misses"
}
sccache --stop-server >/dev/null 2>&1 || true
trap - EXIT

# At -j 3 each crate plans two compiles, so without the jobserver four could
# run at once.
echo "--> jobserver: cargo build -j 3 of both C++ crates runs at most three compilers at once"
counter=$dir/jobs-counter
rm -rf "$counter" "$dir/jobs"
mkdir -p "$counter"
echo 0 >"$counter/now"
echo 0 >"$counter/most"
echo 0 >"$counter/total"
cat >"$counter/cxx" <<EOF
#!/bin/sh
# Counts the compilers running at once; anything but a compile passes through.
case " \$* " in *" -c "*) ;; *) exec c++ "\$@" ;; esac
(
  flock 9
  now=\$((\$(cat "$counter/now") + 1))
  echo \$now >"$counter/now"
  echo \$((\$(cat "$counter/total") + 1)) >"$counter/total"
  [ \$now -gt \$(cat "$counter/most") ] && echo \$now >"$counter/most"
) 9>"$counter/lock"
c++ "\$@" -O0
status=\$?
( flock 9; echo \$((\$(cat "$counter/now") - 1)) >"$counter/now" ) 9>"$counter/lock"
exit \$status
EOF
chmod +x "$counter/cxx"
CXX=$counter/cxx CARGO_TARGET_DIR=$dir/jobs cargo build -q -j 3 -p quorvel_macros -p quorvel-expand ||
  fail "jobserver: cargo build -j 3"
most=$(cat "$counter/most")
total=$(cat "$counter/total")
echo "    $total compiles, at most $most at once"
((total > 3)) || fail "jobserver: only $total compiles were counted"
((most <= 3)) || fail "jobserver: $most compilers ran at once under -j 3"
