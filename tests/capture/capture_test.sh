#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Capture and replay across real processes, with the real binaries.
#
#   capture_test.sh replay    TESKROVA TESKROVA_LOAD CAPTURE_HELPER SOURCE_DIR
#   capture_test.sh dissector TESKROVA TESKROVA_LOAD CAPTURE_HELPER SOURCE_DIR
#
# replay: `teskrova watch --capture` during the loads of both examples
# keeps every notification; a replay into another store's watcher delivers
# the same payloads byte for byte, in order; so does a replay of malformed
# payloads of the notification fuzz corpus, each counted as malformed.
# dissector: tshark with tools/wireshark/teskrova.lua shows per packet the
# fields `teskrova watch --json` printed, flags exactly the payloads the
# library refuses, and never faults (exit 77, skipped, without tshark).
set -euo pipefail

mode=$1 cli=$2 load=$3 helper=$4 src=$5
work=$(mktemp -d)
watchers=()
cleanup() {
  for pid in "${watchers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start_watch NAME STORE ARGS...: `teskrova watch ARGS` on STORE (made
# empty when it is not there), its output in $work/NAME.out and .err;
# returns once it is subscribed. Sets $watcher.
start_watch() {
  local name=$1 store=$2
  shift 2
  [ -d "$store" ] || echo '{"profiles": []}' | TESKROVA_STORE=$store "$load" -q -
  TESKROVA_STORE=$store "$cli" watch "$@" >"$work/$name.out" 2>"$work/$name.err" &
  watcher=$!
  watchers+=("$watcher")
  for _ in $(seq 200); do
    grep -q "watching" "$work/$name.err" 2>/dev/null && return 0
    kill -0 "$watcher" 2>/dev/null || fail "watch $name ended: $(cat "$work/$name.err")"
    sleep 0.025
  done
  fail "watch $name did not subscribe"
}

# until_true SECONDS COMMAND...: runs COMMAND until it succeeds.
until_true() {
  local tries=$(($1 * 40))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.025
  done
  return 1
}
lines_at_least() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
packets() { "$helper" payloads "$1" | wc -l; }
ended() { ! kill -0 "$1" 2>/dev/null; }
has_packets() { [ "$(packets "$1")" -eq "$2" ]; }

# Both examples loaded into a fresh store under `watch --json --capture`:
# $work/load.pcap, and watch's lines in $work/load.out; sets $published.
capture_loads() {
  local store=$work/store-load n1 n2
  start_watch load "$store" --json --capture "$work/load.pcap"
  n1=$(TESKROVA_STORE=$store "$load" "$src/examples/profiles.json" | tail -n 1 |
    sed -n 's/.* \([0-9]*\) notifications\{0,1\} published.*/\1/p')
  n2=$(TESKROVA_STORE=$store "$load" "$src/examples/profiles-edited.json" | tail -n 1 |
    sed -n 's/.* \([0-9]*\) notifications\{0,1\} published.*/\1/p')
  published=$((n1 + n2))
  [ "$published" -gt 0 ] || fail "the loads published nothing"
  until_true 10 lines_at_least "$work/load.out" "$published" || fail "watch printed $(wc -l <"$work/load.out") of $published"
  # Ctrl-C ends the capture with the file complete.
  kill -INT "$watcher"
  local status=0
  wait "$watcher" || status=$?
  [ "$status" -eq 0 ] || fail "watch --capture ended with status $status on SIGINT"
  [ "$(packets "$work/load.pcap")" -eq "$published" ] || fail "load.pcap holds $(packets "$work/load.pcap") of $published"
}

# The notification fuzz corpus's payloads as a capture: $work/corpus.pcap.
corpus_capture() {
  "$helper" corpus "$work/corpus.pcap" "$src"/fuzz/corpus/notification/*
  "$helper" verdicts "$work/corpus.pcap" >"$work/corpus.verdicts"
  grep -q "^refused" "$work/corpus.verdicts" || fail "the corpus holds no payload the library refuses"
}

# replay_into NAME CAPTURE ARGS...: replays CAPTURE (with ARGS) into a new
# store whose `watch --quiet --capture --count` keeps what arrives, then
# compares the payloads byte for byte; the summary in $work/NAME.summary.
replay_into() {
  local name=$1 capture=$2 store=$work/store-$1 n
  shift 2
  n=$(packets "$capture")
  start_watch "$name" "$store" --quiet --capture "$work/$name.replayed.pcap" --count "$n"
  TESKROVA_STORE=$store "$cli" replay "$capture" "$@" >"$work/$name.summary" ||
    fail "replay $name: status $?: $(cat "$work/$name.summary")"
  # --count ends the capture by itself, with the file complete.
  until_true 10 ended "$watcher" || fail "watch $name did not end after $n notifications"
  wait "$watcher" || fail "watch $name: status $?"
  [ ! -s "$work/$name.out" ] || fail "watch --quiet printed: $(head -n 3 "$work/$name.out")"
  "$helper" payloads "$capture" >"$work/$name.sent"
  "$helper" payloads "$work/$name.replayed.pcap" >"$work/$name.received"
  cmp -s "$work/$name.sent" "$work/$name.received" ||
    fail "replay $name: the payloads received differ from the captured ones: $(diff "$work/$name.sent" "$work/$name.received" | head -n 4)"
}

run_replay() {
  capture_loads
  replay_into loads "$work/load.pcap" --fast
  grep -qx "$published notifications replayed (0 malformed): reached $published, missed 0" "$work/loads.summary" ||
    fail "replay summary: $(cat "$work/loads.summary")"

  # Malformed payloads go out unchanged, at their captured spacing, and
  # are counted.
  corpus_capture
  replay_into corpus "$work/corpus.pcap"
  local total malformed
  total=$(wc -l <"$work/corpus.verdicts")
  malformed=$(grep -c "^refused" "$work/corpus.verdicts")
  grep -qx "$total notifications replayed ($malformed malformed): reached $total, missed 0" "$work/corpus.summary" ||
    fail "corpus replay summary: $(cat "$work/corpus.summary"), expected $total and $malformed"

  # --count, and what replay refuses (exit 2, nothing sent).
  TESKROVA_STORE=$work/store-loads "$cli" replay --fast --count 3 "$work/load.pcap" >"$work/count.summary"
  grep -qx "3 notifications replayed (0 malformed): reached 0, missed 0" "$work/count.summary" || fail "--count 3: $(cat "$work/count.summary")"
  TESKROVA_STORE=$work/store-loads "$cli" replay --json --fast --count 2 "$work/corpus.pcap" >"$work/json.summary"
  grep -qx '{"replayed":2,"malformed":0,"not_published":0,"reached":0,"missed":0,"stopped":false}' "$work/json.summary" ||
    fail "--json: $(cat "$work/json.summary")"
  # docs/cli.md shows the same fields.
  python3 - "$src/docs/cli.md" "$work/json.summary" <<'PY' || fail "replay --json differs from docs/cli.md's example"
import json, sys
doc = open(sys.argv[1], encoding="utf-8").read()
start = doc.index("```json\n", doc.index("<!-- json-example: replay -->")) + 8
example = json.loads(doc[start:doc.index("```", start)])
got = json.load(open(sys.argv[2], encoding="utf-8"))
sys.exit(0 if list(example) == list(got) and all(type(example[k]) is type(got[k]) for k in got) else 1)
PY
  local status=0
  TESKROVA_STORE=$work/store-loads "$cli" replay "$src/examples/profiles.json" >/dev/null 2>"$work/bad.err" || status=$?
  [ "$status" -eq 2 ] || fail "replay of a file that is no capture: status $status"
  grep -q "^teskrova: replay: " "$work/bad.err" || fail "replay of a file that is no capture says: $(cat "$work/bad.err")"

  # A watcher that stops reading misses notifications: replay says how
  # many, exits 3, and the capture's next packet after the gap carries the
  # count (a last notification brings the count of the tail).
  local burst=()
  for _ in $(seq 3000); do burst+=("$src/fuzz/corpus/notification/notice"); done
  "$helper" corpus "$work/burst.pcap" "${burst[@]}"
  "$helper" corpus "$work/one.pcap" "$src/fuzz/corpus/notification/profile"
  start_watch stalled "$work/store-stalled" --quiet --capture "$work/stalled.pcap"
  kill -STOP "$watcher"
  status=0
  TESKROVA_STORE=$work/store-stalled "$cli" replay --json --fast "$work/burst.pcap" >"$work/burst.summary" \
    2>"$work/burst.err" || status=$?
  kill -CONT "$watcher"
  [ "$status" -eq 3 ] || fail "replay to a stalled watcher: status $status, $(cat "$work/burst.summary")"
  grep -q "subscriber did not take it (pid $watcher)" "$work/burst.err" || fail "replay names no missed subscriber: $(head -n 2 "$work/burst.err")"
  local reached missed
  reached=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["reached"])' <"$work/burst.summary")
  missed=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["missed"])' <"$work/burst.summary")
  [ "$missed" -gt 0 ] && [ $((reached + missed)) -eq 3000 ] || fail "burst: reached $reached, missed $missed"
  until_true 10 has_packets "$work/stalled.pcap" "$reached" || fail "the stalled watcher kept $(packets "$work/stalled.pcap") of $reached"
  TESKROVA_STORE=$work/store-stalled "$cli" replay --fast "$work/one.pcap" >/dev/null
  until_true 10 has_packets "$work/stalled.pcap" $((reached + 1)) || fail "the last notification did not arrive"
  kill -INT "$watcher"
  wait "$watcher" || fail "stalled watch: status $?"
  "$helper" headers "$work/stalled.pcap" >"$work/stalled.headers"
  [ "$(awk '{ m += $2 } END { print m }' "$work/stalled.headers")" -eq "$missed" ] ||
    fail "the capture counts $(awk '{ m += $2 } END { print m }' "$work/stalled.headers") missed, replay $missed"
  [ "$(cut -d' ' -f1 "$work/stalled.headers" | sort -u)" = "$(id -u)" ] || fail "sender uid is not $(id -u)"

  # SIGTERM before anything arrived: a complete capture of no packets.
  start_watch idle "$work/store-loads" --quiet --capture "$work/idle.pcap"
  kill -TERM "$watcher"
  wait "$watcher" || fail "watch ended with status $? on SIGTERM"
  [ "$(packets "$work/idle.pcap")" -eq 0 ] || fail "idle.pcap is not an empty capture"
  watch_refusals
  echo "capture_replay: $published notifications captured and replayed, $total corpus payloads ($malformed malformed), a stalled watcher missed $missed of 3000"
}

# What `watch --json` makes of a profile notification whose max-ports value
# is 2 bytes (the library's decoder refuses it: unknown, with its code) and
# of a notice that names no profile (id null, change null). Fuzz inputs: a
# control byte, then the payload as a TLV array in the stand-in's format
# (host-order header and entry fields, values padded to 4 bytes).
watch_refusals() {
  printf '\x00\x20\x00\x00\x00\x05\x00\x04\x00\x00\x00\x00\x0a\x04\x00\x02\x00p\x00\x00\x00\x06\x00\x04\x00\x00\x00\x00\x01\x08\x00\x02\x00\x00\x30\x00\x00' \
    >"$work/short-max-ports"
  printf '\x00\x08\x00\x00\x00\x0f\x00\x04\x00mtu\x00' >"$work/notice-no-id"
  "$helper" corpus "$work/refusals.pcap" "$work/short-max-ports" "$work/notice-no-id"
  start_watch refusals "$work/store-refusals" --json --count 2
  TESKROVA_STORE=$work/store-refusals "$cli" replay --fast "$work/refusals.pcap" >/dev/null ||
    fail "replay of the refusals: status $?"
  until_true 10 ended "$watcher" || fail "watch refusals did not end after 2 notifications"
  wait "$watcher" || fail "watch refusals: status $?"
  python3 - "$work/refusals.out" <<'PY' || fail "watch --json of the refusals: $(cat "$work/refusals.out")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
for l in lines:
    l.pop("time")
bad_message = 0x420c0091
assert lines[0]["kind"] == "unknown" and lines[0]["code"] == bad_message, lines[0]
assert lines[1] == {"kind": "update_delete", "id": None, "command": "mtu", "change": None,
                    "profile_deleted": False}, lines[1]
PY
}

# tshark with the dissector. As root it runs as nobody (Wireshark warns
# against dissecting as root, and some builds keep Lua off for root), on
# copies in a folder nobody can read.
tshark_dir=""
run_tshark() {
  if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
    if [ -z "$tshark_dir" ]; then
      chmod 711 "$work"
      tshark_dir=$work/tshark
      mkdir -m 755 "$tshark_dir"
      install -m 644 "$src/tools/wireshark/teskrova.lua" "$tshark_dir/teskrova.lua"
    fi
    local args=() a
    for a in "$@"; do
      if [ -f "$a" ]; then
        cp "$a" "$tshark_dir/"
        chmod 644 "$tshark_dir/$(basename "$a")"
        a=$tshark_dir/$(basename "$a")
      fi
      args+=("$a")
    done
    (cd "$tshark_dir" && HOME=$tshark_dir runuser -u nobody -- tshark -X "lua_script:$tshark_dir/teskrova.lua" "${args[@]}")
  else
    tshark -X "lua_script:$src/tools/wireshark/teskrova.lua" "$@"
  fi
}

run_dissector() {
  command -v tshark >/dev/null || {
    echo "tshark is not installed: skipped"
    exit 77
  }
  capture_loads
  run_tshark -r "$work/load.pcap" -T json >"$work/load.tshark.json" 2>"$work/load.tshark.err" ||
    fail "tshark: $(cat "$work/load.tshark.err")"
  python3 "$src/tests/capture/compare_dissection.py" watch "$work/load.out" "$work/load.tshark.json" ||
    fail "the dissector disagrees with teskrova watch --json"

  corpus_capture
  run_tshark -r "$work/corpus.pcap" -T json >"$work/corpus.tshark.json" 2>"$work/corpus.tshark.err" ||
    fail "tshark: $(cat "$work/corpus.tshark.err")"
  python3 "$src/tests/capture/compare_dissection.py" verdicts "$work/corpus.verdicts" "$work/corpus.tshark.json" ||
    fail "the dissector disagrees with the library over the fuzz corpus"
  # Payloads near the notification layouts, garbled at random: the same
  # verdicts as the library's, packet by packet.
  python3 "$src/tests/capture/compare_dissection.py" generate "$work/random" 1 1500
  "$helper" corpus "$work/random.pcap" "$work"/random/*
  "$helper" verdicts "$work/random.pcap" >"$work/random.verdicts"
  run_tshark -r "$work/random.pcap" -T json >"$work/random.tshark.json" 2>"$work/random.tshark.err" ||
    fail "tshark: $(cat "$work/random.tshark.err")"
  python3 "$src/tests/capture/compare_dissection.py" verdicts "$work/random.verdicts" "$work/random.tshark.json" ||
    fail "the dissector disagrees with the library over random payloads"
  # The whole text view too: no Lua error anywhere.
  run_tshark -r "$work/corpus.pcap" -V >"$work/corpus.tshark.txt" 2>&1 || fail "tshark -V failed"
  if grep -qi "lua error\|dissector fault\|malformed packet" "$work/corpus.tshark.txt"; then
    fail "dissector error: $(grep -i -m 3 "lua error\|dissector fault\|malformed packet" "$work/corpus.tshark.txt")"
  fi
  echo "capture_dissector: $published notifications agree with watch --json; $(wc -l <"$work/corpus.verdicts") corpus payloads agree with the library"
}

case $mode in
replay) run_replay ;;
dissector) run_dissector ;;
*) fail "unknown mode $mode" ;;
esac
