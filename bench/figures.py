#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The pictures of docs/performance.md, from the benchmarks' own output.

Runs, in one go, on the build in --build (default build/gcc):
  - bench/scale.py (the tools at 1e3 - 1e5 profiles): scale.json, scale.md;
  - bench/ratios.py --no-time on the LMDB store (callgrind's instruction
    counts of the library's calls and of the platform calls they make):
    ratios.md;
  - bench_store's publish-to-receive and bare-datagram cases (Google
    Benchmark, five repetitions): store.json;
saves that output in --data (default <build>/bench/figures) and draws from
it, with matplotlib, into docs/img/:
  scale.png          loader and dump: time and peak memory per profile
  instructions.png   the library's instructions per call beside the
                     platform calls'
  notify.png         notification latency beside a bare datagram
--reuse draws from the saved output without measuring again.

Debian's python3-matplotlib serves /usr/bin/python3, hence the first line.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend)

import scale  # noqa: E402  (bench/scale.py, beside this file: its steps' counts and goal 2's limit)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STORE_FILTER = "publish_receive|raw_datagram"


def measure(args):
    os.makedirs(args.data, exist_ok=True)
    scale_md = os.path.join(args.data, "scale.md")
    with open(scale_md, "w") as out:
        cmd = [sys.executable, os.path.join(HERE, "scale.py"), "--json", os.path.join(args.data, "scale.json"),
               "--bin-dir", os.path.join(args.build, "tools"),
               "--floor", os.path.join(args.build, "bench", "bench_floor")]
        if args.max:
            cmd += ["--max", str(args.max)]
        subprocess.run(cmd, stdout=out, check=True)
    with tempfile.TemporaryDirectory(prefix="teskrova-ratios-") as stores, \
            open(os.path.join(args.data, "ratios.md"), "w") as out:
        # Exits 1 when a goal is not met: the picture shows it all the same.
        r = subprocess.run([sys.executable, os.path.join(HERE, "ratios.py"), "--no-time", "--store", stores,
                            "--bench", os.path.join(args.build, "bench", "bench_ratios")], stdout=out)
        if r.returncode not in (0, 1):
            raise SystemExit(f"bench/ratios.py failed with exit status {r.returncode}")
    with open(os.path.join(args.data, "store.json"), "w") as out:
        subprocess.run([os.path.join(args.build, "bench", "bench_store"), f"--benchmark_filter={STORE_FILTER}",
                        "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json"], stdout=out, check=True)


def draw_scale(data, path):
    runs = data["runs"]
    ns = sorted(int(n) for n in runs)
    steps = [("fresh", "fresh load"), ("reload", "reload, no change"), ("dry run", "dry run (-n)"),
             ("dump", "teskrova dump"), ("floor", "floor: seed helpers, one batch"),
             ("empty {}", "2N empty objects (-n), per object")]
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    for step, label in steps:
        per = [scale.count(step, n) for n in ns]
        style = "--" if step == "floor" else "-"
        left.plot(ns, [runs[str(n)][step]["seconds"] / c * 1e6 for n, c in zip(ns, per)], style, marker="o",
                  label=label)
        if step != "empty {}":
            right.plot(ns, [runs[str(n)][step]["maxrss"] / n / 1024 for n in ns], style, marker="o", label=label)
    right.plot(ns, [scale.memory_limit(data["sizes"][str(n)]["file"]) / n / 1024 for n in ns], ":", color="grey",
               label="goal 2's limit: 3 x the file + 32 MiB")
    left.set_title("time per profile (flat = linear)")
    left.set_ylabel("µs per profile")
    right.set_title("peak RSS per profile")
    right.set_ylabel("KiB per profile")
    for ax in (left, right):
        ax.set_xscale("log")
        ax.set_xlabel("profiles (4 commands, 2 interfaces each)")
        ax.set_ylim(bottom=0)
        ax.grid(True, alpha=0.3)
    left.legend(fontsize=7)
    right.legend(fontsize=7)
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


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "gcc"), help="a -DTESK_BENCH=ON build")
    p.add_argument("--data", help="where the benchmarks' output is kept (default <build>/bench/figures)")
    p.add_argument("--out", default=os.path.join(ROOT, "docs", "img"))
    p.add_argument("--max", type=int, help="bench/scale.py's largest size")
    p.add_argument("--reuse", action="store_true", help="draw from the saved output; measure nothing")
    args = p.parse_args()
    args.data = args.data or os.path.join(args.build, "bench", "figures")
    if not args.reuse:
        measure(args)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.data, "scale.json")) as f:
        draw_scale(json.load(f), os.path.join(args.out, "scale.png"))
    draw_instructions(read_ratios(os.path.join(args.data, "ratios.md")), os.path.join(args.out, "instructions.png"))
    with open(os.path.join(args.data, "store.json")) as f:
        draw_notify(json.load(f), os.path.join(args.out, "notify.png"))
    print(f"scale.png, instructions.png, notify.png in {args.out}; the figures in {args.data}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
