#!/usr/bin/env bash
# Tests of tools/setup.sh on made-up machines: a PATH of stubs that log how
# they were called, and a file tree standing in for / (QUORVEL_SETUP_ROOT),
# so that what is missing, what gets installed and what is said can be
# checked on a machine that has everything.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
setup=$PWD/tools/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A machine: $1 = uid, then the commands it has. Every stub logs its
# arguments to $work/log.
machine() {
  local uid=$1
  shift
  rm -rf "$work/bin" "$work/root" "$work/log"
  mkdir -p "$work/bin" "$work/root"
  : >"$work/log"
  ln -s "$(command -v cut)" "$work/bin/cut"
  printf '#!/bin/sh\necho %s\n' "$uid" >"$work/bin/id"
  for name in "$@"; do
    case $name in
      clang++)
        # $RUNTIME_DIR is the runtime directory it reports.
        printf '#!/bin/sh\necho "clang++ $*" >>%s\ncase "$1" in --print-runtime-dir) echo /rt ;; -dumpversion) echo 15.0.7 ;; esac\n' \
          "$work/log" >"$work/bin/$name" ;;
      cargo-without-clippy)
        printf '#!/bin/sh\n[ "$1" = fmt ]\n' >"$work/bin/cargo" ;;
      *)
        printf '#!/bin/sh\necho "%s $*" >>%s\n' "$name" "$work/log" >"$work/bin/$name" ;;
    esac
  done
  chmod +x "$work/bin/"*
}

files() { # the files a complete machine has, under the fake root
  mkdir -p "$work/root/usr/include/gtest" "$work/root/rt" "$work/root/usr/src/rustc-1.63.0"
  touch "$work/root/usr/include/gtest/gtest.h" "$work/root/rt/libclang_rt.fuzzer-x86_64.a"
}

run_setup() { # runs setup.sh on the machine; status, stdout+stderr in $out
  set +e
  out=$(env -i PATH="$work/bin" QUORVEL_SETUP_ROOT="$work/root" \
    ${DRY:+QUORVEL_SETUP_DRY_RUN=1} "$BASH" "$setup" 2>&1)
  status=$?
  set -e
}

check() { # name, condition (a command)
  if ! "${@:2}"; then
    echo "FAIL: $1"
    echo "  output: $out"
    echo "  log: $(cat "$work/log")"
    failures=$((failures + 1))
  fi
}
has() { [[ $out == *"$1"* ]]; }
logged() { grep -qxF -- "$1" "$work/log"; }
not_logged() { ! grep -q -- "$1" "$work/log"; }

everything=(cmake ninja g++ clang++ clang-format python3 flock sccache apt-get cargo rustup)

# A fresh Debian machine, as root: one apt-get run installs all of it.
machine 0 apt-get cargo-without-clippy rustup
run_setup
check "fresh machine: success" test "$status" = 0
check "fresh machine: apt-get update" logged "apt-get update -q"
check "fresh machine: every package" logged "apt-get install -y -q cmake ninja-build g++ clang clang-format python3 util-linux sccache libgtest-dev libclang-rt-14-dev rust-src"
check "fresh machine: clippy added" logged "rustup component add clippy"

# Everything there: nothing installed, nothing said.
machine 0 "${everything[@]}"
files
run_setup
check "complete machine: success" test "$status" = 0
check "complete machine: no apt-get" not_logged "apt-get"
check "complete machine: no rustup" not_logged "rustup"
check "complete machine: quiet" test -z "$out"

# Only some missing: only those installed; the runtime's package follows
# the clang that is there.
machine 0 "${everything[@]}"
files
rm "$work/bin/sccache" "$work/root/rt/libclang_rt.fuzzer-x86_64.a"
rm -r "$work/root/usr/src/rustc-1.63.0"
run_setup
check "partial machine: only the missing" logged "apt-get install -y -q sccache libclang-rt-15-dev rust-src"

# Only a newer Rust's sources (Debian 12's rust-web-src), which the corpus
# run has no list for: rust-src is installed beside them.
machine 0 "${everything[@]}"
files
mv "$work/root/usr/src/rustc-1.63.0" "$work/root/usr/src/rustc-1.96.0"
run_setup
check "newer sources only: rust-src installed" logged "apt-get install -y -q rust-src"

# The corpus run's sources: the version with a list, whatever else is
# there; none with a list is said.
corpus_source() { # [lists]; status, stdout+stderr in $out
  set +e
  out=$(env -i PATH="$work/bin" QUORVEL_SETUP_ROOT="$work/root" \
    ${1:+QUORVEL_CORPUS_KNOWN="$1"} "$BASH" "$PWD/tools/corpus_source.sh" 2>&1)
  status=$?
  set -e
}
machine 0
files
mkdir "$work/root/usr/src/rustc-1.96.0" "$work/root/usr/src/rustc-1.100.0"
corpus_source
check "corpus: the listed version" test "$out" = \
  "$work/root/usr/src/rustc-1.63.0 $PWD/core/tests/reliability/corpus_known/rustc-1.63.0.txt"
# Of several with a list, the newest by version, not by byte order.
mkdir "$work/lists"
touch "$work/lists/rustc-1.63.0.txt" "$work/lists/rustc-1.96.0.txt" "$work/lists/rustc-1.100.0.txt"
corpus_source "$work/lists"
check "corpus: the newest listed" test "$out" = \
  "$work/root/usr/src/rustc-1.100.0 $work/lists/rustc-1.100.0.txt"
rm -r "$work/root/usr/src/rustc-1.63.0"
corpus_source
check "corpus: none listed fails" test "$status" = 1
check "corpus: none listed, what is there" has "in $work/root/usr/src: rustc-1.100.0 rustc-1.96.0"
check "corpus: none listed, the lists" has "corpus_known/): rustc-1.63.0"

# Without root: no install, and a message naming each missing piece.
machine 1000 "${everything[@]}"
files
rm "$work/bin/cmake"
rm "$work/root/usr/include/gtest/gtest.h"
run_setup
check "user: fails" test "$status" = 1
check "user: no apt-get" not_logged "apt-get"
check "user: names cmake" has "  cmake (Debian package cmake)"
check "user: names GoogleTest" has "  GoogleTest (gtest/gtest.h) (Debian package libgtest-dev)"
check "user: says how" has "install them as root: apt-get install cmake libgtest-dev"

# Not Debian: the packages named, the system's package manager meant.
machine 0 cmake ninja g++ clang++ clang-format python3 flock cargo rustup
files
run_setup
check "no apt-get: fails" test "$status" = 1
check "no apt-get: names sccache" has "  sccache (Debian package sccache)"
check "no apt-get: points to the README" has "install them with your system's package manager (see the README)"

# A dry run says and does nothing.
machine 0 apt-get cargo-without-clippy rustup
DRY=1 run_setup
check "dry run: success" test "$status" = 0
check "dry run: says" has "setup: would install cmake ninja-build"
check "dry run: no apt-get" not_logged "apt-get"
check "dry run: no rustup" not_logged "rustup"

if ((failures)); then
  echo "setup_test.sh: $failures failed"
  exit 1
fi
echo "setup_test.sh: all cases passed"
