#!/usr/bin/env bash
# The test command: every check, one step each, as the table below lists
# them (`--list` prints it). Stops at the first failing step. First it
# installs what it needs and is missing (tools/setup.sh).
#
#   bash test.sh               every step (what CI runs)
#   bash test.sh STEP...       those steps alone, in the order of the list
#   bash test.sh --list        the steps' names, in the order they run
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# The steps, in the order they run: a name, then what it checks.
steps_table="\
core          the core built with AddressSanitizer and UBSan, its tests (ctest; build/sanitize)
corpus        the core over Debian's rust-src, against its known rejections (quorvel-corpus)
threads       the thread test under ThreadSanitizer (build/tsan)
windows       the core and its tests cross-compiled with MinGW-w64, run under Wine (build/mingw)
fuzz          the libFuzzer targets built (clang; build/fuzz) and run for 60 s
format        clang-format and rustfmt
lint          clippy, of the build code's MSVC branch too; nightly clippy on the strict-lint crate
rust          cargo test --workspace
differential  random declarations through rustc, with and without the macros (tools/difftest.py)
package       every crate through a local registry (tools/registry_roundtrip.py)
build         the macro crate in one unit and in two; sccache and the jobserver (tools/build_checks.sh)
setup         tools/setup.sh on made-up machines (tools/setup_test.sh)
bench         a smoke run of the benchmark script (bench/run.py --smoke)"

all_steps=()
while read -r name _; do
  all_steps+=("$name")
done <<<"$steps_table"

usage() {
  echo "usage: bash test.sh [STEP...] | --list"
  echo "Runs every step, or the steps named, in the order of --list."
}

# The steps asked for, checked before anything runs.
declare -A wanted=()
for arg in "$@"; do
  case $arg in
    --list)
      echo "$steps_table"
      exit 0
      ;;
    -h | --help)
      usage
      exit 0
      ;;
  esac
  known=
  for name in "${all_steps[@]}"; do
    [[ $arg == "$name" ]] && known=1
  done
  if [[ -z $known ]]; then
    echo "test.sh: unknown step '$arg'; the steps are: ${all_steps[*]} (bash test.sh --list)" >&2
    exit 2
  fi
  wanted[$arg]=1
done

echo "==> setup: what the test command needs (tools/setup.sh)"
bash tools/setup.sh || { echo "test.sh: FAILED: setup (above)" >&2; exit 1; }

# The build script treats the core's compiler warnings as errors.
export QUORVEL_STRICT=1
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

step() {
  echo
  echo "==> $1"
}

fail() {
  echo
  echo "test.sh: FAILED: $1" >&2
  exit 1
}

# The core under sanitizers: its tests and the corpus run use this build.
sanitize_configure() {
  cmake -S core -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
    || fail "core: cmake configure"
}

run_core() {
  step "core: build with sanitizers (build/sanitize)"
  sanitize_configure
  cmake --build build/sanitize || fail "core: build"

  step "core: tests (ctest, sanitizers)"
  ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)" || fail "core: tests"
}

run_corpus() {
  step "reliability: corpus run over Debian's rust-src (quorvel-corpus, sanitizers)"
  # Built by the core step; alone, this step builds what it runs.
  [[ -f build/sanitize/build.ninja ]] || sanitize_configure
  cmake --build build/sanitize --target quorvel-corpus || fail "core: build"
  corpus=$(bash tools/corpus_source.sh) || fail "reliability: no Rust sources for the corpus run (above)"
  echo "corpus: ${corpus% *}"
  build/sanitize/tests/reliability/quorvel-corpus --known "${corpus#* }" \
    --seeds build/fuzz/seeds-source --wire-seeds build/fuzz/seeds-wire "${corpus% *}" \
    || fail "reliability: corpus run (rejections above)"
}

run_threads() {
  step "reliability: thread test under ThreadSanitizer (build/tsan)"
  cmake -S core -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON \
    || fail "reliability: cmake configure (build/tsan)"
  cmake --build build/tsan --target quorvel_threads_test || fail "reliability: build (build/tsan)"
  TSAN_OPTIONS="halt_on_error=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
    build/tsan/tests/reliability/quorvel_threads_test || fail "reliability: thread test"
}

run_windows() {
  step "windows: the core and its tests cross-compiled with MinGW-w64, run under Wine (build/mingw)"
  cmake -S core -B build/mingw -G Ninja --toolchain "$PWD/core/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release || fail "windows: cmake configure (build/mingw)"
  cmake --build build/mingw || fail "windows: build (build/mingw)"
  # Wine's first start fills a prefix of its own (about 8 s and 700 MB): in a
  # temporary directory outside the tree, as its drive Z: links to /. Its
  # server is stopped afterwards, this prefix's alone.
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  export WINEPREFIX WINEDEBUG=-all
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-wine.XXXXXX")
  wine_done() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  }
  "$wine" wineboot --init 2>/dev/null || { wine_done; fail "windows: wineboot (Wine's first start)"; }
  ctest --test-dir build/mingw --output-on-failure -j "$(nproc)" ||
    { wine_done; fail "windows: tests under Wine (build/mingw)"; }
  wine_done
  unset WINEPREFIX WINEDEBUG
}

