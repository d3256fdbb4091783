#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# docs/getting-started.md as a test: every ```c, ```cpp and ```python block of
# the guide is a daemon; each is compiled (C11 and C++20 with exceptions off,
# warnings as errors) against this build's library and stand-in, then run as
# the guide runs it, across real processes: teskrova-load fills a fresh store
# directory with examples/profiles.json, the daemon starts ("uplink-trunk 4"),
# and once it says "ready", teskrova-load publishes the changes of
# examples/profiles-edited.json. The daemon must exit 0, and print the
# guide's sample output (its ```text block, "..." aside) in order, and the
# lines the example configurations imply. The README's C example is
# compiled and run against the loaded store too.
#
# Usage: check_guide.sh <source dir> <build dir> <scratch dir> <cc> <c++> <python3> <teskrova-load>
set -euo pipefail
src=$1 build=$2 work=$3 cc=$4 cxx=$5 python=$6 loader=$7
guide="$src/docs/getting-started.md"
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The fenced blocks, one file each: block-<n>.<language>.
awk -v dir="$work" '
  /^```[a-z]+$/ && !inside { inside = 1; n++; lang = substr($0, 4); file = dir "/block-" n "." lang; printf "" > file; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print >> file }
' "$guide"
programs=$(cd "$work" && ls block-*.c block-*.cpp block-*.python 2>/dev/null || true)
[ -n "$programs" ] || fail "no program blocks in $guide"
for lang in c cpp python; do
  ls "$work"/block-*."$lang" >/dev/null 2>&1 || fail "$guide has no $lang program"
done
expected=$(cat "$work"/block-*.text 2>/dev/null | grep -v '^\.\.\.$' || true)
[ -n "$expected" ] || fail "$guide shows no sample output (a text block)"

includes=(-I"$src/include" -I"$src/standin/include")
libs=(-L"$build" -L"$build/standin" -lteskrova -lteskrova_standin -Wl,-rpath,"$build:$build/standin")
for block in $programs; do
  path="$work/$block"
  case $block in
  *.c) "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "${includes[@]}" -o "$path.bin" "$path" "${libs[@]}" ||
    { fail "$block does not compile"; continue; }
    run=("$path.bin") ;;
  *.cpp) "$cxx" -std=c++20 -fno-exceptions -Wall -Wextra -Wpedantic -Werror "${includes[@]}" -o "$path.bin" \
    "$path" "${libs[@]}" || { fail "$block does not compile"; continue; }
    run=("$path.bin") ;;
  *.python) run=(env PYTHONPATH="$build/python/package" PYTHONDONTWRITEBYTECODE=1 TESKROVA_LIBRARY="$build/libteskrova.so.1"
    TESKROVA_STANDIN_LIBRARY="$build/standin/libteskrova_standin.so.1" "$python" "$path") ;;
  esac

  export TESKROVA_STORE="$work/store-$block"
  out="$work/$block.out"
  (cd "$src" && "$loader" examples/profiles.json >"$work/$block.load1" 2>&1) || { fail "$block: first load failed"; continue; }
  "${run[@]}" uplink-trunk 4 >"$out" 2>"$work/$block.err" &
  pid=$!
  # Until the daemon has subscribed (at most 30 s; it exits if it fails).
  for _ in $(seq 300); do
    grep -qx ready "$out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -qx ready "$out"; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    fail "$block never got ready: $(cat "$work/$block.err")"
    continue
  fi
  (cd "$src" && "$loader" examples/profiles-edited.json >"$work/$block.load2" 2>&1) || fail "$block: second load failed"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "$block exited with status $rc: $(cat "$work/$block.err")"

  # The guide's sample output, in order, then what the edit must show.
  awk -v want="$expected" 'BEGIN { n = split(want, w, "\n"); i = 1 }
    i <= n && $0 == w[i] { i++ } END { exit i <= n ? 1 : 0 }' "$out" ||
    fail "$block: output lacks the guide's sample output (in order)"
  for line in "  command: switchport trunk allowed vlan 1-10,100-200" \
    "changed profile 11 user-access: Desk ports, one VLAN" \
    "removed profile 13 pvlan-hosts"; do
    grep -qxF -- "$line" "$out" || fail "$block: no line '$line'"
  done
  if [ "$failed" != 0 ]; then
    echo "---- $block output:" >&2
    cat "$out" >&2
  else
    echo "$block: ok"
  fi
done
# The README's first look: compiled and run against the loaded store.
awk '/^```c$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$src/README.md" >"$work/readme.c"
if [ ! -s "$work/readme.c" ]; then
  fail "README.md has no C example"
elif "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "${includes[@]}" -o "$work/readme" "$work/readme.c" "${libs[@]}"; then
  export TESKROVA_STORE="$work/store-readme"
  (cd "$src" && "$loader" examples/profiles.json >"$work/readme.load" 2>&1) || fail "README: load failed"
  got=$("$work/readme") || fail "README example exited with status $?"
  [ "$got" = "uplink-trunk: Trunk to the distribution layer" ] || fail "README example printed '$got'"
else
  fail "README.md's C example does not compile"
fi

[ "$failed" = 0 ]
