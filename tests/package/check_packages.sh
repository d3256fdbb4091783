#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages of one build (dpkg-buildpackage's .deb files, in one
# folder): checks each one's metadata (dpkg-deb -f), file list (dpkg-deb -c)
# and control files, that the symbols files name exactly what the libraries
# export, that every ELF file is stripped with its debug information in the
# -dbgsym package, and, given a build of the tree, the Python binding on an
# image of its own packages. scripts/package-check.sh runs it on the
# packages it builds in a clean chroot (with lintian and the autopkgtests).
#
# Usage: check_packages.sh <.deb dir> <scratch dir> [<build dir>]
set -euo pipefail
debs=$1 work=$2 build=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
full=$(dpkg-deb -f "$(ls "$debs"/libteskrova1_*.deb | head -n 1)" Version)
version=${full%%+*} # a binNMU's +bN aside
libdir=lib/$multiarch
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd) debs=$(cd "$debs" && pwd)

# ---- each package: metadata and files ---------------------------------------
# expect <package> <Section> <Depends entries, "|"-separated> then the files,
# one per line, on standard input.
expect() {
  local pkg=$1 section=$2 depends=$3
  local deb="$debs/${pkg}_${full}_${arch}.deb"
  if [ ! -f "$deb" ]; then
    fail "$pkg: no ${deb##*/}"
    cat >/dev/null
    return
  fi
  local field want got
  for field in Package:"$pkg" Version:"$full" Architecture:"$arch" Section:"$section" Priority:optional; do
    want=${field#*:}
    got=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ "$got" = "$want" ] || fail "$pkg: ${field%%:*} is '$got', expected '$want'"
  done
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$pkg: no Maintainer"
  # A summary line and an extended description of lines within 80 columns.
  local desc
  desc=$(dpkg-deb -f "$deb" Description)
  [ "$(echo "$desc" | wc -l)" -ge 2 ] || fail "$pkg: no extended description"
  echo "$desc" | awk 'length > 80 { exit 1 }' || fail "$pkg: description line longer than 80 columns"
  # Depends: every expected entry, as one of the comma-separated entries.
  local deps entry
  deps=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//')
  IFS='|' read -r -a entries <<<"$depends"
  for entry in "${entries[@]}"; do
    [ -z "$entry" ] && continue
    echo "$deps" | grep -Eqx -- "$entry" || fail "$pkg: Depends '$(dpkg-deb -f "$deb" Depends)' lacks '$entry'"
  done
  # Files: exactly these (directories aside); symbolic links as "a -> b";
  # every package has its copyright and changelog (a native package's).
  local files want_files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' | sort)
  want_files=$({
    cat
    echo "usr/share/doc/$pkg/copyright"
    echo "usr/share/doc/$pkg/changelog.gz"
  } | sed '/^$/d' | sort)
  if [ "$files" != "$want_files" ]; then
    fail "$pkg: files differ (< in the package, > expected)"
    diff <(echo "$files") <(echo "$want_files") >&2 || true
  fi
}

L=usr/$libdir
I=usr/include
D=usr/share/doc/libteskrova-doc
glibc='libc6 \(>= [^)]+\)'
expect libteskrova1 libs "$glibc" <<EOF
$L/libteskrova.so.$version
$L/libteskrova.so.1 -> libteskrova.so.$version
EOF
expect libteskrova-dev libdevel "libteskrova1 \(= $full\)" <<EOF
$I/teskrova.h
$I/teskrova.hpp
$I/teskrova_platform.h
$I/teskrova_records.h
$L/libteskrova.so -> libteskrova.so.1
$L/pkgconfig/teskrova.pc
$L/cmake/teskrova/teskrovaConfig.cmake
$L/cmake/teskrova/teskrovaConfigVersion.cmake
$L/cmake/teskrova/teskrovaTargets.cmake
$L/cmake/teskrova/teskrovaTargets-none.cmake
EOF
expect libteskrova-standin1 libs "$glibc|libstdc\+\+6 \(>= [^)]+\)|liblmdb0 \(>= [^)]+\)" <<EOF
$L/libteskrova_standin.so.$version
$L/libteskrova_standin.so.1 -> libteskrova_standin.so.$version
EOF
expect libteskrova-standin-dev libdevel "libteskrova-standin1 \(= $full\)|libteskrova-dev \(= $full\)" <<EOF
$I/teskrova_standin/standin.h
$I/teskrova_standin/standin_seed.h
$L/libteskrova_standin.so -> libteskrova_standin.so.1
$L/pkgconfig/teskrova_standin.pc
$L/cmake/teskrova_standin/teskrova_standinConfig.cmake
$L/cmake/teskrova_standin/teskrova_standinConfigVersion.cmake
$L/cmake/teskrova_standin/teskrova_standinTargets.cmake
$L/cmake/teskrova_standin/teskrova_standinTargets-none.cmake
EOF
# The tools (their Depends from the libraries' symbols files).
expect teskrova-tools utils \
  "libteskrova1 \(>= [^)]+\)|libteskrova-standin1 \(>= [^)]+\)|libpcap0.8 \(>= [^)]+\)" <<EOF
