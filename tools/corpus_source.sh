#!/usr/bin/env bash
# The Rust sources the corpus run reads, and the list of the rejections
# expected in them: of the directories /usr/src/rustc-VERSION (where
# Debian's rust-src and rust-web-src put them), the newest one that has its
# list, core/tests/reliability/corpus_known/rustc-VERSION.txt. A list holds
# line numbers of one version, so a source without its own is never read.
#
#   tools/corpus_source.sh     prints "SOURCE LIST", or says what is there
#                              and fails (status 1)
#
#   QUORVEL_SETUP_ROOT=DIR     look under DIR instead of / (tests)
#   QUORVEL_CORPUS_KNOWN=DIR   the lists in DIR (tests)
#
# Plain bash without other programs: tools/setup.sh runs it too, on the
# made-up machines of tools/setup_test.sh.
set -euo pipefail

root=${QUORVEL_SETUP_ROOT:-}
here=${BASH_SOURCE[0]%/*}
[[ $here == "${BASH_SOURCE[0]}" ]] && here=.
lists=${QUORVEL_CORPUS_KNOWN:-$(cd "$here/../core/tests/reliability/corpus_known" && pwd)}

# Whether dotted version $1 is newer than $2.
newer() {
  local IFS=. i
  local -a a b
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  for ((i = 0; i < ${#a[@]} || i < ${#b[@]}; i++)); do
    ((10#${a[i]:-0} > 10#${b[i]:-0})) && return 0
    ((10#${a[i]:-0} < 10#${b[i]:-0})) && return 1
  done
  return 1
}

best=
listed=()
for list in "$lists"/rustc-*.txt; do
  [[ -f $list ]] || continue
  name=${list##*/}
  name=${name%.txt}
  listed+=("$name")
  [[ -d $root/usr/src/$name ]] || continue
  if [[ -z $best ]] || newer "${name#rustc-}" "${best#rustc-}"; then
    best=$name
  fi
done

if [[ -n $best ]]; then
  echo "$root/usr/src/$best $lists/$best.txt"
  exit 0
fi

present=()
for dir in "$root"/usr/src/rustc-*; do
  [[ -d $dir ]] && present+=("${dir##*/}")
done
{
  echo "corpus: no Rust sources that a list of known rejections is written for"
  echo "  in $root/usr/src: ${present[*]:-none}"
  echo "  lists (core/tests/reliability/corpus_known/): ${listed[*]:-none}"
  echo "  install one of them (on Debian 12: apt-get install rust-src), or write the list for a source here"
} >&2
exit 1
