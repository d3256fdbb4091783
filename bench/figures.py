#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The pictures and the goal table of docs/performance.md, from one run.

Measures, in one go, on the build in --build (default build/gcc, a
-DTESK_BENCH=ON Release build):
  - bench/scale.py: the tools at 1e3 - 1e5 profiles beside the SQLite and
    Redis peers (bench_peer): scale.json, scale.md;
  - bench_change 1000: a change's way to a subscriber's decoded result
    beside its floor (p50, p99); under strace, bench_change 200's
    data syncs counted (fdatasync, fsync, msync of the map): change.json;
  - bench_read_path --count under callgrind at two counts: instructions a
    key of rova_getnext and a bare LMDB cursor step, and a profile of
    tesk_get_all_profiles, one walk with the platform calls and SQLite's
    scan: walks.json;
  - bench/ratios.py --no-time on the LMDB store (ratios.md), and the
    in-memory tesk_get_profile against its platform calls (memory.json);
  - bench_store's publish-to-receive and bare-datagram cases (store.json);
  - with a fuzz build (--fuzz, default build/fuzz from fuzz/run.sh),
    fuzz_store alone for 20 s from a copy of its corpus (fuzz.json);
keeps that output in --data (default <build>/bench/figures), writes
figures.json there (every goal of the host-store work as one row:
measured, ratio, limit, verdict; and each picture's numbers) and draws,
with matplotlib, into docs/img/:
  loader-dump.png    the tools' load and dump beside SQLite's and Redis's:
                     time and anonymous peak per profile
  change.png         change-to-decoded latency, p50 and p99, beside its floor
  walks.png          walk instructions a key beside a bare cursor and SQLite
  instructions.png   the library's instructions per call beside the platform
                     calls' (bench/ratios.py)
  notify.png         notification latency beside a bare datagram
--reuse draws from the saved output without measuring again.

Debian's python3-matplotlib serves /usr/bin/python3, hence the first line.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend)

import ratios  # noqa: E402  (bench/ratios.py: its callgrind count of one case)
import scale  # noqa: E402  (bench/scale.py, beside this file: its steps and limits)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STORE_FILTER = "publish_receive|raw_datagram"
CHANGES = 1000
SYNC_CHANGES = 200
FUZZ_SECONDS = 20
# bench_read_path --count cases: (case, two counts, keys an iteration).
WALK_CASES = (("rova_getnext", 20000, 60000, 1), ("mdb_cursor_next", 20000, 60000, 1),
              ("all_profiles", 2, 6, 10000), ("profile_walk", 2, 6, 10000), ("sqlite_scan", 2, 6, 10000))
GOALS = {"change_p50": 1.5, "getnext": 2.0, "all_profiles": 1.3, "vs_sqlite": 1.0, "memory_get_profile": 1.25,
         "fuzz_rate": 5000}


def bench(args, name):
    return os.path.join(args.build, "bench", name)


def save(args, name, data):
    with open(os.path.join(args.data, name), "w") as f:
        json.dump(data, f, indent=1)


def load(args, name):
    path = os.path.join(args.data, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def measure_change(args):
    r = subprocess.run([bench(args, "bench_change"), str(CHANGES)], capture_output=True, text=True, check=True)
    data = json.loads(r.stdout.strip().splitlines()[-1])
    if shutil.which("strace"):
        # -ff: a log per process, so that no call is split by another's.
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["strace", "-ff", "-e", "trace=fdatasync,fsync,msync", "-o", os.path.join(tmp, "s"),
                            bench(args, "bench_change"), str(SYNC_CHANGES)], capture_output=True, check=True)
            lines = []
            for name in os.listdir(tmp):
                with open(os.path.join(tmp, name)) as f:
                    lines += f.read().splitlines()
            data["sync_changes"] = SYNC_CHANGES
            data.update(count_syncs(lines))
    else:
        print("figures.py: no strace: the syncs are not counted", file=sys.stderr)
    save(args, "change.json", data)


def count_syncs(lines):
    """The data syncs of a strace log: fdatasync and fsync calls, and msync
    of more than one page: a commit written through the map syncs the map
    (the data), then its meta page alone, as a commit from the heap makes
    an fdatasync, then writes its meta page to a descriptor opened with
    O_DSYNC, which no call counts."""
    data = meta = 0
    for line in lines:
        m = re.match(r"(fdatasync|fsync|msync)\(([^)]*)\)\s*= 0", line)
        if not m:
            continue
        if m.group(1) != "msync":
            data += 1
            continue
        length = int(m.group(2).split(",")[1])
        if length > os.sysconf("SC_PAGE_SIZE"):
            data += 1
        else:
            meta += 1
    return {"data_syncs": data, "meta_syncs": meta}


def callgrind_count(cmd):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=*counted_loop*",
                        f"--callgrind-out-file={out}"] + cmd, capture_output=True, check=True)
        with open(out) as f:
            for line in f:
                if line.startswith("totals:"):
                    return int(line.split()[1])
    raise RuntimeError(f"{cmd}: no totals")


