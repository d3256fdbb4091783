#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages of a build: makes them with CPack, checks each one's
# metadata (dpkg-deb -f), file list (dpkg-deb -c) and control files, runs
# lintian on every .deb and .ddeb (any E: or W: fails), unpacks them into a
# scratch root (dpkg-deb -x) and builds and runs a consumer against that
# tree, through pkg-config and through the CMake packages.
#
# Usage: check_packages.sh <build dir> <scratch dir> <version> <libdir> <includedir> <C compiler>
#   <libdir>, <includedir>: the build's CMAKE_INSTALL_LIBDIR/INCLUDEDIR,
#   relative to the packages' prefix /usr.
set -euo pipefail
build=$1 work=$2 version=$3 libdir=$4 includedir=$5 cc=$6
here=$(cd "$(dirname "$0")" && pwd)
arch=$(dpkg --print-architecture)
full="$version-1"
# The export file of the build's own configuration: a build folder configured
# earlier with another build type still holds that type's file.
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
config=${config:-noconfig}
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi

# ---- each package: metadata and files ---------------------------------------
# expect <package> <Section> <Depends entries, "|"-separated> then the files,
# one per line, on standard input.
expect() {
  local pkg=$1 section=$2 depends=$3
  local deb="$work/debs/${pkg}_${full}_${arch}.deb"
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
  # every package has its copyright and changelog.
  local files want_files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' | sort)
  want_files=$({
    cat
    echo "usr/share/doc/$pkg/copyright"
    echo "usr/share/doc/$pkg/changelog.Debian.gz"
  } | sed '/^$/d' | sort)
  if [ "$files" != "$want_files" ]; then
    fail "$pkg: files differ (< in the package, > expected)"
    diff <(echo "$files") <(echo "$want_files") >&2 || true
  fi
}

L=usr/$libdir
I=usr/$includedir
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
$L/cmake/teskrova/teskrovaTargets-$config.cmake
$(if [ -d "$build/docs/html" ]; then cd "$build/docs" && find html -type f | sed 's|^|usr/share/doc/libteskrova-dev/|'; fi)
EOF
expect libteskrova-standin1 libs "$glibc|libstdc\+\+6 \(>= [^)]+\)" <<EOF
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
$L/cmake/teskrova_standin/teskrova_standinTargets-$config.cmake
EOF
if [ -x "$build/tools/teskrova-load" ]; then
  {
    echo usr/bin/teskrova
    echo usr/bin/teskrova-load
    echo usr/share/teskrova/wireshark/teskrova.lua
    echo usr/share/bash-completion/completions/teskrova
    echo usr/share/bash-completion/completions/teskrova-load
    echo usr/share/doc/teskrova-tools/cli.md
    echo usr/share/doc/teskrova-tools/config-format.md
    echo usr/share/doc/teskrova-tools/capture-format.md
    echo usr/share/teskrova/teskrova-config.schema.json
    if [ -f "$build/tools/teskrova.1.gz" ]; then
      echo usr/share/man/man1/teskrova.1.gz
      echo usr/share/man/man1/teskrova-load.1.gz
    fi
    if [ -x "$build/tools/platform-check/teskrova-platform-check" ]; then
      echo usr/bin/teskrova-platform-check
      echo usr/share/doc/teskrova-tools/platform-check.md
      [ -f "$build/tools/teskrova-platform-check.1.gz" ] &&
        echo usr/share/man/man1/teskrova-platform-check.1.gz
    fi
  } | expect teskrova-tools utils "libteskrova1 \(= $full\)|libteskrova-standin1 \(= $full\)"
  # The platform check loads the platform it is told and the library over
  # it: it needs neither to start.
  deb="$work/debs/teskrova-tools_${full}_${arch}.deb"
  # (grep reads all of dpkg-deb's output: see the ldd below)
  if [ -f "$deb" ] && dpkg-deb -c "$deb" | grep 'usr/bin/teskrova-platform-check$' >/dev/null; then
    mkdir -p "$work/tools"
    dpkg-deb -x "$deb" "$work/tools"
    needed=$(readelf -d "$work/tools/usr/bin/teskrova-platform-check" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    case " $(echo $needed) " in
    *libteskrova* | *liblmdb*) fail "teskrova-platform-check needs $(echo $needed)" ;;
    esac
  fi
