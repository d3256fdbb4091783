# SPDX-License-Identifier: Apache-2.0
"""teskrova.capture: a capture that `teskrova watch --capture` writes in its
own process, read back into records and decoded by the library."""

import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import time

import pytest

import teskrova
from teskrova import capture
from teskrova import standin as s


def _cli():
    path = os.environ.get("TESKROVA_CLI")
    if not path and os.environ.get("TESKROVA_LOAD"):
        path = os.path.join(os.path.dirname(os.environ["TESKROVA_LOAD"]), "teskrova")
    if not path:
        path = shutil.which("teskrova")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("no teskrova tool (TESKROVA_CLI)")
    return path


PAYLOADS = [
    s.notif_profile(7, name="uplinks", profile_type=1, description="to the core", state=1, max_port=48,
                    if_indexes=[0x10002, 0x20001]),
    s.notif_command("switchport_mode_ethernet", "switchport mode trunk", 4),
    s.notif_update_delete(7, "config_if_mtu"),
    b"\x01\x00",                                           # shorter than a TLV array
    b"",                                                   # empty
    s.Payload().u32(99, 1).bytes(),                        # a TLV array of no kind
]


def test_watch_capture_read_back_and_decoded(teskrova_store, tmp_path):
    path = tmp_path / "stream.pcap"
    # A sanitized tool carries its own sanitizer runtime: no preloaded one.
    env = {k: v for k, v in teskrova_store.env.items() if k != "LD_PRELOAD"}
    watch = subprocess.Popen([_cli(), "watch", "--quiet", "--capture", str(path), "--count", str(len(PAYLOADS))],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(teskrova_store.path, "subscribers", str(watch.pid))):
            assert watch.poll() is None, watch.stderr.read() if watch.stderr else ""
            assert time.monotonic() < deadline, "watch did not subscribe"
            time.sleep(0.02)
        before = time.time()
        for payload in PAYLOADS:
            s.publish(payload)
        out, err = watch.communicate(timeout=10)
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()
    assert watch.returncode == 0, err
    assert out == b""

    records = capture.read(path)
    assert [r.payload for r in records] == PAYLOADS
    assert {r.sender for r in records} == {os.getuid()}
    assert {r.missed for r in records} == {0}
    times = [r.time for r in records]
    assert times == sorted(times) and before - 1 <= times[0] <= time.time() + 1
    sender, missed, payload = records[0].sender, records[0].missed, records[0].payload
    assert (sender, missed, payload) == (os.getuid(), 0, PAYLOADS[0])

    decoded = capture.decode_all(path)
    assert [d for _, d in decoded[:3]] == [teskrova.decode_notification(p) for p in PAYLOADS[:3]]
    assert decoded[0][1].if_indexes == (0x10002, 0x20001)
    for _, refused in decoded[3:]:
        assert isinstance(refused, teskrova.Error)
        assert refused.code == teskrova.lib.TESK_ERR_BAD_MESSAGE
    with pytest.raises(teskrova.Error):
        records[3].decode()


def test_payload_of_the_other_byte_order_is_not_decoded():
    other = 0 if sys.byteorder == "little" else capture.FLAG_LITTLE_ENDIAN
    record = capture.Record(time=0.0, sender=None, missed=0, payload=PAYLOADS[2])
    assert record.decode() == teskrova.decode_notification(PAYLOADS[2])
    with pytest.raises(capture.CaptureError, match="other byte order"):
        record._replace(flags=other).decode()


def _header(version=1, header_len=16, flags=1, uid=1000, missed=0, payload_len=4):
    return struct.pack("!BBHIII", version, header_len, flags, uid, missed, payload_len)


@pytest.mark.parametrize("packet, message", [
    (b"\x01", "shorter than a capture header"),
    (_header(version=2) + b"\0" * 4, "version 2 is not 1"),
    (_header(header_len=12) + b"\0" * 4, "header length 12"),
    (_header(header_len=40) + b"\0" * 4, "header length 40"),
    (_header(payload_len=5) + b"\0" * 4, "says 5 payload bytes, the packet holds 4"),
])
def test_refused_capture_headers(packet, message):
    with pytest.raises(capture.CaptureError, match=message):
        capture.parse_header(packet)


def test_header_fields_and_a_longer_header():
    assert capture.parse_header(_header(uid=0xFFFFFFFF, missed=3) + b"abcd") == (None, 3, 1, b"abcd")
    # A later, longer header: what follows its length is the payload.
    assert capture.parse_header(_header(header_len=20) + b"\0\0\0\0" + b"abcd") == (1000, 0, 1, b"abcd")


def test_file_of_another_link_type_is_refused(tmp_path):
    path = tmp_path / "ethernet.pcap"
    # A pcap file header of link type 1 (Ethernet) and no packets.
    path.write_bytes(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    with pytest.raises(capture.CaptureError, match="link type 1, not of notifications"):
        capture.read(path)
    with pytest.raises(capture.CaptureError, match="cannot read the capture file"):
        capture.read(tmp_path / "missing.pcap")


def _pcap(path, payloads):
    """A capture file of `payloads` as this host's watch writes it."""
    out = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, capture.LINKTYPE_USER0)]
    for i, payload in enumerate(payloads):
        packet = _header(payload_len=len(payload)) + payload
        out.append(struct.pack("<IIII", 1700000000 + i, 0, len(packet), len(packet)) + packet)
    path.write_bytes(b"".join(out))


def test_documented_example_decodes_offline(tmp_path):
    """The example of docs/capture-format.md, run as written in a process
    that never imported teskrova.standin."""
    doc = pathlib.Path(__file__).resolve().parents[2] / "docs" / "capture-format.md"
    example = re.search(r"## From Python\n\n```python\n(.*?)```", doc.read_text(), re.S).group(1)
    _pcap(tmp_path / "stream.pcap", PAYLOADS)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), TESKROVA_STORE="")
    run = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 2 * len(PAYLOADS), run.stdout
    decoded = lines[len(PAYLOADS):]
    assert "uplinks" in decoded[0] and "switchport mode trunk" in decoded[1], run.stdout
    assert "stand-in platform" not in run.stdout
    assert all("TESK_ERR_BAD_MESSAGE" in line for line in decoded[3:]), run.stdout


def test_replay_checks_a_capture_without_a_store(tmp_path):
    _pcap(tmp_path / "stream.pcap", PAYLOADS)
    env = {k: v for k, v in os.environ.items() if k not in ("TESKROVA_STORE", "LD_PRELOAD")}
    run = subprocess.run([_cli(), "replay", "--check", str(tmp_path / "stream.pcap")], env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "6 notifications checked (3 malformed)\n"