def measure_walks(args):
    """Instructions a key: the difference of two counts over the difference
    of their keys, so that the set-up of a count cancels out."""
    jobs = [(case, n) for case, lo, hi, _ in WALK_CASES for n in (lo, hi)]
    with ThreadPoolExecutor(args.jobs) as ex:
        counts = list(ex.map(lambda j: callgrind_count([bench(args, "bench_read_path"), "--count", j[0], str(j[1])]),
                             jobs))
    data = {}
    for i, (case, lo, hi, per) in enumerate(WALK_CASES):
        data[case] = (counts[2 * i + 1] - counts[2 * i]) / ((hi - lo) * per)
    # The list against SQLite's scan by time too: medians of five, the two
    # taking turns in one process.
    r = subprocess.run([bench(args, "bench_read_path"), "--benchmark_filter=^(all_profiles|sqlite_scan)$",
                        "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json"], capture_output=True, text=True, check=True)
    for b in json.loads(r.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            data[b["run_name"] + "_ns"] = b["real_time"] if b["time_unit"] == "ns" else None
    save(args, "walks.json", data)


def measure_memory(args):
    """The in-memory store's tesk_get_profile beside its platform calls."""
    ns = argparse.Namespace(bench=bench(args, "bench_ratios"), store=None)
    with ThreadPoolExecutor(2) as ex:
        lib, raw = ex.map(lambda c: ratios.callgrind(ns, c), ("lib/get_profile/log_off", "raw/get_profile"))
    save(args, "memory.json", {"get_profile": lib, "platform_calls": raw})


def measure_fuzz(args):
    target = os.path.join(args.fuzz, "fuzz", "fuzz_store")
    if not os.path.exists(target):
        print(f"figures.py: no {target} (fuzz/run.sh builds it): the fuzzer's rate is not measured",
              file=sys.stderr)
        return
    with tempfile.TemporaryDirectory(prefix="teskrova-fuzz-") as corpus:
        shutil.copytree(os.path.join(ROOT, "fuzz", "corpus", "store"), corpus, dirs_exist_ok=True)
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1",
                   UBSAN_OPTIONS="halt_on_error=1")
        r = subprocess.run([target, f"-max_total_time={FUZZ_SECONDS}", "-timeout=10", corpus], env=env,
                           capture_output=True, text=True)
    rates = re.findall(r"DONE .*exec/s: (\d+)", r.stderr)
    if r.returncode != 0 or not rates:
        raise SystemExit(f"fuzz_store failed or reported no rate:\n{r.stderr[-800:]}")
    save(args, "fuzz.json", {"seconds": FUZZ_SECONDS, "exec_per_s": int(rates[-1])})