fi
# The Python binding: pure Python, for every architecture; the stand-in's
# module and the pytest plugin in their own package.
py_standin="standin.py pytest_plugin.py"
if [ -d "$build/python/dist" ]; then
  # Where the build puts the package under the prefix: Debian's
  # lib/python3/dist-packages for a build configured for /usr.
  P=usr/$(sed -n 's/^TESK_PYTHON_PACKAGE_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
  if [ "$P" != usr/lib/python3/dist-packages ]; then
    echo "python3-teskrova is checked at $P, where this build's prefix puts it; Debian's python3 looks in" \
      "usr/lib/python3/dist-packages (configure with -DCMAKE_INSTALL_PREFIX=/usr)"
  fi
  {
    for f in "$build"/python/package/teskrova/*.py "$build"/python/package/teskrova/py.typed; do
      case " $py_standin " in *" ${f##*/} "*) continue ;; esac
      echo "$P/teskrova/${f##*/}"
    done
    for f in METADATA; do echo "$P/teskrova-$version.dist-info/$f"; done
    echo usr/share/doc/python3-teskrova/python.md
  } | arch=all expect python3-teskrova python "libteskrova1 \(= $full\)|python3|python3-cffi"
  {
    for f in $py_standin; do echo "$P/teskrova/$f"; done
    for f in METADATA entry_points.txt; do echo "$P/teskrova_standin-$version.dist-info/$f"; done
  } | arch=all expect python3-teskrova-standin python \
    "python3-teskrova \(= $full\)|libteskrova-standin1 \(= $full\)|python3"
  deps=$(dpkg-deb -f "$work/debs/python3-teskrova_${full}_all.deb" Depends)
  case $deps in *standin*) fail "python3-teskrova depends on the stand-in: $deps" ;; esac
  [ "$(dpkg-deb -f "$work/debs/python3-teskrova_${full}_all.deb" Recommends)" = libpcap0.8 ] ||
    fail "python3-teskrova does not recommend libpcap0.8 (teskrova.capture)"
fi

# The shared libraries: their SONAME, and a shlibs file that lets packages
# built against them depend on them.
for pair in libteskrova1:libteskrova libteskrova-standin1:libteskrova_standin; do
  pkg=${pair%%:*} lib=${pair#*:}
  deb="$work/debs/${pkg}_${full}_${arch}.deb"
  [ -f "$deb" ] || continue
  shlibs=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs 2>/dev/null || true)
  [ "$shlibs" = "$lib 1 $pkg (>= $full)" ] || fail "$pkg: shlibs is '$shlibs'"
done

# The library packages: Multi-Arch: same, dpkg's ldconfig trigger and no
# maintainer scripts.
for pkg in libteskrova1 libteskrova-standin1; do
  deb="$work/debs/${pkg}_${full}_${arch}.deb"
  [ -f "$deb" ] || continue
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$pkg: Multi-Arch is '$(dpkg-deb -f "$deb" Multi-Arch)'"
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
  case $control in
  *postinst* | *postrm* | *preinst* | *prerm*) fail "$pkg: maintainer scripts among '$control'" ;;
  esac
  triggers=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers 2>/dev/null || true)
  [ "$triggers" = "activate-noawait ldconfig" ] || fail "$pkg: triggers is '$triggers'"
done

