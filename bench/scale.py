#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The tools at a large switch's scale: teskrova-load and teskrova dump at
1e3, 1e4 and 1e5 profiles, against the encode-and-commit floor.

Generates a configuration of N profiles (4 commands and 2 interfaces each)
and runs the real binaries on a store of their own (TESKROVA_STORE in a
temporary directory), one child process per step, measuring each child's
wall time and peak RSS (wait4's ru_maxrss; beside it the peak of anonymous
memory, sampled from /proc every few milliseconds):

  dry run   teskrova-load -n FILE on an empty store (the whole plan printed)
  fresh     teskrova-load -q FILE on an empty store
  reload    teskrova-load FILE again: "no changes"
  dump      teskrova dump of the loaded store (and of an empty store: the
            process's start)
  floor     bench_floor N: the same records through the stand-in's seed
            helpers in one batch, on an empty store; then teskrova-load -n
            FILE on that store must find 0 changes (the same records)
  empty {}  teskrova-load -n on a file of 2N empty objects (refused: exit 2)

and beside them the same records in two peers, each step a process of
bench_peer (bench/bench_peer.cpp) measured the same way:

  sqlite load   one table keyed like the store (WITHOUT ROWID, the 200-byte
                key as primary key), the records inserted in one
                transaction by a prepared statement; journal WAL,
                synchronous=FULL (the commit is durable)
  sqlite dump   a full scan in key order writing as many bytes as the
                tools' dump
  redis load    SET of every record, pipelined, into a redis-server this
                script starts on a Unix socket in its directory, with
                appendonly yes and appendfsync always (every write durable
                before its reply); the server's anonymous peak is sampled
                too ("server anon")
  redis dump    SCAN + pipelined GETs, writing as many bytes as the dump

A peer that is missing (bench_peer built without SQLite or hiredis, no
redis-server on PATH) is skipped with a message.

Then prints every goal with its measured ratio and a verdict. A step that
fails (an unexpected exit status or output) makes the exit status 1; a goal
not met does so only with --strict.

  bench/scale.py [--max N] [--reps R] [--json FILE] [--bin-dir DIR]
                 [--floor PATH] [--peer PATH] [--work DIR] [--strict]
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build", "gcc")
SIZES = (1000, 10000, 100000)
MIB = 1024 * 1024
LINEAR = 1.25       # goal 1: time per profile, one size against the one below
MEMORY_FACTOR = 3   # goal 2: peak RSS <= 3 x file + 32 MiB
MEMORY_SLACK = 32 * MIB
FLOOR_FACTOR = 3    # goal 3: fresh load <= 3 x the floor
DUMP_SLACK = 64 * MIB  # goal 4: dump peak RSS <= start + 64 MiB
WALL_FACTOR = 2     # a fresh load's wall time <= 2 x its CPU time
RECORDS_PER_PROFILE = 9  # profile, name, interface list, 2 interfaces, 4 commands


class StepFailed(Exception):
    pass


def profile(i):
    """Profile i as a configuration writes it; bench_floor.cpp writes the
    same records."""
    return {"id": i + 1, "name": f"p{i}", "description": f"generated profile {i}", "type": 1, "state": 1,
            "min_port": 1, "max_port": 48, "aux": 0, "switchport_mode": "trunk",
            "trunk_allowed_vlans": "1-10,100-200", "trunk_native_vlan": 1 + i % 4094, "mtu": 9216,
            "interfaces": [ifname(65536 + 2 * i), ifname(65536 + 2 * i + 1)]}


def ifname(index):
    return f"eth{index >> 16}/{index & 0xffff}"


def write_config(path, n):
    with open(path, "w") as f:
        f.write('{"profiles": [\n')
        for i in range(n):
            f.write(json.dumps(profile(i), separators=(",", ":")))
            f.write(",\n" if i + 1 < n else "\n")
        f.write("]}\n")
    return os.path.getsize(path)


def write_empties(path, count):
    with open(path, "w") as f:
        f.write('{"profiles": [' + ", ".join(["{}"] * count) + "]}\n")
    return os.path.getsize(path)


TIME = "/usr/bin/time"  # GNU time


def anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def measured_pid(pid):
    """The process to sample: GNU time's child, once it has one."""
    if not os.path.exists(TIME):
        return pid
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = f.read().split()
        return int(kids[0]) if kids else None
    except (OSError, ValueError):
        return None


def run(cmd, env, out_path, expect=0, also=None):
    """Runs one child; returns its wall time, peak RSS and sampled peak of
    anonymous memory, in seconds and bytes. Standard output goes to
    out_path, standard error beside it.

    A child's ru_maxrss counts the memory of the process it was exec'd from
    (the kernel keeps the larger high-water mark across exec), so that every
    child of this script would weigh at least as much as the script. GNU
    time forks the tool from a process of about a megabyte and reports the
    tool's own ru_maxrss from wait4; without it, this script's wait4 is
    used, and its own size is the floor of every figure.

    With `also` (a server's pid), that process's anonymous memory is
    sampled too: its peak during the step is "server_anon", its figure
    before the step "server_start_anon"."""
    rss_file = out_path + ".rss"
    full = [TIME, "-f", "%M", "-o", rss_file] + cmd if os.path.exists(TIME) else cmd
    also_start = (anon_kib(also) or 0) * 1024 if also else 0
    with open(out_path, "wb") as out, open(out_path + ".err", "wb") as err:
        start = time.perf_counter()
        child = subprocess.Popen(full, env=env, stdout=out, stderr=err)
        peak = [0, 0]
        done = threading.Event()

        def sample():
            pid = None
            while not done.is_set():
                pid = pid or measured_pid(child.pid)
                for i, p in enumerate((pid, also)):
                    v = anon_kib(p) if p else None
                    if v is not None:
                        peak[i] = max(peak[i], v)
                done.wait(0.002)

        sampler = threading.Thread(target=sample)
        sampler.start()
        _, status, usage = os.wait4(child.pid, 0)
        took = time.perf_counter() - start
        done.set()
        sampler.join()
        child.returncode = os.waitstatus_to_exitcode(status)
    maxrss = usage.ru_maxrss
    if full is not cmd:
        # GNU time's file: a "Command exited with non-zero status" line
        # first when it did, then the figure.
        with open(rss_file) as f:
            maxrss = int(f.read().split()[-1])
    if child.returncode != expect:
        with open(out_path + ".err", errors="replace") as f:
            tail = f.read()[-600:]
        raise StepFailed(f"{' '.join(cmd)}: exit status {child.returncode}, expected {expect}\n{tail}")
    res = {"seconds": took, "cpu_seconds": usage.ru_utime + usage.ru_stime, "maxrss": maxrss * 1024,
           "anon": peak[0] * 1024}
    if also:
        res["server_anon"], res["server_start_anon"] = peak[1] * 1024, also_start
    return res


def last_line(path):
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    return lines[-1] if lines else ""


def expect_line(path, want, what):
    got = last_line(path)
    if not want(got):
        raise StepFailed(f"{what}: unexpected output {got!r}")


def measure(args, n, work):
    """One repetition of every step at n profiles."""
    load = os.path.join(args.bin_dir, "teskrova-load")
    cli = os.path.join(args.bin_dir, "teskrova")
    cfg = os.path.join(work, f"config-{n}.json")
    empties = os.path.join(work, f"empties-{2 * n}.json")
    sizes = {"file": write_config(cfg, n), "empties_file": write_empties(empties, 2 * n)}
    res = {}

    def store(name):
        d = os.path.join(work, f"store-{name}")
        shutil.rmtree(d, ignore_errors=True)
        env = dict(os.environ, TESKROVA_STORE=d)
        return env, d

    def out(name):
        return os.path.join(work, f"{name}-{n}.out")

    env, main_store = store("main")
    res["dry run"] = run([load, "-n", cfg], env, out("dry"))
    expect_line(out("dry"), lambda s: s.startswith(f"{9 * n} changes, {n + 4 * n} notifications"), "dry run")
    res["fresh"] = run([load, "-q", cfg], env, out("fresh"))
    res["reload"] = run([load, cfg], env, out("reload"))
    expect_line(out("reload"), lambda s: s == "no changes", "reload")
    res["dump"] = run([cli, "dump"], env, out("dump"))
    # Line by line: a whole parse would make this script, and with it the
    # figure of every later child without GNU time, heavier.
    with open(out("dump")) as f:
        ids = sum(1 for line in f if line.lstrip().startswith('"id":'))
    if ids != n:
        raise StepFailed(f"dump: {ids} profiles, {n} loaded")
    sizes["store"] = os.path.getsize(os.path.join(main_store, "data.mdb"))
    shutil.rmtree(main_store, ignore_errors=True)

    env, empty_store = store("empty")
    os.makedirs(empty_store, mode=0o700)  # the read commands create no store
    res["start"] = run([cli, "dump"], env, out("start"))
    shutil.rmtree(empty_store, ignore_errors=True)

    env, floor_store = store("floor")
    res["floor"] = run([args.floor, str(n)], env, out("floor"))
    with open(out("floor")) as f:
        res["floor"]["inner_seconds"] = json.load(f)["seconds"]
    res["floor check"] = run([load, "-n", cfg], env, out("check"))
    expect_line(out("check"), lambda s: s.startswith("0 changes, 0 notifications"),
                "the floor's store against the file")
    shutil.rmtree(floor_store, ignore_errors=True)

    env, empty_store = store("empties")
    res["empty {}"] = run([load, "-n", empties], env, out("empties"), expect=2)
    expect_line(out("empties") + ".err", lambda s: "problems in" in s, "empty objects")
    shutil.rmtree(empty_store, ignore_errors=True)
    sizes["dump_bytes"] = os.path.getsize(out("dump"))
    res.update(measure_peers(args, n, work, sizes["dump_bytes"], out))
    return res, sizes


def peer_records(path, n):
    """The records a peer's dump reported on its standard error."""
    with open(path + ".err") as f:
        seen = json.loads(f.read().splitlines()[-1])["records"]
    if seen != RECORDS_PER_PROFILE * n:
        raise StepFailed(f"{path}: {seen} records, {RECORDS_PER_PROFILE * n} loaded")


def measure_peers(args, n, work, dump_bytes, out):
    """The peers' load and dump of the same n profiles' records."""
    res = {}
    env = dict(os.environ)
    if "sqlite" in args.peers:
        db = os.path.join(work, "peer.sqlite")
        for f in (db, db + "-wal", db + "-shm"):
            if os.path.exists(f):
                os.remove(f)
        res["sqlite load"] = run([args.peer, "sqlite-load", str(n), db], env, out("sqlite-load"))
        res["sqlite dump"] = run([args.peer, "sqlite-dump", db, str(dump_bytes)], env, out("sqlite-dump"))
        peer_records(out("sqlite-dump"), n)
        sizes_check(out("sqlite-dump"), dump_bytes)
        for f in (db, db + "-wal", db + "-shm"):
            if os.path.exists(f):
                os.remove(f)
    if "redis" in args.peers:
        with RedisServer(os.path.join(work, "redis")) as server:
            res["redis load"] = run([args.peer, "redis-load", str(n), server.socket], env, out("redis-load"),
                                    also=server.pid)
            res["redis dump"] = run([args.peer, "redis-dump", server.socket, str(dump_bytes)], env,
                                    out("redis-dump"), also=server.pid)
        peer_records(out("redis-dump"), n)
        sizes_check(out("redis-dump"), dump_bytes)
    return res


def sizes_check(path, want):
    if os.path.getsize(path) != want:
        raise StepFailed(f"{path}: {os.path.getsize(path)} bytes written, {want} wanted")


class RedisServer:
    """A redis-server of this script's own on a Unix socket in `where`:
    no snapshots, the append-only file synced at every write."""

    def __init__(self, where):
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where, mode=0o700)
        self.where = where
        self.socket = os.path.join(where, "redis.sock")

    def __enter__(self):
        cmd = ["redis-server", "--port", "0", "--unixsocket", self.socket, "--unixsocketperm", "700",
               "--save", "", "--appendonly", "yes", "--appendfsync", "always", "--dir", self.where]
        self.log = open(os.path.join(self.where, "server.log"), "wb")
        self.proc = subprocess.Popen(cmd, stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 10
        while True:
            try:
                with socket.socket(socket.AF_UNIX) as c:
                    c.connect(self.socket)
                    c.sendall(b"PING\r\n")
                    if c.recv(16).startswith(b"+PONG"):
                        break
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise StepFailed(f"redis-server did not start (see {self.where}/server.log)")
            time.sleep(0.02)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.where, ignore_errors=True)
        return False