def measure(args):
    os.makedirs(args.data, exist_ok=True)
    with open(os.path.join(args.data, "scale.md"), "w") as out:
        cmd = [sys.executable, os.path.join(HERE, "scale.py"), "--json", os.path.join(args.data, "scale.json"),
               "--bin-dir", os.path.join(args.build, "tools"), "--floor", bench(args, "bench_floor"),
               "--peer", bench(args, "bench_peer")]
        if args.max:
            cmd += ["--max", str(args.max)]
        subprocess.run(cmd, stdout=out, check=True)
    measure_change(args)
    measure_walks(args)
    measure_memory(args)
    with tempfile.TemporaryDirectory(prefix="teskrova-ratios-") as stores, \
            open(os.path.join(args.data, "ratios.md"), "w") as out:
        # Exits 1 when a goal is not met: the picture shows it all the same.
        r = subprocess.run([sys.executable, os.path.join(HERE, "ratios.py"), "--no-time", "--store", stores,
                            "--jobs", str(args.jobs), "--bench", bench(args, "bench_ratios")], stdout=out)
        if r.returncode not in (0, 1):
            raise SystemExit(f"bench/ratios.py failed with exit status {r.returncode}")
    with open(os.path.join(args.data, "store.json"), "w") as out:
        subprocess.run([bench(args, "bench_store"), f"--benchmark_filter={STORE_FILTER}",
                        "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json"], stdout=out, check=True)
    measure_fuzz(args)


def row(goal, measured, ratio, limit, at_most=True):
    met = ratio <= limit if at_most else ratio >= limit
    return {"goal": goal, "measured": measured, "ratio": round(ratio, 3), "limit": limit,
            "verdict": "met" if met else "not met"}


def goal_rows(args):
    """One row a goal, from the saved output (a figure not measured is left
    out)."""
    rows = []
    change = load(args, "change.json")
    if change:
        rows.append(row("change to a subscriber's decoded result, p50, against the floor",
                        f"{change['change_p50_us']:.0f} µs vs {change['floor_p50_us']:.0f} µs "
                        f"(p99 {change['change_p99_us']:.0f} vs {change['floor_p99_us']:.0f})",
                        change["change_p50_us"] / change["floor_p50_us"], GOALS["change_p50"]))
        if change.get("data_syncs") is not None:
            n = change["sync_changes"]
            per = (change["data_syncs"] - n) / n  # the floor's n commits sync once each
            rows.append(row("data syncs per committed batch (a change): fdatasync, or msync of the map",
                            f"{change['data_syncs']} for {n} changes and {n} floor commits "
                            f"(and {change['meta_syncs']} msync of a meta page)", per, 1.02))
    walks = load(args, "walks.json")
    if walks:
        rows.append(row("rova_getnext on LMDB against a bare cursor step (instructions a key)",
                        f"{walks['rova_getnext']:.0f} vs {walks['mdb_cursor_next']:.0f}",
                        walks["rova_getnext"] / walks["mdb_cursor_next"], GOALS["getnext"]))
        rows.append(row("tesk_get_all_profiles against one walk (instructions a profile)",
                        f"{walks['all_profiles']:.0f} vs {walks['profile_walk']:.0f}",
                        walks["all_profiles"] / walks["profile_walk"], GOALS["all_profiles"]))
        rows.append(row("listing all profiles against SQLite's indexed scan (instructions a profile)",
                        f"{walks['all_profiles']:.0f} vs {walks['sqlite_scan']:.0f}",
                        walks["all_profiles"] / walks["sqlite_scan"], GOALS["vs_sqlite"]))
        if walks.get("all_profiles_ns") and walks.get("sqlite_scan_ns"):
            rows.append(row("listing all profiles against SQLite's indexed scan (time, medians of five)",
                            f"{walks['all_profiles_ns']:,.0f} vs {walks['sqlite_scan_ns']:,.0f} ns",
                            walks["all_profiles_ns"] / walks["sqlite_scan_ns"], GOALS["vs_sqlite"]))
    memory = load(args, "memory.json")
    if memory:
        rows.append(row("in-memory tesk_get_profile against its platform calls (instructions)",
                        f"{memory['get_profile']:.0f} vs {memory['platform_calls']:.0f}",
                        memory["get_profile"] / memory["platform_calls"], GOALS["memory_get_profile"]))
    sc = load(args, "scale.json")
    if sc:
        by_goal = {}
        for g in sc["goals"]:
            by_goal.setdefault((g["goal"], g["what"].split(":")[0]), []).append(g)
        top = scale.sci(max(int(n) for n in sc["runs"]))
        for key, kind, label in (((5, "fresh load at " + top), None, f"fresh load of {top}: wall time against CPU"),
                                 ((2, "fresh"), "anonymous", f"fresh load's anonymous peak at {top}"),
                                 ((4, "dump"), "anonymous", f"dump's anonymous peak above an empty store's at {top}")):
            for g in by_goal.get(key, []):
                if kind is None or kind in g["what"]:
                    rows.append({"goal": label, "measured": g["measured"], "ratio": round(g["ratio"], 3),
                                 "limit": g["limit"] if key[0] == 5 else f"{g['what'].split('limit ')[-1]}",
                                 "verdict": g["verdict"]})
    fuzz = load(args, "fuzz.json")
    if fuzz:
        rows.append(row(f"fuzz_store executions a second ({fuzz['seconds']} s alone)", f"{fuzz['exec_per_s']}",
                        fuzz["exec_per_s"] / GOALS["fuzz_rate"], 1.0, at_most=False))
    return rows