# The symbols file of libteskrova1 names exactly the library's defined
# dynamic symbols, each with its version node, each node added in release
# <node's major.minor>.0.
deb="$work/debs/libteskrova1_${full}_${arch}.deb"
if [ -f "$deb" ]; then
  symbols=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./symbols 2>/dev/null || true)
  [ "$(echo "$symbols" | head -n 2)" = "libteskrova.so.1 libteskrova1 #MINVER#
* Build-Depends-Package: libteskrova-dev" ] || fail "libteskrova1: symbols header is '$(echo "$symbols" | head -n 2)'"
  listed=$(echo "$symbols" | sed -n 's/^ \([^ ]*\) \([^ ]*\)$/\1 \2/p' | sort)
  dpkg-deb -x "$deb" "$work/lib"
  defined=$(readelf --dyn-syms --wide "$work/lib/$L/libteskrova.so.$version" |
    awk '$7 != "UND" && $8 ~ /@@?TESKROVA_/ { sub(/@@/, "@", $8); print $8 }' |
    sed 's/^\(.*@TESKROVA_\([0-9]*\)\.\([0-9]*\)\)$/\1 \2.\3.0/' | sort -u)
  if [ "$listed" != "$defined" ]; then
    fail "libteskrova1: symbols file and library differ (< symbols file, > library)"
    diff <(echo "$listed") <(echo "$defined") >&2 || true
  fi
fi

# Stripped ELF files, each with its debug information in <package>-dbgsym
# under its build id.
for deb in "$work"/debs/*.deb; do
  pkg=$(dpkg-deb -f "$deb" Package)
  tree="$work/elf/$pkg"
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  while IFS= read -r -d '' f; do
    file -b "$f" | grep -q '^ELF' || continue
    file -b "$f" | grep -q ', stripped' || fail "$pkg: ${f#"$tree"/} is not stripped"
    id=$(readelf -n "$f" | sed -n 's/.*Build ID: *//p')
    ddeb="$work/debs/${pkg}-dbgsym_${full}_${arch}.ddeb"
    if [ -z "$id" ] || [ ! -f "$ddeb" ] ||
      ! dpkg-deb -c "$ddeb" | grep "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug$" >/dev/null; then
      fail "$pkg: no debug information of ${f#"$tree"/} (build id '$id') in ${ddeb##*/}"
    fi
  done < <(find "$tree" -type f -print0)
done

# lintian: no error and no warning on any package (informational tags are
# printed, not judged). Only for a build configured for /usr: another
# prefix's library folder (lib) is not Debian's, as lintian would say.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
if [ "$libdir" != "lib/$multiarch" ]; then
  echo "lintian not run: the build's library folder is '$libdir', not Debian's lib/$multiarch" \
    "(configure with -DCMAKE_INSTALL_PREFIX=/usr)"
elif ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/deps.sh installs it)"
else
  # Exit status 0: no E: or W: tag, and lintian itself ran.
  if ! lintian --pedantic -I --fail-on error,warning --tag-display-limit 0 \
    "$work"/debs/*.deb "$work"/debs/*.ddeb >"$work/lintian.log" 2>&1; then
    fail "lintian: $(grep -cE '^[EW]: ' "$work/lintian.log") errors and warnings"
  fi
  grep -v 'running with root privileges' "$work/lintian.log" >&2 || true
fi

[ "$failed" = 0 ] || exit 1

# ---- unpacked: a consumer builds and runs against the tree ------------------
root="$work/root"
for deb in "$work"/debs/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
for lib in libteskrova libteskrova_standin; do
  soname=$(readelf -d "$root/$L/$lib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$lib.so.1" ] || fail "$lib: SONAME '$soname'"
done

# The packaged platform check runs against a platform named by its path,
# the library beside it.
check="$root/usr/bin/teskrova-platform-check"
if [ -x "$check" ]; then
  TESKROVA_STORE= "$check" --platform "$root/$L/libteskrova_standin.so.1" --library "$root/$L/libteskrova.so.1" \
    --only tlv-add-room,store-read-miss >"$work/platform-check.log" 2>&1 ||
    fail "the packaged teskrova-platform-check on the unpacked stand-in: $(cat "$work/platform-check.log")"
fi

# The Python binding on an image of its own packages and a platform library.
if [ -d "$build/python/dist" ]; then
  bash "$here/../../python/tests_installed/check_debs.sh" "$work/debs" "$work/python-image" "$libdir" "$build" ||
    fail "python3-teskrova on an image without the stand-in"
fi

# pkg-config finds only the unpacked tree's files; they locate their prefix
# from where they lie.
export PKG_CONFIG_LIBDIR="$root/$L/pkgconfig"
export PKG_CONFIG_PATH=
got=$(pkg-config --modversion teskrova_standin)
[ "$got" = "$version" ] || fail "teskrova_standin.pc: version '$got'"
flags=""
for word in $(pkg-config --cflags --libs teskrova_standin); do
  case $word in
  -I/* | -L/*) word="${word:0:2}$(realpath -m "${word:2}")" ;;
  esac
  flags+="$word "
done
for want in "-I$root/$I/teskrova_standin" "-I$root/$I" "-L$root/$L" -lteskrova_standin -lteskrova; do
  case " $flags " in
  *" $want "*) ;;
  *) fail "pkg-config teskrova_standin: '$flags' lacks '$want'" ;;
  esac
done
# Linked with --as-needed, as many toolchains do by default.
for prog in main daemon; do
  # shellcheck disable=SC2086 # the flags are words
  "$cc" -std=c11 -Wall -Wextra -Wl,--as-needed -o "$work/${prog}_pc" "$here/consumer/$prog.c" $flags
  echo "pkg-config $prog: $(LD_LIBRARY_PATH="$root/$L" "$work/${prog}_pc")"
  # grep reads all of ldd's output (no -q): a grep that quit at the first
  # match could kill ldd with SIGPIPE, which pipefail reports as a failure.
  LD_LIBRARY_PATH="$root/$L" ldd "$work/${prog}_pc" | grep "$root/$L/libteskrova.so.1" >/dev/null ||
    fail "${prog}_pc does not load the unpacked libteskrova.so.1"
done

# The CMake packages: find_package(teskrova_standin 1.0) and its target alone.
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$root/usr" \
  >"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log" >&2
  exit 1
}
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log" >&2
  exit 1
}
for prog in consumer daemon; do
  echo "CMake $prog: $("$work/consumer/$prog")"
done

[ "$failed" = 0 ] || exit 1
echo "packages ok: $(cd "$work/debs" && ls ./*.deb | tr '\n' ' ')"