usr/bin/teskrova
usr/bin/teskrova-load
usr/share/man/man1/teskrova.1.gz
usr/share/man/man1/teskrova-load.1.gz
usr/share/teskrova/wireshark/teskrova.lua
usr/share/teskrova/teskrova-config.schema.json
usr/share/bash-completion/completions/teskrova
usr/share/bash-completion/completions/teskrova-load
usr/share/doc/teskrova-tools/cli.md.gz
usr/share/doc/teskrova-tools/config-format.md.gz
EOF
[ "$(dpkg-deb -f "$debs/teskrova-tools_${full}_${arch}.deb" Recommends)" = teskrova-platform-check ] ||
  fail "teskrova-tools does not recommend teskrova-platform-check"
# The platform check loads the platform it is told and the library over it:
# it needs neither to start. Its package depends on the library it loads
# (which no tool sees in its ELF header) and on no platform, so a device
# image takes it without the stand-in and LMDB.
expect teskrova-platform-check utils "libteskrova1 \(= $full\)|$glibc" <<EOF
usr/bin/teskrova-platform-check
usr/share/man/man1/teskrova-platform-check.1.gz
usr/share/doc/teskrova-platform-check/platform-check.md.gz
EOF
pc_deb="$debs/teskrova-platform-check_${full}_${arch}.deb"
if [ -f "$pc_deb" ]; then
  pc_deps=$(dpkg-deb -f "$pc_deb" Pre-Depends Depends Recommends)
  case $pc_deps in
  *standin* | *lmdb*) fail "teskrova-platform-check's relations name a platform: $pc_deps" ;;
  esac
  mkdir -p "$work/platform-check"
  dpkg-deb -x "$pc_deb" "$work/platform-check"
  needed=$(readelf -d "$work/platform-check/usr/bin/teskrova-platform-check" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  # shellcheck disable=SC2086 # the names as one line
  case " $(echo $needed) " in
  *libteskrova* | *liblmdb*) fail "teskrova-platform-check needs $(echo $needed)" ;;
  esac
fi
# The Python binding: pure Python, for every architecture; the stand-in's
# module and the pytest plugin in their own package. dh_python3's scripts
# byte-compile at install time and remove the .pyc files on removal.
py_standin="standin.py pytest_plugin.py"
P=usr/lib/python3/dist-packages
{
  for f in "$here"/../../python/teskrova/*.py "$here"/../../python/teskrova/py.typed; do
    case " $py_standin " in *" ${f##*/} "*) continue ;; esac
    echo "$P/teskrova/${f##*/}"
  done
  echo "$P/teskrova/_cdef.py" # generated from the headers by the build
  echo "$P/teskrova-$version.dist-info/METADATA"
} | arch=all expect python3-teskrova python "libteskrova1 \(>= $version\)|python3-cffi|python3:any"
{
  for f in $py_standin; do echo "$P/teskrova/$f"; done
  for f in METADATA entry_points.txt; do echo "$P/teskrova_standin-$version.dist-info/$f"; done
} | arch=all expect python3-teskrova-standin python \
  "python3-teskrova \(= $full\)|libteskrova-standin1 \(>= $version\)|python3:any"
deps=$(dpkg-deb -f "$debs/python3-teskrova_${full}_all.deb" Depends)
case $deps in *standin*) fail "python3-teskrova depends on the stand-in: $deps" ;; esac
[ "$(dpkg-deb -f "$debs/python3-teskrova_${full}_all.deb" Recommends)" = libpcap0.8 ] ||
  fail "python3-teskrova does not recommend libpcap0.8 (teskrova.capture)"
for pkg in python3-teskrova python3-teskrova-standin; do
  for script in postinst prerm; do
    dpkg-deb --ctrl-tarfile "$debs/${pkg}_${full}_all.deb" | tar -xO "./$script" 2>/dev/null | grep py3 >/dev/null ||
      fail "$pkg: no $script of dh_python3"
  done
done

