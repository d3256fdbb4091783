#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares what the Wireshark dissector shows (tshark -T json) with what
the tools say of the same notifications.

  compare_dissection.py watch WATCH.jsonl TSHARK.json
      per packet, the fields `teskrova watch --json` printed
  compare_dissection.py verdicts VERDICTS TSHARK.json
      per packet, expert info on exactly the payloads the library refuses,
      and no dissector fault anywhere
  compare_dissection.py generate DIR SEED N
      N payloads of TLV arrays near the notification layouts, garbled at
      random (each file a fuzz input: a control byte 0, then the payload)
"""

import datetime
import json
import os
import random
import struct
import sys

# watch --json's field -> the dissector's field, per kind; list fields
# (one value per TLV) in LISTS.
FIELDS = {
    "profile": {"id": "teskrova.profile_id", "name": "teskrova.name", "type": "teskrova.type",
                "description": "teskrova.description", "max_port": "teskrova.max_ports",
                "min_port": "teskrova.min_ports", "super_profile": "teskrova.super_profile",
                "state": "teskrova.state", "interfaces": "teskrova.interface"},
    "command": {"name": "teskrova.name", "command": "teskrova.cmd", "number": "teskrova.number"},
    "update_delete": {"id": "teskrova.profile_id", "command": "teskrova.cmd"},
}
# What watch adds from elsewhere than the payload (the store, the clock):
# `time` is compared with the packet's time instead.
NOT_IN_PAYLOAD = {"time", "change", "profile_deleted"}
LISTS = {"teskrova.interface"}
# The library's kinds (tesk_get_notif_kind) -> the dissector's.
KINDS = {"profile": {"profile"}, "command": {"command"}, "update_delete": {"update_delete"},
         "unknown": {"unknown"}}
FLAGGED = ("teskrova.refused", "teskrova.unknown_kind")


class Obj(list):
    """A JSON object as its (key, value) pairs: tshark repeats keys (one
    "teskrova.tlv" per TLV), which a dict would drop."""


def pairs(obj):
    """Every (key, value) of a tshark JSON tree, depth first."""
    if isinstance(obj, Obj):
        for key, value in obj:
            yield key, value
            yield from pairs(value)
    elif isinstance(obj, list):
        for item in obj:
            yield from pairs(item)


def packets(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f, object_pairs_hook=Obj)
    out = []
    for packet in doc:
        fields = {}
        for key, value in pairs(packet):
            if isinstance(value, str):
                fields.setdefault(key, []).append(value)
        out.append(fields)
    return out


def as_text(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def compare_watch(watch_path, tshark_path):
    with open(watch_path, encoding="utf-8") as f:
        # A "missed" line tells of notifications that never arrived.
        lines = [j for j in (json.loads(line) for line in f if line.strip()) if j["kind"] != "missed"]
    shown = packets(tshark_path)
    faults = []
    if len(lines) != len(shown):
        faults.append(f"watch printed {len(lines)} notifications, tshark shows {len(shown)} packets")
    for n, (line, fields) in enumerate(zip(lines, shown), 1):
        if "teskrova" not in fields.get("frame.protocols", [""])[0]:
            faults.append(f"packet {n}: not dissected as teskrova")
            continue
        kind = line["kind"]
        if fields.get("teskrova.kind") != [kind]:
            faults.append(f"packet {n}: kind {fields.get('teskrova.kind')}, watch says {kind}")
        received = datetime.datetime.fromisoformat(line["time"].replace("Z", "+00:00")).timestamp()
        captured = float(fields.get("frame.time_epoch", ["0"])[0])
        if abs(received - captured) > 1e-6:
            faults.append(f"packet {n}: captured at {captured}, watch printed {line['time']}")
        for key, value in line.items():
            if key == "kind" or key in NOT_IN_PAYLOAD:
                continue
            field = FIELDS.get(kind, {}).get(key)
            if field is None:
                faults.append(f"packet {n}: watch field {key} has no dissector field")
                continue
            want = [as_text(v) for v in value] if field in LISTS else [as_text(value)]
            got = fields.get(field, [])
            if got != want:
                faults.append(f"packet {n}: {field} is {got}, watch printed {want}")
    return faults


def compare_verdicts(verdicts_path, tshark_path):
    with open(verdicts_path, encoding="utf-8") as f:
        verdicts = [line.strip() for line in f if line.strip()]
    shown = packets(tshark_path)
    faults = []
    if len(verdicts) != len(shown):
        faults.append(f"{len(verdicts)} verdicts, tshark shows {len(shown)} packets")
    for n, (line, fields) in enumerate(zip(verdicts, shown), 1):
        verdict, kind = line.split()
        shown_kind = fields.get("teskrova.kind", ["(none)"])[0]
        if shown_kind not in KINDS[kind]:
            faults.append(f"packet {n}: the library's kind is {kind}, the dissector's {shown_kind}")
        if "teskrova.dissector_fault" in fields:
            faults.append(f"packet {n}: dissector fault {fields.get('_ws.expert.message')}")
        flagged = any(name in fields for name in FLAGGED)
        if flagged != (verdict == "refused"):
            faults.append(f"packet {n}: the library says {verdict}, the dissector "
                          f"{'flags' if flagged else 'does not flag'} it "
                          f"({fields.get('_ws.expert.message', [])})")
    return faults


def generate(folder, seed, count):
    rnd = random.Random(seed)
    types = [4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 99]
    os.makedirs(folder, exist_ok=True)
    for n in range(count):
        body = bytearray()
        for _ in range(rnd.randint(0, 8)):
            length = rnd.choice([0, 1, 2, 3, 4, 5, 129, rnd.randint(0, 300)])
            value = bytes(rnd.getrandbits(8) for _ in range(length))
            body += struct.pack("=HH", rnd.choice(types), length) + value + bytes((4 - length % 4) % 4)
        if rnd.random() < 0.3:
            body = body[:rnd.randint(0, len(body))]
        used = len(body) if rnd.random() < 0.8 else rnd.randint(0, len(body) + 8)
        payload = struct.pack("=I", used) + bytes(body)
        if rnd.random() < 0.05:
            payload = payload[:rnd.randint(0, 4)]
        with open(os.path.join(folder, f"random-{n:04d}"), "wb") as f:
            f.write(b"\0" + payload)
    return 0


def main():
    if sys.argv[1] == "generate":
        return generate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    mode, first, tshark = sys.argv[1:4]
    faults = compare_watch(first, tshark) if mode == "watch" else compare_verdicts(first, tshark)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
