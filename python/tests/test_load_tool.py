# SPDX-License-Identifier: Apache-2.0
"""A configuration put into the store by teskrova-load, another process, as
the binding reads it and as its notifications arrive."""

import json
import os
import subprocess

import pytest

import teskrova
from teskrova import ArboState, ProfileNotification, ShutdownState, UpdateDeleteNotice
from teskrova import standin

LOAD = os.environ.get("TESKROVA_LOAD", "")
pytestmark = pytest.mark.skipif(not os.access(LOAD, os.X_OK), reason="TESKROVA_LOAD names no teskrova-load")

CONFIG = {"profiles": [
    {"id": 10, "name": "uplink-trunk", "description": "Trunk to the distribution layer", "type": 1,
     "state": 1, "min_port": 1, "max_port": 48, "switchport_mode": "trunk",
     "trunk_allowed_vlans": "1-10,100-200", "trunk_native_vlan": 1, "shutdown": False,
     "arbo_service_port": False, "interfaces": ["eth1/1", "eth1/2"]},
    {"id": 11, "name": "user-access", "type": 2, "access_vlan": 100, "mtu": 1500, "shutdown": True,
     "arbo_service_port": True, "pvlan_trunk_allowed_vlans": "300-310", "pvlan_trunk_native_vlan": 300},
]}


def load(store, tmp_path, config):
    path = tmp_path / "profiles.json"
    path.write_text(json.dumps(config))
    # A sanitized tool carries its own sanitizer runtime: no preloaded one.
    env = {k: v for k, v in store.env.items() if k != "LD_PRELOAD"}
    subprocess.run([LOAD, "--quiet", "--store", store.path, str(path)], env=env, check=True, timeout=60)


def test_reads_what_teskrova_load_stored(teskrova_store, tmp_path):
    load(teskrova_store, tmp_path, CONFIG)
    assert teskrova.profiles() == [(10, "uplink-trunk", 1), (11, "user-access", 2)]
    p = teskrova.profile("uplink-trunk")
    assert (p.profile_id, p.description, p.min_port, p.max_port, p.state) == (10, "Trunk to the distribution layer",
                                                                        1, 48, 1)
    assert teskrova.interfaces(10) == [(0x10001, "eth1/1"), (0x10002, "eth1/2")]
    assert teskrova.interface_profile(0x10002) == 10
    assert teskrova.settings(10) == {
        "switchport_mode": 2, "trunk_allowed_vlans": [(1, 10), (100, 200)], "pvlan_trunk_allowed_vlans": None,
        "trunk_native_vlan": 1, "access_vlan": None, "pvlan_trunk_native_vlan": None, "mtu": None,
        "shutdown": ShutdownState.NO_SHUTDOWN, "arbo_service_port": ArboState.NO_FORM}
    assert teskrova.settings(11) == {
        "switchport_mode": None, "trunk_allowed_vlans": None, "pvlan_trunk_allowed_vlans": [(300, 310)],
        "trunk_native_vlan": None, "access_vlan": 100, "pvlan_trunk_native_vlan": 300, "mtu": 1500,
        "shutdown": ShutdownState.SHUTDOWN, "arbo_service_port": ArboState.SET}


def test_decodes_the_notifications_of_a_load(teskrova_store, tmp_path):
    load(teskrova_store, tmp_path, CONFIG)
    standin.subscribe("pytest")
    edited = json.loads(json.dumps(CONFIG))
    edited["profiles"][0]["description"] = "edited"
    edited["profiles"][0]["interfaces"] = ["eth1/1"]
    edited["profiles"][1]["mtu"] = 9216
    load(teskrova_store, tmp_path, edited)
    received = []
    while (msg := standin.receive(timeout_ms=500)) is not None:
        with msg:
            received.append(msg.decode())
    profiles = [n for n in received if isinstance(n, ProfileNotification)]
    assert [(n.profile_id, n.name, n.description, n.if_indexes) for n in profiles] == \
        [(10, "uplink-trunk", "edited", (0x10001,))]
    assert UpdateDeleteNotice(profile_id=11, cmd="mtu 9216") in received
    assert teskrova.mtu(11) == 9216
