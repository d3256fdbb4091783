#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The options of teskrova-platform-check: --list, --only (one check, a
# comma list, an unknown name), a usage error, a JUnit file that cannot be
# written, a platform that does not load or lacks functions; none of the
# failures exits 0.
#   options.sh CHECK_BIN
set -u
bin=$1
fail() { echo "$*" >&2; exit 1; }

n=$("$bin" --list | wc -l)
[ "$n" -ge 10 ] || fail "--list named $n checks"
"$bin" --list | grep -q '^tlv-count  *count is 0.* \[relied on by tesk_iter_get_next_type' ||
  fail "--list without tlv-count, its property and what relies on it"

out=$("$bin" --only tlv-count) || fail "--only tlv-count failed"
[ "$out" = $'ok   tlv-count: count follows every add, and a walk takes that many steps\n1 checks: 1 ok, 0 FAIL, 0 skip, 0 info' ] ||
  fail "--only tlv-count printed: $out"
[ "$("$bin" --only tlv-walk,ifidx-format --only err-to-str | grep -c '^ok ')" = 3 ] || fail "--only with a list"

"$bin" --only no-such-check >/dev/null 2>&1
[ $? = 2 ] || fail "an unknown --only name did not exit 2"
"$bin" --no-such-option >/dev/null 2>&1
[ $? = 2 ] || fail "an unknown option did not exit 2"
"$bin" --store-seeded --scratch >/dev/null 2>&1
[ $? = 2 ] || fail "--store-seeded (read-only) with --scratch did not exit 2"
"$bin" --only tlv-count --junit /nonexistent/dir/report.xml >/dev/null 2>&1
[ $? = 3 ] || fail "an unwritable --junit file did not exit 3"
"$bin" --help | grep -q -- '--scratch' || fail "--help without --scratch"

# A platform that does not load fails the load and skips the rest.
out=$("$bin" --platform /nonexistent/libplatform.so --only tlv-count)
[ $? = 1 ] || fail "a platform that does not load did not exit 1"
grep -q '^FAIL platform-load: not loaded: the platform /nonexistent/libplatform.so: ' <<<"$out" ||
  fail "no load failure named: $out"
grep -q '^skip tlv-count: the platform did not load' <<<"$out" || fail "tlv-count not skipped: $out"
# A library that is no platform: the functions it lacks are named.
out=$("$bin" --platform libm.so.6 --only tlv-count)
[ $? = 1 ] || fail "a library without the platform functions did not exit 1"
grep -q '^FAIL platform-load: not loaded: the platform defines no rova_read, rova_iterator_init, ' <<<"$out" ||
  fail "the missing functions not named: $out"
exit 0