# The manual, the guides and the examples; the manual's jQuery is
# libjs-jquery's.
{
  (cd "$here/../.." && for f in README.md docs/getting-started.md docs/install.md docs/cpp.md docs/python.md \
    docs/host-store.md docs/capture-format.md docs/platform-check.md docs/cli.md docs/config-format.md \
    docs/abi.md; do
    if [ "$(stat -c %s "$f")" -gt 4096 ]; then echo "$D/${f##*/}.gz"; else echo "$D/${f##*/}"; fi
  done)
  (cd "$here/../../examples" && ls ./*.c ./*.cpp ./*.h ./*.json | sed "s|^\./|$D/examples/|")
  dpkg-deb -c "$debs/libteskrova-doc_${full}_all.deb" | awk '$1 !~ /^[dl]/ { print $6 }' | sed 's|^\./||' |
    grep "^$D/html/"
  echo "$D/html/jquery.js -> ../../../javascript/jquery/jquery.js"
  echo usr/share/doc-base/libteskrova-doc.libteskrova
} | arch=all expect libteskrova-doc doc "libjs-jquery"
dpkg-deb -c "$debs/libteskrova-doc_${full}_all.deb" | grep "$D/html/index.html" >/dev/null ||
  fail "libteskrova-doc: no html/index.html"

# The library packages: Multi-Arch: same, dpkg's ldconfig trigger and no
# maintainer scripts; a symbols file that names exactly the library's
# defined dynamic symbols, the version nodes' own names among them.
for pair in libteskrova1:libteskrova libteskrova-standin1:libteskrova_standin; do
  pkg=${pair%%:*} lib=${pair#*:}
  deb="$debs/${pkg}_${full}_${arch}.deb"
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$pkg: Multi-Arch is '$(dpkg-deb -f "$deb" Multi-Arch)'"
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
  case $control in
  *postinst* | *postrm* | *preinst* | *prerm*) fail "$pkg: maintainer scripts among '$control'" ;;
  esac
  triggers=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers 2>/dev/null | grep -v '^#' || true)
  [ "$triggers" = "activate-noawait ldconfig" ] || fail "$pkg: triggers is '$triggers'"
  symbols=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./symbols 2>/dev/null || true)
  [ "$(echo "$symbols" | head -n 1)" = "$lib.so.1 $pkg #MINVER#" ] ||
    fail "$pkg: symbols file begins '$(echo "$symbols" | head -n 1)'"
  listed=$(echo "$symbols" | sed -n 's/^ \([^ ]*\) [^ ]*$/\1/p' | LC_ALL=C sort)
  dpkg-deb -x "$deb" "$work/lib"
  defined=$(readelf --dyn-syms --wide "$work/lib/$L/$lib.so.$version" |
    awk 'NR > 3 && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") {
      n = $8; sub(/@@/, "@", n)
      if ($7 == "ABS" && n !~ /@/) n = n "@" n
      if (n !~ /@/) n = n "@Base"
      print n
    }' | LC_ALL=C sort -u)
  if [ "$listed" != "$defined" ]; then
    fail "$pkg: symbols file and library differ (< symbols file, > library)"
    diff <(echo "$listed") <(echo "$defined") >&2 || true
  fi
done
dpkg-deb --ctrl-tarfile "$debs/libteskrova1_${full}_${arch}.deb" | tar -xO ./symbols |
  grep '^ TESKROVA_1.0@TESKROVA_1.0 1.0.0$' >/dev/null || fail "libteskrova1: the symbols file lacks the node TESKROVA_1.0"

# Stripped ELF files, each with its debug information in <package>-dbgsym
# under its build id.
for deb in "$debs"/*.deb; do
  pkg=$(dpkg-deb -f "$deb" Package)
  case $pkg in *-dbgsym) continue ;; esac
  tree="$work/elf/$pkg"
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  while IFS= read -r -d '' f; do
    file -b "$f" | grep -q '^ELF' || continue
    file -b "$f" | grep -q ', stripped' || fail "$pkg: ${f#"$tree"/} is not stripped"
    id=$(readelf -n "$f" | sed -n 's/.*Build ID: *//p')
    dbg="$debs/${pkg}-dbgsym_${full}_${arch}.deb"
    if [ -z "$id" ] || [ ! -f "$dbg" ] ||
      ! dpkg-deb -c "$dbg" | grep "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" >/dev/null; then
      fail "$pkg: no debug information of ${f#"$tree"/} (build id '$id') in ${dbg##*/}"
    fi
  done < <(find "$tree" -type f -print0)
done

# ---- unpacked: the packaged platform check runs against a platform named
# by its path, the library beside it.
root="$work/root"
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
for lib in libteskrova libteskrova_standin; do
  soname=$(readelf -d "$root/$L/$lib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$lib.so.1" ] || fail "$lib: SONAME '$soname'"
done
TESKROVA_STORE= "$root/usr/bin/teskrova-platform-check" --platform "$root/$L/libteskrova_standin.so.1" \
  --library "$root/$L/libteskrova.so.1" --only tlv-add-room,store-read-miss >"$work/platform-check.log" 2>&1 ||
  fail "the packaged teskrova-platform-check on the unpacked stand-in: $(cat "$work/platform-check.log")"

# The Python binding on an image of its own packages and a platform library.
if [ -n "$build" ] && [ -f "$build/libteskrova.so.1" ]; then
  bash "$here/../../python/tests_installed/check_debs.sh" "$debs" "$work/python-image" "$libdir" "$build" \
    "$here/../../python" || fail "python3-teskrova on an image without the stand-in"
fi

[ "$failed" = 0 ] || exit 1
echo "packages ok: $(cd "$debs" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')"
