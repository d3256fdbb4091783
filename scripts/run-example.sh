#!/usr/bin/env bash
# Main job: builds the library, the stand-in platform and the example
# program, then runs it. The example seeds the stand-in store as the
# publishing daemon would and prints what libteskrova reads back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/example"
cmake -S "$root" -B "$build" -G Ninja -DTESK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target show_profiles
"$build/examples/show_profiles"
