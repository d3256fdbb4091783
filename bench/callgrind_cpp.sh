#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Instructions per call of each teskrova.hpp call and of the C calls it
# wraps, counted by callgrind: each benchmark runs twice with a fixed number
# of iterations, and the difference of the two counts divided by the
# difference of the iterations is one call's cost, set-up excluded.
#   bench/callgrind_cpp.sh [build dir, default build/gcc]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/gcc}/bench/bench_cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() { # benchmark iterations -> instructions inside the benchmark function
  TESK_BENCH_ITERATIONS=$2 valgrind --tool=callgrind --callgrind-out-file="$work/out" \
    --toggle-collect="*$1*" "$bin" --benchmark_filter="^$1(/|\$)" >/dev/null 2>&1
  sed -n 's/^summary: //p' "$work/out"
}
names=$("$bin" --benchmark_list_tests)
printf '%-28s %12s\n' benchmark instr/call
for name in $names; do
  a=$(count "$name" 200)
  b=$(count "$name" 1200)
  printf '%-28s %12d\n' "$name" $(((b - a) / 1000))
done
