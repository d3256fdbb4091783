# SPDX-License-Identifier: Apache-2.0
"""Notifications between processes: published by one, received and decoded
by another."""

import json
import subprocess
import sys
import textwrap

import teskrova
from teskrova import standin


def test_parent_receives_what_a_child_publishes(teskrova_store):
    standin.subscribe("pytest-parent")
    assert standin.message_fd() >= 0
    assert standin.receive(timeout_ms=0) is None
    child = textwrap.dedent("""
        from teskrova import standin
        standin.publish(standin.notif_profile(12, name="pushed", profile_type=1, description="from the child",
                                              max_port=8, if_indexes=[0x10005]))
        standin.publish(standin.notif_update_delete(12, "config_if_mtu"))
    """)
    subprocess.run([sys.executable, "-c", child], env=teskrova_store.env, check=True, timeout=60)
    with standin.receive(timeout_ms=5000) as first:
        notice = first.decode()
    assert (notice.profile_id, notice.name, notice.description, notice.max_port, notice.if_indexes) == \
        (12, "pushed", "from the child", 8, (0x10005,))
    with standin.receive(timeout_ms=5000) as second:
        assert second.decode() == teskrova.UpdateDeleteNotice(profile_id=12, cmd="config_if_mtu")
        assert second.payload == standin.notif_update_delete(12, "config_if_mtu")
    assert standin.receive(timeout_ms=100) is None
    assert standin.messages_rejected() == 0


def test_child_receives_what_the_parent_publishes(teskrova_store):
    child = textwrap.dedent("""
        import json, sys
        from teskrova import standin
        standin.subscribe("pytest-child")
        print("ready", flush=True)
        with standin.receive(timeout_ms=10000) as msg:
            n = msg.decode()
        print(json.dumps([n.name, n.cmd, n.number]), flush=True)
    """)
    proc = subprocess.Popen([sys.executable, "-c", child], env=teskrova_store.env, stdout=subprocess.PIPE,
                            text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        standin.publish(standin.notif_command("switchport_mode_ethernet", "switchport mode access", 2))
        assert json.loads(proc.stdout.readline()) == ["switchport_mode_ethernet", "switchport mode access", 2]
        assert proc.wait(timeout=60) == 0
    finally:
        proc.kill()
        proc.wait()
        proc.stdout.close()


def test_a_subscriber_whose_queue_was_full_learns_how_many_it_missed(teskrova_store):
    standin.subscribe("pytest-slow")
    big = bytes(60000)
    published = missed = 0
    while missed < 3 and published < 500:
        published += 1
        try:
            standin.publish(big)
        except teskrova.Error as exc:
            assert exc.code == teskrova.lib.STANDIN_ERR_NOTIFY
            missed += 1
    assert missed == 3
    queued = []
    while (msg := standin.receive(timeout_ms=0)) is not None:
        with msg:
            queued.append(msg.missed)
    assert queued == [0] * (published - missed)
    standin.publish(b"\0\0\0\0")
    with standin.receive(timeout_ms=5000) as after:
        assert after.missed == missed
