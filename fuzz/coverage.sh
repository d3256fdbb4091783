#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Line coverage of the library under the fuzz corpora: builds the fuzz
# entry points without libFuzzer (tests/regress/replay_<name>) with clang's
# source-based coverage, replays every committed input of each target
# (fuzz/corpus/<name>/ and tests/regress/<name>/), and prints llvm-cov's
# report over src/ with the total line coverage. Fails when the total is
# below the minimum.
#   fuzz/coverage.sh [minimum percent, default 95]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minimum=${1:-95}
build="$root/build/coverage"
profiles="$build/profiles"
flags="-fprofile-instr-generate -fcoverage-mapping"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" -DCMAKE_SHARED_LINKER_FLAGS="-fprofile-instr-generate" \
  -DTESK_BUILD_EXAMPLES=OFF >/dev/null

shopt -s nullglob
targets=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  targets+=("${name#fuzz_}")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/replay_}" >/dev/null

rm -rf "$profiles"
mkdir -p "$profiles"
for name in "${targets[@]}"; do
  inputs=()
  for d in "$root/fuzz/corpus/$name" "$root/tests/regress/$name"; do
    [ -d "$d" ] && inputs+=("$d")
  done
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$build/tests/regress/replay_$name" "${inputs[@]}" >/dev/null
done
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$build/merged.profdata"
report=$(llvm-cov-14 report "$build/libteskrova.so" -instr-profile="$build/merged.profdata" "$root/src")
echo "$report"
# TOTAL  regions missed cover  functions missed executed  lines missed cover  ...
total=$(echo "$report" | awk '$1 == "TOTAL" { print $10 }')
echo "line coverage of the library under the fuzz corpora: $total (minimum $minimum%)"
awk -v t="${total%\%}" -v m="$minimum" 'BEGIN { exit (t + 0 >= m + 0) ? 0 : 1 }'
