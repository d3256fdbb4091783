# SPDX-License-Identifier: Apache-2.0
"""teskrova.View across processes: opened after subscribing, kept in step
by what teskrova-load (another process) announces, exact after a gap."""

import json
import os
import signal
import subprocess
import textwrap

import pytest

import teskrova
from teskrova import ChangeKind, Parts, standin

LOAD = os.environ.get("TESKROVA_LOAD", "")
pytestmark = pytest.mark.skipif(not os.access(LOAD, os.X_OK), reason="TESKROVA_LOAD names no teskrova-load")


def profile(pid, name, **rest):
    return dict({"id": pid, "name": name}, **rest)


def load(store, tmp_path, profiles):
    path = tmp_path / "profiles.json"
    path.write_text(json.dumps({"profiles": profiles}))
    env = {k: v for k, v in store.env.items() if k != "LD_PRELOAD"}
    subprocess.run([LOAD, "--quiet", "--store", store.path, str(path)], env=env, timeout=60)


def follow_until_idle(view):
    changes = []
    while True:
        step = view.follow(timeout_ms=300)
        changes += step.changes
        if step.step == "idle":
            return changes


def test_view_follows_a_loader(teskrova_store, tmp_path):
    load(teskrova_store, tmp_path, [profile(10, "up", mtu=1500, interfaces=["eth1/1"]), profile(11, "gone"),
                                    profile(12, "hidden", type=12)])
    standin.subscribe("pytest-view")
    with teskrova.View() as view:
        assert len(view) == 3 and [e.profile_id for e in view] == [10, 11, 12]
        # A hidden type: the stored type beside the one the reads report.
        assert (view[12].stored_type, view[12].profile.type) == (12, 10)
        assert [p.type for p in teskrova.all_profiles()] == [1, 1, 12]
        up = view.by_name("up")
        assert up.interfaces == (0x10001,) and view.by_if_index(0x10001) == up
        assert [(c.name, c.cmd, c.values[0].value) for c in up.commands] == [("config_if_mtu", "mtu 1500", 1500)]

        load(teskrova_store, tmp_path, [profile(10, "up", mtu=9216), profile(12, "hidden", type=12),
                                        profile(13, "new", interfaces=["eth1/1"])])
        changes = {c.profile_id: c for c in follow_until_idle(view)}
        assert changes[10].kind == ChangeKind.CHANGED
        assert changes[10].parts == Parts.INTERFACES | Parts.COMMANDS
        assert changes[10].old.commands[0].cmd == "mtu 1500" and changes[10].new.commands[0].cmd == "mtu 9216"
        assert (changes[11].kind, changes[11].new) == (ChangeKind.REMOVED, None)
        assert changes[13].kind == ChangeKind.ADDED and changes[13].old is None
        assert 11 not in view and view.get(11) is None and view.by_name("gone") is None
        assert view.by_if_index(0x10001).name == "new"
        with pytest.raises(KeyError):
            view[11]
        # A duplicate changes nothing.
        with standin.message(standin.notif_update_delete(10, "mtu 9216")) as again:
            assert view.apply(again) == []
        with standin.message(b"\x00") as junk, pytest.raises(teskrova.Error) as bad:
            view.apply(junk)
        assert bad.value.code == teskrova.lib.TESK_ERR_BAD_MESSAGE


def test_view_resyncs_after_a_gap(teskrova_store, tmp_path):
    """Notifications lost while the follower did not read: it learns of the
    gap once its queue has run dry, and ends exact."""
    load(teskrova_store, tmp_path, [profile(i, f"p{i}") for i in range(1, 41)])
    standin.subscribe("pytest-view")
    view = teskrova.View()
    # A loader in a child process: this process reads nothing meanwhile,
    # and its queue holds far fewer than the 40 notifications.
    load(teskrova_store, tmp_path, [profile(i, f"p{i}", mtu=1000 + i) for i in range(1, 41)])
    steps = []
    while True:
        step = view.follow(timeout_ms=300)
        steps.append(step.step)
        if step.step == "idle":
            break
    assert "resynced" in steps
    assert [e.commands[0].cmd for e in view] == [f"mtu {1000 + i}" for i in range(1, 41)]
    view.close()
    with pytest.raises(ValueError):
        len(view)
