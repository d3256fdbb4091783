#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The library's cost beside the platform calls it makes, as a table.

Runs bench_ratios (bench/bench_ratios.cpp) in two ways:
  - under callgrind, one process per case, counting the instructions of a
    fixed number of calls (repeatable from run to run);
  - as Google Benchmark timings, repeated with the cases interleaved at
    random, taking medians.
Then prints one row per call: the library's figure, the raw platform
sequence's, their ratio, the ratio against the prebuilt-key floor, the goal
and whether it is met. Rows with logging on carry no goal.

  bench/ratios.py [--bench PATH] [--store DIR] [--no-time] [--no-callgrind]
                  [--reps N] [--jobs N]

With --against OLD (the bench_ratios of another build, such as the
commit before a change), it instead counts the library's calls in both
builds and prints their instruction ratio, new against old: a change to
what every call does (the re-entry test at each entry) costs at most
AGAINST_GOAL on the calls with logging off.

  bench/ratios.py --against build/base/bench/bench_ratios
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "rel", "bench", "bench_ratios")

# (label, library case, raw case, prebuilt case, goal or None, profiles or None)
ROWS = [
    ("tesk_get_profile, logging off", "lib/get_profile/log_off", "raw/get_profile", "prebuilt/get_profile", 1.25, None),
    ("tesk_get_profile, logging on", "lib/get_profile/log_on", "raw/get_profile", "prebuilt/get_profile", None, None),
    ("MTU query + free (1 probe)", "lib/mtu/log_off", "raw/mtu", "prebuilt/mtu", 1.3, None),
    ("MTU query, logging on", "lib/mtu/log_on", "raw/mtu", "prebuilt/mtu", None, None),
    ("switchport mode (2 probes)", "lib/switchport_mode/log_off", "raw/switchport_mode", "prebuilt/switchport_mode",
     1.3, None),
    ("switchport mode, logging on", "lib/switchport_mode/log_on", "raw/switchport_mode", "prebuilt/switchport_mode",
     None, None),
    ("trunk allowed VLANs (3 probes)", "lib/trunk_allowed/log_off", "raw/trunk_allowed", "prebuilt/trunk_allowed",
     1.3, None),
    ("trunk allowed VLANs, logging on", "lib/trunk_allowed/log_on", "raw/trunk_allowed", "prebuilt/trunk_allowed",
     None, None),
]
for n in (1000, 10000, 100000):
    ROWS.append((f"tesk_get_profilelist, N={n} (vs one walk)", f"lib/profilelist/{n}/log_off", f"raw/walk/{n}",
                 f"prebuilt/walk/{n}", 2.3, n))
    ROWS.append((f"tesk_get_profilelist, N={n}, logging on", f"lib/profilelist/{n}/log_on", f"raw/walk/{n}",
                 f"prebuilt/walk/{n}", None, n))
ROWS += [
    ("13-TLV notification, one-call decoder", "lib/decode_one_call/log_off", "raw/decode", None, 1.5, None),
    ("13-TLV notification, one-call decoder, logging on", "lib/decode_one_call/log_on", "raw/decode", None, None,
     None),
    ("13-TLV notification, per-TLV calls", "lib/decode_per_tlv/log_off", "raw/decode", None, None, None),
    ("13-TLV notification, per-TLV, logging on", "lib/decode_per_tlv/log_on", "raw/decode", None, None, None),
]


# What a change to every call may cost, new against old, logging off.
AGAINST_GOAL = 1.02


def iterations(case):
    m = re.search(r"/(\d+)(/|$)", case)
    if not m:
        return 300
    n = int(m.group(1))
    return {1000: 30, 10000: 3}.get(n, 1)


def bench_cmd(args, store=None):
    cmd = [args.bench]
    if args.store:
        # Each process gets a store directory of its own: every run empties
        # and seeds its store.
        cmd += ["--store", store or tempfile.mkdtemp(prefix="store-", dir=args.store)]
    return cmd


def callgrind(args, case, env=None):
    n = iterations(case)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}"]
        cmd += bench_cmd(args) + ["--count", case, str(n)]
        r = subprocess.run(cmd, capture_output=True, text=True, env=env)
        if r.returncode != 0:
            raise RuntimeError(f"{case}: {r.stderr[-400:]}")
        with open(out) as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    return int(line.split()[1]) / n
    raise RuntimeError(f"{case}: no totals")