LOADER_SERIES = (("fresh", "teskrova-load, fresh", "-", "tab:blue"),
                 ("floor", "floor: encode + one batch", "--", "tab:blue"),
                 ("sqlite load", "SQLite: one transaction, WAL, synchronous=FULL", "-", "tab:green"),
                 ("redis load", "Redis: pipelined SET, appendfsync always", "-", "tab:red"))
DUMP_SERIES = (("dump", "teskrova dump", "-", "tab:blue"),
               ("sqlite dump", "SQLite: full scan in key order", "-", "tab:green"),
               ("redis dump", "Redis: SCAN + pipelined GET", "-", "tab:red"))


def draw_loader_dump(data, path):
    """Loader (top) and dump (bottom): time and anonymous peak per profile."""
    runs = data["runs"]
    ns = sorted(int(n) for n in runs)
    fig, axes = plt.subplots(2, 2, figsize=(11, 7.5))
    for (left, right), series, what in ((axes[0], LOADER_SERIES, "load"), (axes[1], DUMP_SERIES, "dump")):
        for step, label, style, color in series:
            if step not in runs[str(ns[0])]:
                continue
            rs = [runs[str(n)][step] for n in ns]
            left.plot(ns, [r["seconds"] / n * 1e6 for r, n in zip(rs, ns)], style, color=color, marker="o",
                      label=label)
            right.plot(ns, [scale.peer_anon(r) / n / 1024 for r, n in zip(rs, ns)], style, color=color, marker="o",
                       label=label + (" (client + server)" if "redis" in step else ""))
        left.set_title(f"{what}: wall time per profile")
        left.set_ylabel("µs per profile")
        right.set_title(f"{what}: anonymous peak per profile")
        right.set_ylabel("KiB per profile")
        for ax in (left, right):
            ax.set_xscale("log")
            ax.set_xlabel("profiles (4 commands, 2 interfaces each: 9 records)")
            ax.set_ylim(bottom=0)
            ax.grid(True, alpha=0.3)
            ax.legend(fontsize=7)
    axes[0][1].plot(ns, [scale.memory_limit(data["sizes"][str(n)]["file"]) / n / 1024 for n in ns], ":",
                    color="grey", label="limit: 3 x the file + 32 MiB")
    axes[0][1].legend(fontsize=7)
    axes[1][1].plot(ns, [(runs[str(n)]["start"]["anon"] + scale.DUMP_SLACK) / n / 1024 for n in ns], ":",
                    color="grey", label="limit: an empty store's dump + 64 MiB")
    axes[1][1].legend(fontsize=7)
    fig.suptitle("the loader and the dump beside SQLite and Redis, the same records, measured in one run",
                 fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_change(change, path):
    fig, ax = plt.subplots(figsize=(7, 3))
    labels = ["floor: one durable LMDB commit\n+ one datagram", "a change: batch + outbox,\nsend, decode"]
    for i, q in enumerate(("p50", "p99")):
        vals = [change[f"floor_{q}_us"], change[f"change_{q}_us"]]
        ys = [y + (0.2 if i else -0.2) for y in range(2)]
        ax.barh(ys, vals, 0.38, label=q, color="tab:blue" if i == 0 else "tab:orange")
        for y, v in zip(ys, vals):
            ax.annotate(f"{v:,.0f} µs", (v, y), textcoords="offset points", xytext=(4, -3), fontsize=8)
    ax.set_yticks(range(2))
    ax.set_yticklabels(labels, fontsize=8)
    ax.set_xlabel(f"µs, change to a subscriber's decoded result ({change['changes']} each, taking turns)")
    ax.set_title(f"change-to-decoded latency: p50 ratio {change['ratio_p50']:.2f} (limit 1.5)")
    ax.set_xlim(right=max(change["floor_p99_us"], change["change_p99_us"]) * 1.35)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_walks(walks, path):
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 3.8))
    groups = ((left, "a step of a walk, per key", (("rova_getnext", "rova_getnext\n(LMDB stand-in)"),
                                                   ("mdb_cursor_next", "bare cursor\nMDB_NEXT")),
               (GOALS["getnext"] * walks["mdb_cursor_next"], "limit: 2 x the cursor step")),
              (right, "listing all profiles, per profile", (("all_profiles", "tesk_get_all_profiles"),
                                                           ("profile_walk", "one walk with\nthe platform calls"),
                                                           ("sqlite_scan", "SQLite scan by\nprimary key")),
               (GOALS["all_profiles"] * walks["profile_walk"], "limit: 1.3 x one walk")))
    for ax, title, cases, (limit, limit_label) in groups:
        ax.axhline(limit, linestyle=":", color="tab:red", label=limit_label)
        ax.legend(fontsize=8, loc="upper right")
        vals = [walks[c] for c, _ in cases]
        ax.bar(range(len(cases)), vals, 0.55, color=["tab:blue"] + ["tab:grey"] * (len(cases) - 1))
        for i, v in enumerate(vals):
            ax.annotate(f"{v:,.0f}", (i, v), textcoords="offset points", xytext=(0, 3), ha="center", fontsize=8)
        ax.set_xticks(range(len(cases)))
        ax.set_xticklabels([label for _, label in cases], fontsize=8)
        ax.set_title(title, fontsize=10)
        ax.set_ylim(top=max(vals) * 1.15)
        ax.grid(True, axis="y", alpha=0.3)
    left.set_ylabel("instructions (callgrind)")
    fig.suptitle("walk instructions: bench_read_path --count, 10,000 profiles of three commands", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def read_ratios(path):
    """The rows with a goal (logging off) of bench/ratios.py's table."""
    rows = []
    with open(path) as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 11 or not re.fullmatch(r"\d+", cells[1]) or cells[9] == "-":
                continue
            rows.append((cells[0], float(cells[1]), float(cells[2]), cells[3]))
    return rows


def draw_instructions(rows, path):
    """Single calls on the left; per profile of a list, and the decoder, on
    the right (a scale of their own)."""
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), gridspec_kw={"width_ratios": [4, 4]})
    groups = ([], [])
    for label, li, ri, r in rows:
        m = re.search(r"N=(\d+)", label)
        if m:
            n = int(m.group(1))
            groups[1].append((f"profile list\nN={n}\n(per profile)", li / n, ri / n, r))
        elif "notification" in label:
            groups[1].append(("13-TLV\nnotification\n(one-call)", li, ri, r))
        else:
            groups[0].append((label.replace(", logging off", "").replace(" (", "\n("), li, ri, r))
    for ax, group in zip(axes, groups):
        x = range(len(group))
        ax.bar([i - 0.2 for i in x], [g[1] for g in group], 0.4, label="libteskrova call")
        ax.bar([i + 0.2 for i in x], [g[2] for g in group], 0.4, label="the platform calls it makes")
        for i, g in zip(x, group):
            ax.annotate(g[3], (i, max(g[1], g[2])), textcoords="offset points", xytext=(0, 3), ha="center",
                        fontsize=8)
        ax.set_xticks(list(x))
        ax.set_xticklabels([g[0] for g in group], fontsize=7)
        ax.set_ylim(top=max(max(g[1], g[2]) for g in group) * 1.12)
        ax.grid(True, axis="y", alpha=0.3)
    axes[0].set_ylabel("instructions per call (callgrind)")
    axes[0].set_title("queries", fontsize=10)
    axes[1].set_title("per profile of a list (raw: one walk, a list needs two); the decoder", fontsize=10)
    axes[0].legend(fontsize=8)
    fig.suptitle("the library's instructions beside the platform calls' (LMDB store, logging off)", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def draw_notify(store, path):
    unit = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
    med, dev = {}, {}
    for b in store["benchmarks"]:
        if b.get("aggregate_name") in ("median", "stddev"):
            (med if b["aggregate_name"] == "median" else dev)[b["run_name"]] = b["real_time"] * unit[b["time_unit"]]
    names = sorted(med)
    labels = {"publish_receive/lmdb": "standin_publish + standin_msg_recv\n(own subscriber, store directory)",
              "raw_datagram": "bare send + recv\n(Unix datagram socket pair)"}
    fig, ax = plt.subplots(figsize=(7, 3.2))
    ax.barh(range(len(names)), [med[n] for n in names], xerr=[dev.get(n, 0) for n in names], color="tab:blue")
    for i, n in enumerate(names):
        ax.annotate(f"{med[n]:.1f} µs", (med[n] + dev.get(n, 0), i), textcoords="offset points", xytext=(6, -3),
                    fontsize=8)
    ax.set_yticks(range(len(names)))
    ax.set_yticklabels([labels.get(n, n) for n in names], fontsize=8)
    ax.set_xlabel("µs per 64-byte notification, publish to receive (median of 5, ±stddev)")
    ax.set_title("notification latency")
    ax.set_xlim(right=max(med.values()) * 1.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def print_goals(rows):
    print("| goal | measured | ratio | limit | verdict |")
    print("|---|---|---:|---|---|")
    for g in rows:
        print(f"| {g['goal']} | {g['measured']} | {g['ratio']:.2f} | {g['limit']} | {g['verdict']} |")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "gcc"), help="a -DTESK_BENCH=ON build")
    p.add_argument("--fuzz", default=os.path.join(ROOT, "build", "fuzz"), help="fuzz/run.sh's build")
    p.add_argument("--data", help="where the benchmarks' output is kept (default <build>/bench/figures)")
    p.add_argument("--out", default=os.path.join(ROOT, "docs", "img"))
    p.add_argument("--max", type=int, help="bench/scale.py's largest size")
    p.add_argument("--jobs", type=int, default=4, help="callgrind processes at once")
    p.add_argument("--reuse", action="store_true", help="draw from the saved output; measure nothing")
    args = p.parse_args()
    args.data = args.data or os.path.join(args.build, "bench", "figures")
    if not args.reuse:
        measure(args)
    os.makedirs(args.out, exist_ok=True)
    sc = load(args, "scale.json")
    draw_loader_dump(sc, os.path.join(args.out, "loader-dump.png"))
    change, walks = load(args, "change.json"), load(args, "walks.json")
    draw_change(change, os.path.join(args.out, "change.png"))
    draw_walks(walks, os.path.join(args.out, "walks.png"))
    draw_instructions(read_ratios(os.path.join(args.data, "ratios.md")), os.path.join(args.out, "instructions.png"))
    store = load(args, "store.json")
    draw_notify(store, os.path.join(args.out, "notify.png"))
    rows = goal_rows(args)
    save(args, "figures.json", {"goals": rows, "scale": sc, "change": change, "walks": walks,
                                "memory": load(args, "memory.json"), "fuzz": load(args, "fuzz.json"),
                                "ratios": read_ratios(os.path.join(args.data, "ratios.md")), "store": store})
    print_goals(rows)
    print()
    with open(os.path.join(args.data, "scale.md")) as f:
        print(f.read())
    print(f"loader-dump.png, change.png, walks.png, instructions.png, notify.png in {args.out}; "
          f"the figures in {args.data} (figures.json)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
