#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian symbols files of the two libraries (debian/*.symbols) against
# what a build's libraries export. dpkg-gensymbols -c4 fails the package
# build on any difference; this finds it in an ordinary build first.
#
#   scripts/debian-symbols.sh <build dir>            compare (exit 1 on a difference)
#   scripts/debian-symbols.sh --refresh <build dir>  rewrite the files
#
# A name of a version node <PREFIX>_X.Y is listed at X.Y.0, the release
# that adds it, but never above the package's own version (before the
# release bump the package that carries it is still the older one). An
# unversioned name (name@Base) keeps the version it is listed at, and a new
# one gets the package's. So the files are refreshed when names are added
# and once more after the version is raised for a release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
refresh=0
if [ "${1:-}" = --refresh ]; then
  refresh=1
  shift
fi
[ $# -eq 1 ] || {
  echo "usage: $0 [--refresh] <build dir>" >&2
  exit 2
}
build=$1
version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$root/debian/changelog")
[ -n "$version" ] || {
  echo "debian/changelog names no version" >&2
  exit 1
}

# lower <a> <b>: the lower of two Debian versions.
lower() {
  if dpkg --compare-versions "$1" le "$2"; then echo "$1"; else echo "$2"; fi
}

# symbols <library file> <soname> <package> <dev package> <symbols file>
# prints the symbols file the library calls for.
symbols() {
  local lib=$1 soname=$2 package=$3 dev=$4 file=$5 name since node
  local -A known=()
  if [ -f "$file" ]; then
    while read -r name since; do
      known[$name]=$since
    done < <(sed -n 's/^ \([^ ]*\) \([^ ]*\)$/\1 \2/p' "$file")
  fi
  echo "$soname $package #MINVER#"
  echo "* Build-Depends-Package: $dev"
  readelf --dyn-syms --wide "$lib" |
    awk 'NR > 3 && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") {
      n = $8
      if ($7 == "ABS" && n !~ /@/) n = n "@" n # the name of a version node
      print n
    }' |
    sed 's/@@/@/; /@/!s/$/@Base/' | LC_ALL=C sort -u |
    while read -r name; do
      node=${name#*@}
      if [[ $node =~ _([0-9]+)\.([0-9]+)$ ]]; then
        since=$(lower "${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.0" "$version")
      elif [ -n "${known[$name]:-}" ]; then
        since=${known[$name]}
      else
        since=$version
      fi
      echo " $name $since"
    done
}

status=0
while read -r lib soname package dev; do
  file="$root/debian/$package.symbols"
  [ -f "$build/$lib" ] || {
    echo "no $build/$lib: build the libraries first" >&2
    exit 1
  }
  made=$(symbols "$build/$lib" "$soname" "$package" "$dev" "$file")
  if [ "$refresh" = 1 ]; then
    echo "$made" >"$file"
    echo "wrote debian/$package.symbols ($(($(echo "$made" | wc -l) - 2)) names)"
  elif [ "$made" != "$(cat "$file" 2>/dev/null)" ]; then
    echo "debian/$package.symbols differs from $lib (< file, > library);" \
      "scripts/debian-symbols.sh --refresh <build dir> rewrites it:" >&2
    diff <(cat "$file" 2>/dev/null) <(echo "$made") >&2 || true
    status=1
  fi
done <<EOF2
libteskrova.so.1 libteskrova.so.1 libteskrova1 libteskrova-dev
standin/libteskrova_standin.so.1 libteskrova_standin.so.1 libteskrova-standin1 libteskrova-standin-dev
EOF2
[ "$status" = 0 ] && [ "$refresh" = 0 ] && echo "symbols files match the libraries of $build"
exit "$status"