def available_peers(args):
    """The peers this machine has, each missing one said on stderr."""
    peers = []
    if not args.peer or not os.path.exists(args.peer):
        print(f"scale.py: no bench_peer at {args.peer}: the SQLite and Redis peers are skipped", file=sys.stderr)
        return peers
    for name, probe in (("sqlite", ["sqlite-dump", "/nonexistent/peer.sqlite", "0"]),
                        ("redis", ["redis-dump", "/nonexistent/redis.sock", "0"])):
        r = subprocess.run([args.peer] + probe, capture_output=True)
        if r.returncode == 4:
            print(f"scale.py: bench_peer was built without {name}: that peer is skipped", file=sys.stderr)
        elif name == "redis" and shutil.which("redis-server") is None:
            print("scale.py: no redis-server on PATH: the Redis peer is skipped", file=sys.stderr)
        else:
            peers.append(name)
    return peers


def count(step, n):
    """What a step handles at n profiles: 2n empty objects for "empty {}",
    else the n profiles."""
    return 2 * n if step == "empty {}" else n


def memory_limit(file_size):
    """Goal 2's limit for a configuration file of file_size bytes."""
    return MEMORY_FACTOR * file_size + MEMORY_SLACK


def best(reps):
    """Per step: the shortest time of the repetitions, the highest memory."""
    out = {}
    for step in reps[0]:
        out[step] = {k: (min if k.endswith("seconds") else max)(r[step][k] for r in reps) for k in reps[0][step]}
    return out


