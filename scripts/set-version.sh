#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets the project's version X.Y.Z everywhere it is written: project() in
# CMakeLists.txt, the TESK_VERSION_* macros of include/teskrova.h, the
# Python project (python/pyproject.toml), and debian/changelog, which is
# made again from CHANGELOG.md (that needs the entry "## [X.Y.Z] -
# YYYY-MM-DD" first). Configure fails while any of them differ.
#   scripts/set-version.sh X.Y.Z
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
v=${1:-}
[[ $v =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || {
  echo "usage: $0 X.Y.Z" >&2
  exit 2
}
major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]} patch=${BASH_REMATCH[3]}
sed -i -E "s/^project\(teskrova VERSION [0-9.]+ /project(teskrova VERSION $v /" "$root/CMakeLists.txt"
sed -i -E -e "s/^#define TESK_VERSION_MAJOR [0-9]+$/#define TESK_VERSION_MAJOR $major/" \
  -e "s/^#define TESK_VERSION_MINOR [0-9]+$/#define TESK_VERSION_MINOR $minor/" \
  -e "s/^#define TESK_VERSION_PATCH [0-9]+$/#define TESK_VERSION_PATCH $patch/" "$root/include/teskrova.h"
sed -i -E "s/^version = \"[0-9.]+\"$/version = \"$v\"/" "$root/python/pyproject.toml"
cmake -DSOURCE="$root" -P "$root/cmake/debian/changelog.cmake"
grep -q "^project(teskrova VERSION $v " "$root/CMakeLists.txt" &&
  grep -q "^#define TESK_VERSION_MINOR $minor$" "$root/include/teskrova.h" &&
  grep -q "^version = \"$v\"$" "$root/python/pyproject.toml" || {
  echo "set-version: a version was not where it was looked for" >&2
  exit 1
}
echo "version $v set; after a build, scripts/debian-symbols.sh --refresh <build dir> for the symbols files"
