#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Tests: builds and runs the whole suite twice, with g++ as an optimised
# Release build (-O3; the benchmarks are built too) and with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer (any report fails the run),
# and the tests labelled tsan with clang under ThreadSanitizer. Both full builds
# compile the public header as C11 as well. Builds the library Release with
# clang too, checks the ABI against its baseline (abi/), then runs each fuzz
# target for a short, bounded time. Every build turns warnings into errors.
# The Debian packages are built and checked in a clean chroot
# (scripts/package-check.sh).
#   FUZZ_SECONDS=N   seconds per fuzz target (default 30; 0 skips fuzzing)
#   JOBS=N           parallel build and test jobs, the package check's build too (default: nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=${JOBS:-$(nproc)}

# ---- builds and tests --------------------------------------------------------
echo "== g++, Release (-O3): build and test"
# Prefix /usr: the packages get Debian's library folder (lib/<multiarch>).
cmake -S "$root" -B "$root/build/gcc" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTESK_WERROR=ON -DTESK_BENCH=ON >/dev/null
cmake --build "$root/build/gcc" -j "$jobs"
ctest --test-dir "$root/build/gcc" --output-on-failure -j "$jobs"

echo "== clang, AddressSanitizer + UndefinedBehaviorSanitizer: build and test"
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESK_SANITIZE=ON -DTESK_WERROR=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

# Only what claims thread safety: the test programs whose tests carry the
# ctest label tsan, built alone (add a program to tsan_targets with its
# label).
echo "== clang, ThreadSanitizer: the tests labelled tsan"
tsan_targets="test_view_threads test_threads"
cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_TSAN=ON -DTESK_WERROR=ON -DTESK_BUILD_TOOLS=OFF -DTESK_PYTHON=OFF \
  -DTESK_MANUAL=OFF -DTESK_PACKAGING=OFF -DTESK_BUILD_EXAMPLES=OFF >/dev/null
# shellcheck disable=SC2086 # one target a word
cmake --build "$root/build/tsan" -j "$jobs" --target $tsan_targets
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L tsan

echo "== clang, Release: the release build without tests"
cmake -S "$root" -B "$root/build/clang-release" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DTESK_BUILD_TESTS=OFF -DTESK_WERROR=ON >/dev/null
cmake --build "$root/build/clang-release" -j "$jobs"

# ---- Debian packages ---------------------------------------------------------
# Built from debian/ in a clean bookworm chroot from the declared build
# dependencies, lintian, the autopkgtests, install and purge; skipped with a
# message when debootstrap cannot reach the mirror. Mostly downloads: it runs
# beside the builds and checks below, and its report follows them. On any
# exit this script waits for it (it removes its chroot and mounts itself).
echo "== Debian packages in a clean chroot: started, its report follows the other checks"
pkg_log=$(mktemp)
PACKAGE_CHECK_JOBS=${PACKAGE_CHECK_JOBS:-$jobs} "$root/scripts/package-check.sh" "$root/build/gcc" >"$pkg_log" 2>&1 &
pkg_pid=$!
trap 'kill "$pkg_pid" 2>/dev/null || true; wait "$pkg_pid" 2>/dev/null || true; rm -f "$pkg_log"' EXIT

# ---- ABI ---------------------------------------------------------------------
echo "== ABI of libteskrova.so.1 against abi/libteskrova1.abi"
"$root/scripts/abi-check.sh"

echo "== valgrind memcheck: the g++ build's test programs"
# The suite is clean under memcheck (the allocation-failure test skips itself
# there; the allocation-count test, which replaces malloc() itself, cannot
# run under valgrind's allocator and is left out); any error or definite
# leak fails the run. The stand-in's allocation test, which replaces
# operator new, is left out for the same reason.
vg_log=$(mktemp)
for t in "$root"/build/gcc/tests/test_*; do
  [ -f "$t" ] && [ -x "$t" ] || continue
  [ "$(basename "$t")" = test_alloccount ] && continue
  [ "$(basename "$t")" = test_standin_alloc ] && continue
  # Thread tests are ThreadSanitizer's: memcheck runs one thread at a time,
  # so eight spinning readers starve the writer they are meant to overlap.
  case "$(basename "$t")" in test_view_threads | test_threads) continue ;; esac
  if ! valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite "$t" >"$vg_log" 2>&1; then
    cat "$vg_log"; rm -f "$vg_log"; echo "memcheck failed: $t" >&2; exit 1
  fi
done
rm -f "$vg_log"

# The Python binding's tests (in CTest for the g++ build) against the
# sanitized libraries: the interpreter is not instrumented, so the sanitizer
# runtime is preloaded; Python's own allocations are not leak-checked.
echo "== Python binding against the sanitized libraries"
python=/usr/bin/python3; [ -x "$python" ] || python=python3
py_rc=0
LD_PRELOAD=$(clang -print-file-name=libclang_rt.asan-x86_64.so) \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
PYTHONPATH="$root/build/asan/python/package" PYTHONDONTWRITEBYTECODE=1 PYTEST_DISABLE_PLUGIN_AUTOLOAD=1 \
TESKROVA_LIBRARY="$root/build/asan/libteskrova.so.1" \
TESKROVA_STANDIN_LIBRARY="$root/build/asan/standin/libteskrova_standin.so.1" \
TESKROVA_LOAD="$root/build/asan/tools/teskrova-load" \
TESKROVA_PLATFORM_LINKED_LIBRARY="$root/build/asan/tests/loadorder/platform-linked/libteskrova.so.1" \
  "$python" -m pytest -q -p no:cacheprovider -p teskrova.pytest_plugin "$root/python/tests" || py_rc=$?
if [ "$py_rc" -ne 0 ]; then
  echo "python binding tests failed (pytest exit status $py_rc)" >&2
  exit 1
fi

fuzz_seconds=${FUZZ_SECONDS:-30}
if [ -x "$root/fuzz/run.sh" ] && [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  "$root/fuzz/run.sh" "$fuzz_seconds"
fi
echo "== Debian packages in a clean chroot"
pkg_rc=0
wait "$pkg_pid" || pkg_rc=$?
cat "$pkg_log"
if [ "$pkg_rc" -ne 0 ]; then
  echo "package check failed (exit status $pkg_rc)" >&2
  exit 1
fi
echo "== all tests passed"