def sci(n):
    """1e5, 2e4: the sizes as the tables name them."""
    mantissa, exponent = f"{n:.0e}".split("e")
    return f"{mantissa}e{int(exponent)}"


def verdict(ratio):
    return "met" if ratio <= 1 else "not met"


def goals(data):
    runs, sizes = data["runs"], data["sizes"]
    ns = sorted(int(n) for n in runs)
    rows = []
    # 1: linear time, each size against the one below it.
    for step, unit in (("fresh", "profile"), ("reload", "profile"), ("dry run", "profile"),
                       ("empty {}", "object")):
        for lo, hi in zip(ns, ns[1:]):
            lo_items, hi_items = count(step, lo), count(step, hi)
            a = runs[str(lo)][step]["seconds"] / lo_items
            b = runs[str(hi)][step]["seconds"] / hi_items
            rows.append({"goal": 1, "what": f"{step}: time per {unit}, {sci(hi_items)} vs {sci(lo_items)}",
                         "measured": f"{b * 1e6:.2f} vs {a * 1e6:.2f} us", "ratio": b / a, "limit": LINEAR,
                         "verdict": verdict(b / a / LINEAR)})
    top = str(ns[-1])
    r, file_size = runs[top], sizes[top]["file"]
    # 2: memory against the file's size. Peak RSS counts the pages of the
    # store's map the process touched, and the one write batch's dirty pages
    # (the floor has them too); the anonymous peak leaves the map out.
    limit = memory_limit(file_size)
    big = sci(int(top))
    for step in ("fresh", "reload", "dry run", "floor"):
        for kind, what in (("maxrss", "peak RSS"), ("anon", "peak anonymous memory")):
            rss = r[step][kind]
            rows.append({"goal": 2 if step != "floor" else "2 (floor)",
                         "what": f"{step}: {what} at {big}, limit 3 x {file_size / MIB:.1f} MiB + 32 MiB",
                         "measured": f"{rss / MIB:.0f} MiB of {limit / MIB:.0f} MiB", "ratio": rss / limit,
                         "limit": 1.0, "verdict": verdict(rss / limit)})
    # A fresh load writes the floor's batch too: its memory beyond the
    # floor's is what the loader adds.
    for kind, what in (("maxrss", "peak RSS"), ("anon", "peak anonymous memory")):
        grown = r["fresh"][kind] - r["floor"][kind]
        rows.append({"goal": "2 (beyond the floor)", "what": f"fresh: {what} beyond the floor's at {big}, limit "
                     f"3 x {file_size / MIB:.1f} MiB + 32 MiB", "measured": f"{grown / MIB:.0f} MiB of "
                     f"{limit / MIB:.0f} MiB", "ratio": grown / limit, "limit": 1.0, "verdict": verdict(grown / limit)})
    # 3: fresh load against the floor.
    ratio = r["fresh"]["seconds"] / r["floor"]["seconds"]
    rows.append({"goal": 3, "what": f"fresh load vs the floor at {big}",
                 "measured": f"{r['fresh']['seconds']:.2f} s vs {r['floor']['seconds']:.2f} s", "ratio": ratio,
                 "limit": FLOOR_FACTOR, "verdict": verdict(ratio / FLOOR_FACTOR)})
    # 5: a fresh load waits on the disk at most as long as it computes.
    ratio = r["fresh"]["seconds"] / max(r["fresh"]["cpu_seconds"], 1e-9)
    rows.append({"goal": 5, "what": f"fresh load at {big}: wall time against its CPU time",
                 "measured": f"{r['fresh']['seconds']:.2f} s on {r['fresh']['cpu_seconds']:.2f} s", "ratio": ratio,
                 "limit": WALL_FACTOR, "verdict": verdict(ratio / WALL_FACTOR)})
    # 4: the dump's memory beyond its start.
    for kind, what in (("maxrss", "peak RSS"), ("anon", "peak anonymous memory")):
        grown = r["dump"][kind] - r["start"][kind]
        rows.append({"goal": 4, "what": f"dump: {what} beyond the start at {big}, limit 64 MiB",
                     "measured": f"{grown / MIB:.0f} MiB ({r['dump'][kind] / MIB:.0f} - "
                                 f"{r['start'][kind] / MIB:.0f})", "ratio": grown / DUMP_SLACK, "limit": 1.0,
                     "verdict": verdict(grown / DUMP_SLACK)})
    return rows