run_fuzz() {
  step "fuzz: libFuzzer targets, address and undefined-behaviour sanitizers (build/fuzz, clang)"
  cmake -S core -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF || fail "fuzz: cmake configure (build/fuzz)"
  cmake --build build/fuzz --target quorvel_fuzz_wire quorvel_fuzz_source || fail "fuzz: build"

  step "fuzz: short run, both targets at once, seeded from the corpus (60 s)"
  core/fuzz/run.sh build/fuzz 60 || fail "fuzz: findings above (inputs saved in core/fuzz/regressions)"
}

run_format() {
  step "format: clang-format"
  mapfile -t cpp_files < <(find core -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  clang-format --dry-run -Werror "${cpp_files[@]}" || fail "format: clang-format (run clang-format -i on the files above)"

  step "format: rustfmt"
  cargo fmt --all -- --check || fail "format: rustfmt (run cargo fmt --all)"
}

run_lint() {
  step "lint: clippy (and of the build code's MSVC branch)"
  cargo clippy --workspace --all-targets -- -D warnings || fail "lint: clippy"
  # The build code's MSVC branch, through the build script's tests, which
  # include it (type-checked only: there is no MSVC linker here).
  cargo clippy --target x86_64-pc-windows-msvc -p quorvel_macros --test build_script -- -D warnings ||
    fail "lint: clippy of the build code's MSVC branch (--target x86_64-pc-windows-msvc)"

  # integration/documented denies a strict lint set in its own source (clippy's
  # pedantic and nursery groups among them): the step above checks it on
  # stable. New lints land on nightly first, so it is checked there too, when a
  # nightly toolchain with clippy is installed; a lint that fires there fails
  # the step like any other.
  step "lint: the strict-lint crate on nightly clippy (integration/documented)"
  # rustup is asked first: `cargo +nightly` alone may download the toolchain.
  if rustup toolchain list 2>/dev/null | grep '^nightly' >/dev/null &&
    cargo +nightly clippy --version >/dev/null 2>&1; then
    # Only that crate: the others are held to stable clippy's lints above.
    cargo +nightly clippy -p quorvel_documented --all-targets -- --no-deps ||
      fail "lint: cargo +nightly clippy -p quorvel_documented --all-targets -- --no-deps"
  else
    echo "test.sh: no nightly toolchain with clippy; skipped" \
      "(rustup toolchain install nightly --component clippy)"
  fi
}

run_rust() {
  step "rust: cargo test --workspace"
  cargo test --workspace || fail "rust: cargo test --workspace"
}

run_differential() {
  step "differential: random declarations through rustc, with and without the macros (tools/difftest.py)"
  python3 tools/difftest.py --crates 2 --count 400 --seed 1 || fail "differential: failures above"
}

run_package() {
  step "package: every crate through a local registry: the quickstart and cargo install (tools/registry_roundtrip.py)"
  python3 tools/registry_roundtrip.py || fail "package: registry round trip (the line above names the crate)"
}

run_build() {
  step "build: the macro crate in one unit and in two (GCC at -j 2, Clang at -j 3)"
  CARGO_TARGET_DIR=target/grouped-gcc cargo build -q -j 2 -p quorvel_macros ||
    fail "build: cargo build -j 2 -p quorvel_macros"
  CARGO_TARGET_DIR=target/grouped-clang CXX=clang++ cargo build -q -j 3 -p quorvel_macros ||
    fail "build: CXX=clang++ cargo build -j 3 -p quorvel_macros"

  step "build: as cargo runs it: sccache hits, the jobserver's limit (tools/build_checks.sh)"
  bash tools/build_checks.sh || fail "build: tools/build_checks.sh"
}

run_setup() {
  step "setup: tools/setup.sh on made-up machines (tools/setup_test.sh)"
  bash tools/setup_test.sh || fail "setup: tools/setup_test.sh"
}

run_bench() {
  step "bench: smoke run of the benchmark script (tiny crates; target/bench-smoke)"
  python3 bench/run.py --smoke || fail "bench: python3 bench/run.py --smoke"
}
ran=()
for name in "${all_steps[@]}"; do
  if (($# == 0)) || [[ -n ${wanted[$name]:-} ]]; then
    "run_$name"
    ran+=("$name")
  fi
done

echo
if (($# == 0)); then
  echo "test.sh: all steps passed"
else
  echo "test.sh: passed: ${ran[*]}"
fi
