# SPDX-License-Identifier: Apache-2.0
"""The installed package on its own: found in the prefix, the libraries by
their SONAMEs, the fixture by the plugin's entry point."""

import os
import pathlib
import subprocess
import sys

import teskrova

PREFIX = pathlib.Path(os.environ["TESKROVA_PREFIX"])


def test_package_and_libraries_come_from_the_prefix():
    assert PREFIX in pathlib.Path(teskrova.__file__).resolve().parents
    maps = pathlib.Path("/proc/self/maps").read_text()
    for soname in ("libteskrova.so.1", "libteskrova_standin.so.1"):
        paths = {line.split()[-1] for line in maps.splitlines() if soname in line}
        assert paths and all(pathlib.Path(p).resolve().is_relative_to(PREFIX.resolve()) for p in paths)
    assert teskrova.version().count(".") == 2


def test_fixture_from_the_entry_point_serves_child_processes(teskrova_store):
    with teskrova_store.batch():
        teskrova_store.seed_profile(21, name="installed", description="from the parent")
        teskrova_store.seed_cmd_u32(21, "config_if_mtu", 1500)
    child = ("import teskrova; p = teskrova.profile('installed'); "
             "print(p.profile_id, p.description, teskrova.mtu(p.profile_id), sep='|')")
    out = subprocess.run([sys.executable, "-c", child], env=teskrova_store.env, check=True,
                         capture_output=True, text=True).stdout
    assert out.strip() == "21|from the parent|1500"


def test_reads_a_configuration_loaded_by_the_installed_tool(teskrova_store, tmp_path):
    load = PREFIX / "bin" / "teskrova-load"
    if not load.exists():
        import pytest
        pytest.skip("the tools are not part of this build")
    config = tmp_path / "profiles.json"
    config.write_text('{"profiles": [{"id": 30, "name": "loaded", "description": "by teskrova-load",'
                      ' "mtu": 9000, "trunk_allowed_vlans": "5,7-9", "interfaces": ["eth4/2"]}]}')
    subprocess.run([str(load), "--quiet", str(config)], env=teskrova_store.env, check=True, timeout=60)
    p = teskrova.profile("loaded")
    assert (p.profile_id, p.description) == (30, "by teskrova-load")
    assert teskrova.mtu(30) == 9000
    assert teskrova.trunk_allowed_vlans(30) == [(5, 5), (7, 9)]
    assert teskrova.interfaces(30) == [(0x40002, "eth4/2")]
