#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (fuzz/fuzz_*.cpp) with clang in their own
# build directory and runs each for a bounded time, failing on any finding.
#
#   fuzz/run.sh [seconds per target] [libFuzzer options...]
#
# Default 30 seconds per target. Each target <name> (file fuzz_<name>.cpp)
# starts from a scratch copy of fuzz/corpus/<name>/, so the committed seed
# corpus never grows; an input that fails is kept under
# build/fuzz/artifacts/<name>/ and the log under build/fuzz/logs/<name>.log.
# Example of a longer run on every core: fuzz/run.sh 3600 -jobs=8 -workers=8
# Each target's rate (executions a second) is printed; one under
# TESK_FUZZ_MIN_RATE (default 1000) fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
min_rate=${TESK_FUZZ_MIN_RATE:-1000}
[ $# -gt 0 ] && shift
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_FUZZ=ON -DTESK_BUILD_TESTS=OFF -DTESK_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"

shopt -s nullglob
sources=("$root"/fuzz/fuzz_*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "no fuzz targets in $root/fuzz" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/logs"
failed=()
for src in "${sources[@]}"; do
  target=$(basename "$src" .cpp)
  name=${target#fuzz_}
  corpus="$scratch/$name"
  artifacts="$build/artifacts/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$root/fuzz/corpus/$name" ]; then
    cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  fi
  echo "== $target: ${seconds}s from $(ls "$corpus" | wc -l) seeds"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$artifacts/" \
       -print_final_stats=1 "$@" "$corpus" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^/   /' || true
    # The rate of the whole run, from libFuzzer's last status line; a
    # target this slow explores too little in CI's time.
    rate=$(grep -oE "DONE .*exec/s: [0-9]+" "$log" | tail -n 1 | grep -oE "[0-9]+$" || true)
    if [ -z "$rate" ]; then
      echo "   rate: not reported (see $log)"
    elif [ "$rate" -lt "$min_rate" ]; then
      echo "   rate: $rate exec/s, under the floor of $min_rate" >&2
      failed+=("$target (slow)")
    else
      echo "   rate: $rate exec/s"
    fi
  else
    echo "   FINDING in $target: see $log and $artifacts/" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing: no findings"
