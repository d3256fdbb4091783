#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages on a clean system: a minimal Debian 12 (bookworm)
# chroot made with debootstrap from the mirror apt uses here, in which
#   1. the source package is built (dpkg-buildpackage, as a plain user) from
#      the dependencies debian/control declares and nothing else;
#   2. lintian checks the source and binary packages (any E: or W: fails),
#      and tests/package/check_packages.sh their contents;
#   3. the packages are installed, used (teskrova-load, teskrova, the Python
#      binding) and purged, and no file they brought is left behind;
#   4. the autopkgtests (debian/tests) run on it (autopkgtest's null runner).
# Everything lives in one temporary folder, removed with its mounts on any
# exit. Without debootstrap's mirror (no network) the check is skipped with
# a message. Run as root.
#   [PACKAGE_CHECK_JOBS=N] scripts/package-check.sh [<build dir>]
#     N: parallel jobs of the package build (default: the CPUs there are).
#     <build dir>: a build of the tree, for check_packages.sh's Python image
#     check (optional).
set -euo pipefail
# The whole check is one function, read before it runs: an edit of this
# file while it runs does not change what runs.
main() {
  root=$(cd "$(dirname "$0")/.." && pwd)
  build=${1:-}
  suite=bookworm
  started=$(date +%s)
  step() { echo "== package check: $* ($(($(date +%s) - started)) s)"; }

  # The Debian mirror apt uses: the first URI that serves the suite.
  mirror=$(
    {
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v s="$suite" '$1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ } # [options]
            if ($(i + 1) == s) print $i
          }' "$f"
      done
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v s="$suite" 'BEGIN { RS = ""; FS = "\n" }
          { uri = ""; ok = 0
            for (i = 1; i <= NF; i++) {
              if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
              if ($i ~ /^Suites:/) { n = split($i, w, " "); for (j = 2; j <= n; j++) if (w[j] == s) ok = 1 }
            }
            if (ok && uri != "") print uri }' "$f"
      done
    } | sed -n 1p
  )
  if [ -z "$mirror" ]; then
    echo "package check skipped: no apt source for $suite in /etc/apt/sources.list*"
    exit 0
  fi
  for tool in debootstrap lintian dpkg-deb; do
    command -v "$tool" >/dev/null || {
      echo "package check: $tool is missing (scripts/deps.sh installs it)" >&2
      exit 1
    }
  done
  [ "$(id -u)" -eq 0 ] || {
    echo "package check: run as root (debootstrap, chroot)" >&2
    exit 1
  }

  work=$(mktemp -d /var/tmp/teskrova-package.XXXXXX)
  target=$work/chroot
  cleanup() {
    local m
    # Innermost first; lazily, so that a busy mount cannot keep the folder.
    for m in $(findmnt -rno TARGET | grep "^$target/" | sort -r); do
      umount -l "$m" 2>/dev/null || true
    done
    if findmnt -rno TARGET | grep "^$target/" >/dev/null; then
      echo "package check: mounts left under $target; not removing it" >&2
    else
      rm -rf --one-file-system "$work"
    fi
  }
  trap cleanup EXIT
  trap 'echo "package check: failed at line $LINENO of $0" >&2' ERR
  trap 'exit 130' INT TERM

  if ! /usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/Release" "$work/Release" >/dev/null 2>&1; then
    echo "package check skipped: debootstrap cannot reach $mirror"
    exit 0
  fi

  step "debootstrap $suite from $mirror"
  debootstrap --variant=buildd --include=ca-certificates "$suite" "$target" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 30 "$work/debootstrap.log" >&2
    exit 1
  }
  mount -t proc proc "$target/proc"
  cp /etc/resolv.conf "$target/etc/resolv.conf"
  in_chroot() {
    chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"
  }

  # copy_tree <folder>: the source tree as git sees it (tracked and new
  # files, not deleted ones, no build output) into <folder>.
  copy_tree() {
    mkdir -p "$1"
    (cd "$root" && git ls-files -co --exclude-standard | grep -v '^build/' |
      while IFS= read -r f; do [ -e "$f" ] && printf '%s\n' "$f"; done | tar -cf - -T -) | tar -xf - -C "$1"
  }
  version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
  src=/build/libteskrova-$version
  copy_tree "$target$src"

  step "build dependencies (apt-get build-dep)"
  in_chroot apt-get update -q >"$work/apt.log" 2>&1
  in_chroot sh -c "cd $src && apt-get build-dep -y -q ./" >>"$work/apt.log" 2>&1 || {
    tail -n 30 "$work/apt.log" >&2
    exit 1
  }

  step "dpkg-buildpackage -us -uc (source and binary packages)"
  in_chroot useradd --create-home builder
  in_chroot chown -R builder: /build
  jobs=${PACKAGE_CHECK_JOBS:-$(nproc)}
  in_chroot runuser -u builder -- env DEB_BUILD_OPTIONS="parallel=$jobs" \
    sh -c "cd $src && dpkg-buildpackage -us -uc" >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    exit 1
  }
  out=$work/out
  mkdir -p "$out"
  cp "$target"/build/*.deb "$target"/build/*.dsc "$target"/build/*.tar.* "$target"/build/*.changes \
    "$target"/build/*.buildinfo "$out/"

  step "lintian on the source and binary packages"
  changes=$out/libteskrova_${version}_$(dpkg --print-architecture).changes # source and binaries
  if ! lintian --pedantic -I --fail-on error,warning --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>&1; then
    grep -v 'running with root privileges' "$work/lintian.log" >&2 || true
    echo "package check: lintian reports errors or warnings" >&2
    exit 1
  fi
  grep -v 'running with root privileges' "$work/lintian.log" || true

  step "the packages' contents"
  bash "$root/tests/package/check_packages.sh" "$out" "$work/contents" $build

  step "install, use, purge"
  ours=$(for deb in "$out"/*.deb; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')
  snapshot() {
    in_chroot find / -xdev \( -path /proc -o -path /build -o -path /tmp -o -path /var/tmp -o -path /run \
      -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log -o -path /root \
      -o -path /etc/ld.so.cache \) -prune -o -print | LC_ALL=C sort
  }
  snapshot >"$work/before.txt"
  # A device image: the platform check alone does not bring the stand-in,
  # and without a platform it fails (exit 1), it does not crash. (LMDB is
  # here already, for the build: check_packages.sh asserts that the
  # package's relations name neither.)
  in_chroot sh -c 'apt-get install -y -q /build/libteskrova1_*.deb /build/teskrova-platform-check_*.deb' \
    >"$work/install.log" 2>&1 || {
    tail -n 30 "$work/install.log" >&2
    exit 1
  }
  # shellcheck disable=SC2016 # expanded by the chroot's shell
  in_chroot sh -c 'set -e; teskrova-platform-check --list >/dev/null
    if dpkg -s libteskrova-standin1 >/dev/null 2>&1; then echo "the stand-in came along"; exit 1; fi
    rc=0; TESKROVA_STORE= teskrova-platform-check --only store-read-miss || rc=$?
    [ "$rc" = 1 ]' >"$work/device.log" 2>&1 || {
    cat "$work/device.log" >&2
    echo "package check: teskrova-platform-check alone pulls in the stand-in or fails wrongly without one" >&2
    exit 1
  }
  in_chroot sh -c 'apt-get install -y -q /build/*.deb' >>"$work/install.log" 2>&1 || {
    tail -n 30 "$work/install.log" >&2
    exit 1
  }
  in_chroot sh -c "set -e; cd /tmp; export TESKROVA_STORE=/tmp/store
    teskrova-load -q $src/examples/profiles.json
    teskrova profiles | grep -q uplink-trunk
    TESKROVA_STORE= teskrova-platform-check --only tlv-add-room,store-read-miss >/dev/null
    [ -f /usr/share/man/man1/teskrova.1.gz ]
    TESKROVA_PLATFORM_LIBRARIES=libteskrova_standin.so.1 python3 -c \
      'import teskrova; assert teskrova.profile(10).name == \"uplink-trunk\"'
    rm -rf /tmp/store" || {
    echo "package check: the installed packages do not work" >&2
    exit 1
  }
  # shellcheck disable=SC2086 # the package names are words
  in_chroot apt-get purge -y -q $ours >"$work/purge.log" 2>&1
  in_chroot apt-get autoremove --purge -y -q >>"$work/purge.log" 2>&1
  snapshot >"$work/after.txt"
  left=$(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt")
  if [ -n "$left" ]; then
    echo "package check: left after purging $ours:" >&2
    echo "$left" >&2
    exit 1
  fi

  step "autopkgtest (null runner in the chroot)"
  in_chroot apt-get install -y -q --no-install-recommends autopkgtest >>"$work/apt.log" 2>&1
  copy_tree "$target/build/tests-src"
  in_chroot sh -c 'autopkgtest --output-dir /build/autopkgtest /build/*.deb /build/tests-src/ -- null' \
    >"$work/autopkgtest.log" 2>&1 || {
    cat "$work/autopkgtest.log" >&2
    for f in "$target"/build/autopkgtest/*-stdout "$target"/build/autopkgtest/*-stderr; do
      [ -s "$f" ] && { echo "-- ${f##*/}"; cat "$f"; } >&2
    done
    echo "package check: the autopkgtests failed" >&2
    exit 1
  }
  grep -E '^(c-consumer|cxx-consumer|python-consumer) ' "$target/build/autopkgtest/summary"

  step "done: $(cd "$out" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')"
  echo "package check passed in $(($(date +%s) - started)) s"
}
main "$@"; exit $? # one line: read whole before it runs
