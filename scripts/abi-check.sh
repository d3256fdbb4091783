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
#                                   of the SONAME (docs/abi.md, docs/releasing.md)
#
# The check passes when the ABI is unchanged or only gained functions or
# variables; it fails on anything abidiff calls incompatible (a removed
# symbol) and on any change to an existing function, variable or type it
# reaches (a changed signature, size, layout or symbol version). It also
# fails when the project's version (major.minor) is newer than the newest
# version node the baseline holds: a release whose baseline was not
# refreshed would leave its own additions unguarded.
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
# The project's version against the newest version node of the baseline.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
newest=$(grep -o "version='TESKROVA_[0-9]*\.[0-9]*'" "$baseline" | sed "s/version='TESKROVA_//; s/'//" | sort -V | tail -n 1)
if [ -z "$version" ] || [ -z "$newest" ]; then
  echo "abi: cannot tell the project's version ('$version') or the baseline's newest node ('$newest')" >&2
  exit 1
fi
if [ "$(printf '%s\n%s\n' "${version%.*}" "$newest" | sort -V | tail -n 1)" != "$newest" ]; then
  echo "abi: the project is version $version, the baseline ${baseline#"$root"/} holds nodes up to" \
    "TESKROVA_$newest: refresh it from the state to be released (scripts/abi-check.sh --refresh," \
    "docs/releasing.md)" >&2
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
