#!/usr/bin/env bash
# The test command: the core's tests under sanitizers, formatting, clippy,
# the workspace's tests and the packaged crate's build. Stops at the first
# failing step.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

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

step "core: build with sanitizers (build/sanitize)"
cmake -S core -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
  || fail "core: cmake configure"
cmake --build build/sanitize || fail "core: build"

step "core: tests (ctest, sanitizers)"
ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)" || fail "core: tests"

step "format: clang-format"
mapfile -t cpp_files < <(find core -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
clang-format --dry-run -Werror "${cpp_files[@]}" || fail "format: clang-format (run clang-format -i on the files above)"

step "format: rustfmt"
cargo fmt --all -- --check || fail "format: rustfmt (run cargo fmt --all)"

step "lint: clippy"
cargo clippy --workspace --all-targets -- -D warnings || fail "lint: clippy"

step "rust: cargo test --workspace"
cargo test --workspace || fail "rust: cargo test --workspace"

step "package: cargo package -p quorvel_macros"
cargo package -p quorvel_macros --allow-dirty || fail "package: cargo package -p quorvel_macros"

echo
echo "test.sh: all steps passed"