PEER_STEPS = (("fresh", "teskrova-load, fresh"), ("floor", "floor (one batch)"), ("sqlite load", "SQLite load"),
              ("redis load", "Redis load"), ("dump", "teskrova dump"), ("sqlite dump", "SQLite dump"),
              ("redis dump", "Redis dump"))


def peer_anon(r):
    """A step's anonymous peak; for Redis the client's and the server's
    growth over its empty start."""
    return r["anon"] + max(0, r.get("server_anon", 0) - r.get("server_start_anon", 0))


def print_peers(runs):
    """The tools beside the peers: seconds and anonymous peak per size."""
    ns = sorted(runs, key=int)
    print("| step | " + " | ".join(f"{sci(int(n))}: s, anon MiB" for n in ns) + " |")
    print("|---|" + "---:|" * len(ns))
    for step, label in PEER_STEPS:
        if step not in runs[ns[0]]:
            continue
        cells = []
        for n in ns:
            r = runs[n][step]
            server = f" (+ server {(peer_anon(r) - r['anon']) / MIB:.0f})" if "server_anon" in r else ""
            cells.append(f"{r['seconds']:.3f}, {r['anon'] / MIB:.0f}{server}")
        print(f"| {label} | " + " | ".join(cells) + " |")


def print_tables(data, rows):
    runs, sizes = data["runs"], data["sizes"]
    print("| step | profiles | wall s | us/profile | peak RSS MiB | peak anon MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    for n in sorted(runs, key=int):
        for step, r in runs[n].items():
            items = count(step, int(n))
            print(f"| {step} | {items} | {r['seconds']:.3f} | {r['seconds'] / items * 1e6:.2f} | "
                  f"{r['maxrss'] / MIB:.0f} | {r['anon'] / MIB:.0f} |")
    print()
    for n in sorted(sizes, key=int):
        s = sizes[n]
        print(f"{n} profiles: file {s['file'] / MIB:.1f} MiB, store {s['store'] / MIB:.1f} MiB, "
              f"{2 * int(n)} empty objects {s['empties_file'] / 1024:.0f} KiB")
    print()
    print_peers(runs)
    print()
    print("| goal | what | measured | ratio | limit | verdict |")
    print("|---|---|---|---:|---:|---|")
    for g in rows:
        print(f"| {g['goal']} | {g['what']} | {g['measured']} | {g['ratio']:.2f} | {g['limit']:.2f} | "
              f"{g['verdict']} |")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--max", type=int, default=SIZES[-1], help="largest number of profiles (default 1e5)")
    p.add_argument("--reps", type=int, default=0,
                   help="repetitions per size (default: 3 up to 1e4, 1 above); the shortest time counts")
    p.add_argument("--json", help="save the figures and the goals to this file")
    p.add_argument("--bin-dir", default=os.path.join(BUILD, "tools"), help="where teskrova-load and teskrova are")
    p.add_argument("--floor", default=os.path.join(BUILD, "bench", "bench_floor"))
    p.add_argument("--peer", default=os.path.join(BUILD, "bench", "bench_peer"),
                   help="bench_peer, the SQLite and Redis peers ('' for none)")
    p.add_argument("--work", help="a directory for the files and stores (default: a temporary one, removed)")
    p.add_argument("--strict", action="store_true", help="exit 1 when a goal is not met")
    args = p.parse_args()
    sizes = [n for n in SIZES if n <= args.max]
    if not sizes:
        p.error(f"--max must be at least {SIZES[0]}")

    args.peers = available_peers(args)
    work = args.work or tempfile.mkdtemp(prefix="teskrova-scale-")
    os.makedirs(work, exist_ok=True)
    data = {"runs": {}, "sizes": {}}
    try:
        for n in sizes:
            reps = args.reps or (3 if n <= 10000 else 1)
            results = []
            for _ in range(reps):
                res, sz = measure(args, n, work)
                results.append(res)
            data["runs"][str(n)], data["sizes"][str(n)] = best(results), sz
            print(f"{n} profiles measured ({reps} repetition{'s' if reps > 1 else ''})", file=sys.stderr)
    except StepFailed as e:
        print(f"scale.py: {e}", file=sys.stderr)
        return 1
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    rows = goals(data)
    data["goals"] = rows
    print_tables(data, rows)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(data, f, indent=1)
    return 1 if args.strict and any(g["verdict"] != "met" for g in rows if g["goal"] != "2 (floor)") else 0


if __name__ == "__main__":
    sys.exit(main())
