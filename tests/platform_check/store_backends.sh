#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# teskrova-platform-check on the stand-in's LMDB store, across processes: a
# store seeded by teskrova-load passes every read-only check, then every
# --scratch check (TAP and JUnit reports too), and afterwards holds what it
# held before.
#   store_backends.sh CHECK_BIN LOAD_BIN CONFIG EXPECT_SCRIPT
set -eu
check=$1 load=$2 config=$3 expect=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
export TESKROVA_STORE=$work/store
"$load" --store "$TESKROVA_STORE" -q "$config"

before=$("$expect" "$check" "" --only store-walk-order,store-read) || exit 1
"$expect" "$check" "" >/dev/null || { echo "read-only checks failed" >&2; exit 1; }
"$expect" --no-skip "$check" "" --scratch --junit "$work/report.xml" || exit 1
after=$("$expect" "$check" "" --only store-walk-order,store-read) || exit 1
if [ "$before" != "$after" ]; then
  printf 'the store changed:\n%s\n---\n%s\n' "$before" "$after" >&2
  exit 1
fi

# The reports: TAP with a plan and a line per check, JUnit that parses.
tap=$("$check" --scratch --tap)
n=$("$check" --list | wc -l)
grep -qx "1\.\.$n" <<<"$tap" || { echo "TAP without the plan 1..$n" >&2; exit 1; }
[ "$(grep -c '^ok [0-9]* - ' <<<"$tap")" = "$n" ] || { echo "TAP: not $n ok lines" >&2; exit 1; }
python3 - "$work/report.xml" "$n" <<'PY'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
cases = suite.findall("testcase")
assert len(cases) == int(sys.argv[2]), len(cases)
assert suite.get("failures") == "0" and suite.get("skipped") == "0", suite.attrib
assert not any(c.find("failure") is not None for c in cases)
PY
