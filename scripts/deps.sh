#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          pkg-config binutils liblmdb-dev libhiredis-dev redis-server libsqlite3-dev nlohmann-json3-dev libcli11-dev help2man
          abigail-tools dpkg-dev file
          debhelper dh-python debootstrap # the Debian packages (debian/, scripts/package-check.sh)
          valgrind llvm-14) # memcheck run of the suite; llvm-cov-14 for fuzz/coverage.sh
# The Python binding and its tests.
packages+=(python3 python3-cffi python3-pytest python3-setuptools python3-mypy python3-venv python3-pip)
# Captures (libpcap), their dissector's tests (tshark), package checks
# (lintian), the reference manual (doxygen), the benchmark pictures
# (matplotlib).
packages+=(libpcap-dev tshark lintian doxygen python3-matplotlib)
# Each tool's own peak memory in bench/scale.py (GNU time).
packages+=(time)
# The count of the store's syncs in the cross-process tests (strace -c).
packages+=(strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  echo "missing packages ${missing[*]}: run this script as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -q
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
