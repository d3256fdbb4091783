#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# ABI check of libteskrova against the committed baseline of its SONAME
# (abi/libteskrova1.abi for libteskrova.so.1), written by abidw from a build
# with debug info, so that types and layouts are compared, not only symbol
# names.
#
#   scripts/abi-check.sh            build the library with g++ and debug info
#                                   (build/abi), compare it with the baseline
#   scripts/abi-check.sh --refresh  the same build, then write its ABI as the
#                                   baseline: at a release, so that its
#                                   additions are held too, or after a change
#                                   of the SONAME (see the README)
#
# The check passes when the ABI is unchanged or only gained functions or
# variables; it fails on anything abidiff calls incompatible (a removed
# symbol) and on any change to an existing function, variable or type it
# reaches (a changed signature, size, layout or symbol version).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/abi"
refresh=0
[ "${1:-}" = "--refresh" ] && refresh=1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_COMPILER=g++ -DTESK_BUILD_TESTS=OFF -DTESK_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target teskrova >"$build/abi-build.log" 2>&1 || { cat "$build/abi-build.log" >&2; exit 1; }

# Only what the public header declares, without source locations; the
# translation units' paths are made relative to the source tree so that the
# dump does not depend on where it was made.
dump() {
  abidw --headers-dir "$root/include" --drop-private-types --exported-interfaces-only --no-show-locs \
    --no-corpus-path --no-comp-dir-path --out-file "$1" "$build/libteskrova.so"
  sed -i "s|path='$root/|path='|" "$1"
}
soname=$(readelf -d "$build/libteskrova.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
name=${soname/.so./} # libteskrova.so.1 -> libteskrova1
baseline="$root/abi/$name.abi"
current="$build/$name.abi"
dump "$current"

if [ "$refresh" = 1 ]; then
  mkdir -p "$root/abi"
  cp "$current" "$baseline"
  echo "abi: baseline refreshed: ${baseline#"$root"/}"
  exit 0
fi

if [ ! -f "$baseline" ]; then
  echo "abi: no baseline ${baseline#"$root"/} for $soname (a new SONAME: make it with --refresh)" >&2
  exit 1
fi
set +e
report=$(abidiff --no-show-locs "$baseline" "$current")
rc=$?
set -e
# abidiff's exit status is a bit field: 1 error, 2 usage error, 4 the ABIs
# differ, 8 an incompatible change (4 is then set too).
if [ $((rc & 3)) -ne 0 ]; then
  echo "abi: abidiff failed (status $rc)" >&2
  echo "$report" >&2
  exit 1
fi
if [ $((rc & 8)) -ne 0 ]; then
  echo "abi: incompatible change against the baseline" >&2
  echo "$report" >&2
  exit 1
fi
if [ $((rc & 4)) -ne 0 ]; then
  # A difference is acceptable only when every summary counts additions
  # alone: nothing removed, nothing changed, and no other kind of report
  # (SONAME, architecture, needed libraries).
  bad=$(echo "$report" | grep -E '[1-9][0-9]* (Removed|Changed)|changed from|SONAME|architecture' || true)
  if [ -n "$bad" ]; then
    echo "abi: change to the existing ABI against the baseline" >&2
    echo "$report" >&2
    exit 1
  fi
  echo "abi: compatible additions against the baseline:"
  echo "$report" | grep -E 'summary|Added|^  \[A\]' || true
  exit 0
fi
echo "abi: unchanged against the baseline"