def against(args):
    """The library's cases in this build against the same cases in another."""
    old = argparse.Namespace(**{**vars(args), "bench": args.against})
    # Both builds' libraries over this build's platform, so that the ratio is
    # the library's alone.
    platform = os.path.join(os.path.dirname(os.path.abspath(args.bench)), "..", "standin")
    env = {**os.environ, "LD_LIBRARY_PATH": platform}
    known = set(subprocess.run(bench_cmd(args) + ["--list"], capture_output=True, text=True,
                               check=True).stdout.split())
    rows = [r for r in ROWS if r[1] in known and (r[5] is None or r[5] <= 1000)]
    jobs = [(b, r[1], env) for r in rows for b in (old, args)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        counts = list(ex.map(lambda j: callgrind(*j), jobs))
    print(f"Instructions per call (callgrind): {args.bench} against {args.against}.")
    print()
    print("| call | before | now | ratio | goal | verdict |")
    print("|---|---|---|---|---|---|")
    failed = 0
    for i, (label, lib, _, _, _, _) in enumerate(rows):
        before, now = counts[2 * i], counts[2 * i + 1]
        verdict, limit = "-", "-"
        if lib.endswith("/log_off"):
            limit = f"<= {AGAINST_GOAL:.2f}x"
            verdict = "met" if now / before <= AGAINST_GOAL else "NOT met"
            failed += verdict != "met"
        print(f"| {label} | {before:.0f} | {now:.0f} | {now / before:.4f}x | {limit} | {verdict} |")
    return 1 if failed else 0


def timings(args, cases):
    filt = "^(" + "|".join(re.escape(c) for c in sorted(cases)) + ")$"
    cmd = bench_cmd(args) + [f"--benchmark_filter={filt}", f"--benchmark_repetitions={args.reps}",
                             "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.05",
                             "--benchmark_report_aggregates_only=true", "--benchmark_format=json"]
    r = subprocess.run(cmd, capture_output=True, text=True, check=True)
    data = json.loads(r.stdout)
    med = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            med[b["run_name"]] = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return med


def fmt_ratio(a, b):
    return f"{a / b:.2f}x" if a is not None and b else "-"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bench", default=DEFAULT_BENCH)
    p.add_argument("--store", help="run on the LMDB store, in fresh directories under DIR")
    p.add_argument("--no-time", action="store_true")
    p.add_argument("--no-callgrind", action="store_true")
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--against", help="another build's bench_ratios: the instruction ratio of the library's calls")
    args = p.parse_args()
    if args.against:
        return against(args)

    known = set(subprocess.run(bench_cmd(args) + ["--list"], capture_output=True, text=True,
                               check=True).stdout.split())
    rows = [r for r in ROWS if r[1] in known]
    cases = sorted({c for r in rows for c in r[1:4] if c})

    ir = {}
    if not args.no_callgrind:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
            for case, v in zip(cases, ex.map(lambda c: callgrind(args, c), cases)):
                ir[case] = v
    ns = {} if args.no_time else timings(args, cases)

    store = "LMDB store" if args.store else "in-memory store"
    print(f"Store: {store}. Instructions per call (callgrind) and median ns per call (interleaved runs).")
    print()
    print("| call | lib instr | raw instr | ratio (instr) | vs prebuilt | lib ns | raw ns | ratio (time) "
          "| ns/profile | goal | verdict |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    failed = 0
    for label, lib, raw, pre, goal, n in rows:
        li, ri, pi = ir.get(lib), ir.get(raw), ir.get(pre) if pre else None
        lt, rt = ns.get(lib), ns.get(raw)
        per = f"{lt / n:.0f}" if lt is not None and n else "-"
        verdict = "-"
        if goal is not None:
            measured = li / ri if li and ri else (lt / rt if lt and rt else None)
            if measured is None:
                verdict = "not measured"
            elif measured <= goal:
                verdict = "met"
            else:
                verdict = "NOT met"
                failed += 1
        cells = [label]
        cells += [f"{li:.0f}", f"{ri:.0f}", fmt_ratio(li, ri), fmt_ratio(li, pi)] if li and ri else ["-"] * 4
        cells += [f"{lt:.0f}", f"{rt:.0f}", fmt_ratio(lt, rt)] if lt and rt else ["-"] * 3
        cells += [per, f"<= {goal:.2f}x" if goal else "-", verdict]
        print("| " + " | ".join(cells) + " |")
    print()
    print("Verdicts go by the instruction ratio where it was measured, else by the time ratio.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
