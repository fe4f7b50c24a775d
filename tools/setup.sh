#!/usr/bin/env bash
# What the test command needs besides cargo, checked before it runs: each
# tool or file is looked for, and only what is missing is installed. On
# Debian or Ubuntu as root, with apt-get; elsewhere (or without root) the
# script says what is missing, with the Debian package that provides it,
# and fails.
#
#   QUORVEL_SETUP_DRY_RUN=1   say what would be installed, install nothing
#   QUORVEL_SETUP_ROOT=DIR    look for files under DIR instead of / (tests)
set -euo pipefail

root=${QUORVEL_SETUP_ROOT:-}
dry_run=${QUORVEL_SETUP_DRY_RUN:-}

have() { command -v "$1" >/dev/null 2>&1; }

# "what is missing|Debian package" lines.
missing=()
need_command() { # command package
  have "$1" || missing+=("$1|$2")
}

need_command cmake cmake
need_command ninja ninja-build
need_command g++ g++
need_command clang++ clang
need_command clang-format clang-format
need_command python3 python3
need_command flock util-linux
need_command sccache sccache
if ! compgen -G "$root/usr/include/gtest/gtest.h" >/dev/null &&
  ! compgen -G "$root/usr/local/include/gtest/gtest.h" >/dev/null; then
  missing+=("GoogleTest (gtest/gtest.h)|libgtest-dev")
fi
# The fuzz targets link clang's libFuzzer runtime.
if have clang++; then
  runtime_dir=$(clang++ --print-runtime-dir 2>/dev/null || true)
  if ! compgen -G "$root$runtime_dir/libclang_rt.fuzzer-*.a" >/dev/null; then
    version=$(clang++ -dumpversion 2>/dev/null | cut -d. -f1)
    missing+=("clang's libFuzzer runtime (libclang_rt.fuzzer)|libclang-rt-${version:-14}-dev")
  fi
else
  missing+=("clang's libFuzzer runtime (libclang_rt.fuzzer)|libclang-rt-14-dev")
fi
# The corpus run reads the standard library's sources as Debian ships them,
# of a version that its list of known rejections is written for.
here=${BASH_SOURCE[0]%/*}
[[ $here == "${BASH_SOURCE[0]}" ]] && here=.
if ! "$BASH" "$here/corpus_source.sh" >/dev/null 2>&1; then
  missing+=("the Rust standard library's sources of a version the corpus run has a list for (/usr/src/rustc-VERSION)|rust-src")
fi

# The Windows build of the core: MinGW-w64 cross-compiles it with its tests
# (GoogleTest from its sources), Wine runs them. Installed without the
# packages they recommend (Wine's: X, OpenGL, sound, printing, fonts).
lean=()
have x86_64-w64-mingw32-g++-posix ||
  lean+=("x86_64-w64-mingw32-g++-posix|g++-mingw-w64-x86-64-posix")
if ! have wine64 && ! compgen -G "$root/usr/lib/wine/wine64" >/dev/null; then
  lean+=("wine64 (/usr/lib/wine/wine64)|wine64")
fi
if ! compgen -G "$root/usr/src/googletest/CMakeLists.txt" >/dev/null; then
  lean+=("GoogleTest's sources (/usr/src/googletest)|googletest")
fi

if ((${#missing[@]} + ${#lean[@]})); then
  packages=()
  for entry in "${missing[@]}"; do packages+=("${entry#*|}"); done
  lean_packages=()
  for entry in "${lean[@]}"; do lean_packages+=("${entry#*|}"); done
  all=("${packages[@]}" "${lean_packages[@]}")
  if [[ -n $dry_run ]]; then
    echo "setup: would install ${all[*]}"
  elif have apt-get && [[ $(id -u) == 0 ]]; then
    echo "setup: installing ${all[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    if ((${#packages[@]})); then apt-get install -y -q "${packages[@]}"; fi
    if ((${#lean_packages[@]})); then
      apt-get install -y -q --no-install-recommends "${lean_packages[@]}"
    fi
  else
    {
      echo "setup: the test command needs these, which are missing:"
      for entry in "${missing[@]}" "${lean[@]}"; do
        echo "  ${entry%%|*} (Debian package ${entry#*|})"
      done
      if have apt-get; then
        echo "install them as root: apt-get install ${all[*]}"
      else
        echo "install them with your system's package manager (see the README)"
      fi
    } >&2
    exit 1
  fi
fi

# Adds what rustup installs into the toolchain, `rustup KIND add NAMES...`,
# said as WHAT; without rustup, fails saying that the test command needs
# MISSING.
rustup_add() { # kind what missing names...
  local kind=$1 what=$2 missing=$3
  shift 3
  if [[ -n $dry_run ]]; then
    echo "setup: would add the $what"
  elif have rustup; then
    echo "setup: adding the $what"
    rustup "$kind" add "$@"
  else
    echo "setup: the test command needs $missing" >&2
    exit 1
  fi
}

# rustfmt and clippy come with rustup's toolchains as components.
components=()
cargo fmt --version >/dev/null 2>&1 || components+=(rustfmt)
cargo clippy --version >/dev/null 2>&1 || components+=(clippy)
if ((${#components[@]})); then
  rustup_add component "toolchain components ${components[*]}" \
    "cargo's ${components[*]}, which are missing; install them with your Rust toolchain" \
    "${components[@]}"
fi

# The standard library for MSVC, so that clippy checks the build code's
# MSVC branch (no linker needed).
msvc=x86_64-pc-windows-msvc
msvc_lib=$(rustc --print target-libdir --target "$msvc" 2>/dev/null || true)
if [[ -z $msvc_lib || ! -d $root$msvc_lib ]]; then
  rustup_add target "target $msvc" \
    "the Rust target $msvc, which is missing; install it with your Rust toolchain" "$msvc"
fi
