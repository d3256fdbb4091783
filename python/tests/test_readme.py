# SPDX-License-Identifier: Apache-2.0
"""The Python example of docs/python.md runs as written."""

import pathlib
import re

from teskrova import standin

README = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def test_readme_example_runs(teskrova_store, capsys):
    example = re.search(r"```python\n(.*?)```", README.read_text(), re.S).group(1)
    assert len(example.strip().splitlines()) == 5
    with teskrova_store.batch():
        teskrova_store.seed_profile(7, name="uplinks", description="to the core")
        teskrova_store.seed_cmd_u32(7, "config_if_mtu", 9216)
        teskrova_store.seed_cmd(7, "config_if_shut", cmd="shutdown")
        teskrova_store.seed_cmd_vlan_ranges(7, "switchport_trunk_allowed", [(10, 20), (100, 100)])
    exec(compile(example, "docs/python.md", "exec"), {"payload": standin.notif_update_delete(7, "mtu 9216")})
    assert capsys.readouterr().out.splitlines() == [
        "7 to the core 9216 Shutdown.SHUTDOWN",
        "[(10, 20), (100, 100)]",
        "UpdateDeleteNotice(profile_id=7, cmd='mtu 9216')",
    ]
