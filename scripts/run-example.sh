#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Main job: a tour of the kit. Builds the library, the stand-in platform and
# the tools; loads examples/profiles.json into a fresh temporary store as the
# configuration daemon would; shows what a daemon reads through libteskrova;
# starts `teskrova watch` in the background; loads an edited configuration
# and shows the notifications that arrived; ends by capturing the edited
# load into a file and showing it (with tshark, when installed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/example"
cmake -S "$root" -B "$build" -G Ninja -DTESK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target teskrova_cli teskrova-load >/dev/null
PATH="$build/tools:$PATH"

work=$(mktemp -d)
watcher=""
cleanup() {
  if [ -n "$watcher" ]; then
    kill -INT "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export TESKROVA_STORE="$work/store"

step() { printf '\n== %s\n' "$*"; }
run() {
  printf '$ %s\n' "$*"
  "$@"
}
# Waits until the watcher whose standard error is $1 has subscribed.
wait_watching() {
  for _ in $(seq 100); do
    grep -q watching "$1" 2>/dev/null && break
    sleep 0.05
  done
}
cd "$root"

step "A fresh store in $TESKROVA_STORE; load the example configuration"
run teskrova-load examples/profiles.json | tail -n 1

step "The profiles, as a daemon lists them"
run teskrova profiles

step "One profile in full: attributes, every command the library reads, interfaces"
run teskrova show uplink-trunk

step "An interface and its profile"
run teskrova interface eth2/2

step "Start watching notifications in the background"
printf '$ teskrova watch &\n'
teskrova watch >"$work/watch.out" 2>"$work/watch.err" &
watcher=$!
wait_watching "$work/watch.err"

step "What the edited configuration changes (dry run)"
printf '$ diff examples/profiles.json examples/profiles-edited.json\n'
diff examples/profiles.json examples/profiles-edited.json || true
run teskrova-load --dry-run examples/profiles-edited.json

step "Load it"
summary=$(teskrova-load examples/profiles-edited.json | tail -n 1)
printf '$ teskrova-load examples/profiles-edited.json\n%s\n' "$summary"
published=$(echo "$summary" | sed -n 's/.* \([0-9]*\) notifications\{0,1\} published/\1/p')

step "The notifications teskrova watch received"
for _ in $(seq 100); do
  [ "$(wc -l <"$work/watch.out")" -ge "${published:-0}" ] && break
  sleep 0.05
done
kill -INT "$watcher"
wait "$watcher" || true
watcher=""
cat "$work/watch.out"

step "Load, dump and load again changes nothing"
printf '$ teskrova dump > dump.json\n'
teskrova dump >"$work/dump.json"
printf '$ teskrova-load dump.json\n'
teskrova-load "$work/dump.json"

step "A file with faults changes nothing (exit status 2)"
printf '%s\n' '{"profiles": [{"id": 10, "name": "uplink-trunk", "trunk_allowed_vlans": "10-5", "mtu": "9000"}]}' \
  >"$work/bad.json"
printf '$ cat bad.json\n'
cat "$work/bad.json"
status=0
printf '$ teskrova-load bad.json\n'
(cd "$work" && teskrova-load bad.json) || status=$?
echo "exit status $status"

step "Capture the edited load into a file, and look at it"
export TESKROVA_STORE="$work/store-capture"
teskrova-load examples/profiles.json >/dev/null
printf '$ teskrova watch --capture edited.pcap --quiet --count %s &\n' "${published:-0}"
teskrova watch --capture "$work/edited.pcap" --quiet --count "${published:-0}" 2>"$work/capture.err" &
watcher=$!
wait_watching "$work/capture.err"
printf '$ teskrova-load examples/profiles-edited.json\n'
teskrova-load examples/profiles-edited.json | tail -n 1
for _ in $(seq 100); do
  kill -0 "$watcher" 2>/dev/null || break
  sleep 0.05
done
kill -INT "$watcher" 2>/dev/null || true
wait "$watcher" || true
watcher=""
if command -v tshark >/dev/null; then
  printf '$ tshark -X lua_script:tools/wireshark/teskrova.lua -r edited.pcap\n'
  tshark -X lua_script:tools/wireshark/teskrova.lua -r "$work/edited.pcap" 2>/dev/null
else
  echo "(tshark is not installed: docs/capture-format.md shows what it would show)"
fi
printf '$ teskrova replay --fast edited.pcap\n'
teskrova replay --fast "$work/edited.pcap"
