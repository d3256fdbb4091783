#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Runs teskrova-platform-check and compares the checks it failed with the
# expected set, and its exit status with it (0 for none, 1 otherwise).
#   expect_checks.sh [--no-skip] [--line REGEX] BIN "FAILED NAMES" [ARGS...]
# --no-skip: no check may be skipped either. --line: some line of the
# report must match REGEX (grep -E). PLATFORM_CHECK_JUNIT, when set, is the
# JUnit report to write: its failed test cases must be the same set.
set -u
no_skip=0 line=
while :; do
  case $1 in
  --no-skip) no_skip=1 && shift ;;
  --line) line=$2 && shift 2 ;;
  *) break ;;
  esac
done
bin=$1
expected=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort)
shift 2
junit=${PLATFORM_CHECK_JUNIT:-}
[ -n "$junit" ] && set -- "$@" --junit "$junit"
out=$("$bin" "$@")
rc=$?
printf '%s\n' "$out"
seen=$(sed -n 's/^FAIL \([a-z0-9-]*\).*/\1/p' <<<"$out" | sort)
status=0
if [ "$seen" != "$expected" ]; then
  echo "failed checks: [$(echo $seen)], expected [$(echo $expected)]" >&2
  status=1
fi
want_rc=0
[ -n "$expected" ] && want_rc=1
if [ "$rc" != "$want_rc" ]; then
  echo "exit status $rc, expected $want_rc" >&2
  status=1
fi
if [ "$no_skip" = 1 ] && grep -q '^skip ' <<<"$out"; then
  echo "checks were skipped, expected none" >&2
  status=1
fi
if [ -n "$line" ] && ! grep -Eq -- "$line" <<<"$out"; then
  echo "no line of the report matches: $line" >&2
  status=1
fi
if [ -n "$junit" ]; then
  in_junit=$(python3 - "$junit" <<'PY'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
failed = sorted(c.get("name") for c in suite.findall("testcase") if c.find("failure") is not None)
assert suite.get("failures") == str(len(failed)), suite.attrib
print("\n".join(failed))
PY
  ) || { echo "the JUnit report does not parse" >&2; status=1; }
  if [ "$in_junit" != "$expected" ]; then
    echo "JUnit failures: [$(echo $in_junit)], expected [$(echo $expected)]" >&2
    status=1
  fi
fi
exit $status
