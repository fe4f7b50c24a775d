#!/usr/bin/env bash
# Checks that what quorvel-expand prints for every_macro.rs compiles after
# that file's items: takes out the lines that hold our attributes and the
# attribute macro's struct (the last item, which the output rewrites), appends
# the output and a function that uses the generated `match_each_variant!`,
# and builds and runs the result against the crates that generated code
# names. Not part of ctest: it needs cargo and the registry.
#
#   bash core/tests/expand/compile_check.sh path/to/quorvel-expand
set -euo pipefail
tool=$(realpath "${1:?usage: compile_check.sh path/to/quorvel-expand}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src"
cat >"$work/Cargo.toml" <<TOML
[package]
name = "expand_check"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
quorvel_common = { path = "$repo/common" }
clap = "4"
bincode = "2"
serde = { version = "1", features = ["derive"] }
serde_json = "1"
log = "0.4"

[workspace]
TOML
cp "$repo/Cargo.lock" "$work/Cargo.lock"

ours='EnumDisplay|EnumFromStr|EnumAll|CustomValueEnum|ConfigDisplay|FakeEncode|FakeDecode|PartialClone|MatchEachVariantMacro'
{
  sed -E \
    -e '/^#\[deserialize_default_on_error\]/,$d' \
    -e "/^ *#\[(derive\(($ours)(, ($ours))*\)|value_enum|cfg_display|partial_clone)/d" \
    -e '/^use quorvel_macros::\{/,/^\};/d' \
    "$here/every_macro.rs"
  (cd "$here" && "$tool" every_macro.rs)
  # A declarative macro is visible only after its definition.
  cat <<'RUST'

fn shape_size(shape: &Shape) -> u64 {
    match_each_variant!(shape, s => s.0)
}
RUST
} >"$work/src/main.rs"

cargo build --quiet --manifest-path "$work/Cargo.toml"
"$work/target/debug/expand_check"
echo "compile_check: the output of every_macro.rs compiles and runs"
