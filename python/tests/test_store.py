# SPDX-License-Identifier: Apache-2.0
"""The persistent store across processes, and the fixture's isolation."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import teskrova

READER = textwrap.dedent("""
    import json, sys, teskrova
    pid = int(sys.argv[1])
    p = teskrova.profile(pid)
    answers = p and {k: (v.name if hasattr(v, "name") and not isinstance(v, list) else v)
                     for k, v in teskrova.settings(pid).items()}
    print(json.dumps({"profile": p and p.__dict__, "by_name": p and teskrova.profile(p.name).profile_id,
                      "interfaces": teskrova.interfaces(pid), "settings": answers,
                      "profiles": teskrova.profiles()}))
""")


def run_python(store, code, *args):
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], env=store.env, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_child_reads_what_the_parent_seeded(teskrova_store):
    s = teskrova_store
    with s.batch():
        s.seed_profile(3, name="edge", description="seeded by the parent", profile_type=1, state=1, max_port=24)
        s.seed_cmd_vlan_ranges(3, "switchport_trunk_allowed", [(10, 20), (30, 30)])
        s.seed_cmd_u32(3, "config_if_mtu", 9000)
        s.seed_cmd(3, "config_if_shut", cmd="no shutdown")
        s.seed_intf(0x10001, 3)
        s.seed_profile_intfs(3, [0x10001])
    seen = json.loads(run_python(s, READER, 3))
    assert seen["profile"] == teskrova.profile(3).__dict__
    assert seen["profile"]["description"] == "seeded by the parent"
    assert seen["by_name"] == 3
    assert seen["interfaces"] == [[0x10001, "eth1/1"]]
    assert seen["settings"]["trunk_allowed_vlans"] == [[10, 20], [30, 30]]
    assert seen["settings"]["mtu"] == 9000
    assert seen["settings"]["shutdown"] == "NO_SHUTDOWN"
    assert seen["settings"]["arbo_service_port"] is None
    assert seen["profiles"] == [[3, "edge", 1]]


def test_parent_reads_what_a_child_seeded(teskrova_store):
    run_python(teskrova_store, textwrap.dedent("""
        from teskrova import standin
        with standin.batch():
            standin.seed_profile(4, name="from-child")
            standin.seed_cmd_u32(4, "switchport_access_vlan", 44)
    """))
    assert teskrova.profile("from-child").profile_id == 4
    assert teskrova.access_vlan(4) == 44


def test_an_aborted_batch_stores_nothing(teskrova_store):
    with pytest.raises(RuntimeError):
        with teskrova_store.batch():
            teskrova_store.seed_profile(5, name="never")
            raise RuntimeError("abandon the batch")
    assert teskrova.profile(5) is None
    assert json.loads(run_python(teskrova_store, READER, 5))["profile"] is None


_first_store = {}


def test_isolation_first(teskrova_store):
    assert teskrova.profiles() == []
    assert os.environ["TESKROVA_STORE"] == teskrova_store.path
    teskrova_store.seed_profile(1, name="only-in-the-first")
    _first_store["path"] = teskrova_store.path


def test_isolation_second(teskrova_store):
    assert _first_store, "runs after test_isolation_first"
    assert teskrova_store.path != _first_store["path"]
    assert not os.path.exists(_first_store["path"])
    assert teskrova.profile(1) is None and teskrova.profiles() == []
    assert json.loads(run_python(teskrova_store, READER, 1))["profile"] is None


def test_stand_in_failures_are_teskrova_errors_with_the_code_and_its_text(tmp_path):
    from teskrova import standin
    blocker = tmp_path / "a-file"
    blocker.write_text("")
    with pytest.raises(teskrova.Error) as err:
        standin.store_open(str(blocker / "store"))
    assert isinstance(err.value, standin.StandinError)
    assert err.value.code != 0 and err.value.text == teskrova.strerror(err.value.code)
    assert err.value.call == "standin_store_open"
