# SPDX-License-Identifier: Apache-2.0
"""Queries against a seeded store: each family's value, its "not configured"
answer, the alternative stored names, and a profile that is not stored."""

import logging
import pathlib
import re
import sys
import tomllib

import pytest

import teskrova
from teskrova import ArboState, ShutdownState, ffi, lib

FULL, BARE, ALT, MISSING = 7, 8, 9, 99
HPP = pathlib.Path(__file__).resolve().parents[2] / "include" / "teskrova.hpp"


def pvlan_name(cmdlist):
    return ffi.string(cmdlist[1]).decode()


@pytest.fixture
def seeded(teskrova_store):
    s = teskrova_store
    with s.batch():
        s.seed_profile(FULL, name="uplinks", description="to the core", profile_type=1, state=1, max_port=48,
                       min_port=2, aux=5)
        s.seed_profile(BARE, name="bare", profile_type=2)
        s.seed_profile(ALT, name="alt", profile_type=12)  # a hidden type: listed only when asked for
        s.seed_cmd_u32(FULL, "switchport_mode_ethernet", 2)
        s.seed_cmd_vlan_ranges(FULL, "switchport_trunk_allowed", [(1, 10), (20, 20), (100, 4094)])
        s.seed_cmd_vlan_ranges(FULL, pvlan_name(lib.tesk_rova_pvlan_trunk_allowed_vlan_cmdlist), [(5, 6)])
        s.seed_cmd_u32(FULL, "switchport_trunk_native", 100)
        s.seed_cmd_u32(FULL, "switchport_access_vlan", 30)
        s.seed_cmd_u32(FULL, pvlan_name(lib.tesk_rova_pvlan_trunk_native_vlan_cmdlist), 40)
        s.seed_cmd_u32(FULL, "config_if_mtu", 9216)
        s.seed_cmd(FULL, "config_if_shut", cmd="shutdown")
        s.seed_cmd(FULL, "arbo_service_port_config", no_form=0)
        # The alternative names, the NO forms, and a value TLV without a value.
        s.seed_cmd_u32(ALT, "switchport_mode_portchannel", 1)
        s.seed_cmd_vlan_ranges(ALT, "switchport_trunk_allowed_pchn", [])
        s.seed_cmd(ALT, "switchport_trunk_native", tlvs=s.Payload().raw(lib.TESK_TLV_CMD_U32, b"").bytes())
        s.seed_cmd_u32(ALT, "switchport_access_vlan_if_range", 31)
        s.seed_cmd(ALT, "config_if_shut", cmd="no shutdown")
        s.seed_cmd(ALT, "arbo_service_port_config", no_form=1)
        s.seed_cmd(ALT, "config_if_mtu")  # no value TLV at all: a broken record
        s.seed_intf(0x10002, FULL)
        s.seed_intf(0x10003, FULL)
        s.seed_profile_intfs(FULL, [0x10002, 0x10003, 0x20001])
    return s


QUERIES = [
    ("switchport_mode", FULL, 2), ("switchport_mode", BARE, None), ("switchport_mode", ALT, 1),
    ("trunk_allowed_vlans", FULL, [(1, 10), (20, 20), (100, 4094)]), ("trunk_allowed_vlans", BARE, None),
    ("trunk_allowed_vlans", ALT, []),
    ("pvlan_trunk_allowed_vlans", FULL, [(5, 6)]), ("pvlan_trunk_allowed_vlans", BARE, None),
    ("trunk_native_vlan", FULL, 100), ("trunk_native_vlan", BARE, None), ("trunk_native_vlan", ALT, None),
    ("access_vlan", FULL, 30), ("access_vlan", BARE, None), ("access_vlan", ALT, 31),
    ("pvlan_trunk_native_vlan", FULL, 40), ("pvlan_trunk_native_vlan", BARE, None),
    ("mtu", FULL, 9216), ("mtu", BARE, None),
    ("shutdown", FULL, ShutdownState.SHUTDOWN), ("shutdown", BARE, None),
    ("shutdown", ALT, ShutdownState.NO_SHUTDOWN),
    ("arbo_service_port", FULL, ArboState.SET), ("arbo_service_port", BARE, None),
    ("arbo_service_port", ALT, ArboState.NO_FORM),
]


@pytest.mark.parametrize("query, profile_id, expected", QUERIES,
                         ids=[f"{q}-{p}" for q, p, _ in QUERIES])
def test_command_query(seeded, query, profile_id, expected):
    assert teskrova.FAMILIES[query](profile_id) == expected


def test_absent_is_one_rule_not_configured_and_not_stored_alike(seeded):
    assert {name: teskrova.FAMILIES[name](BARE) for name in teskrova.FAMILIES} == dict.fromkeys(teskrova.FAMILIES)
    assert teskrova.settings(MISSING) == dict.fromkeys(teskrova.FAMILIES)
    assert (teskrova.profile(MISSING), teskrova.commands(MISSING), teskrova.interfaces(MISSING)) == (None, None, [])


def test_the_family_table_is_teskrova_hpp_s():
    table = re.search(r"families\[\] = \{(.*?)\n\};", HPP.read_text(), re.S).group(1)
    assert list(teskrova.FAMILIES) == re.findall(r"\{family::\w+, \"(\w+)\"", table)
    # Each family's accessor carries the family's name.
    assert all(query.__name__ == name for name, query in teskrova.FAMILIES.items())


def test_a_profile_s_commands_typed_and_raw(seeded):
    seeded.seed_cmd(FULL, "storm_control_broadcast", cmd="storm-control broadcast level 10",
                    tlvs=seeded.Payload().raw(77, b"\x01\x02").bytes())
    listed = teskrova.commands(FULL)
    assert listed.skipped == 0 and all(c.profile_id == FULL for c in listed)
    by_name = {c.name: c for c in listed}
    mtu_bytes = (9216).to_bytes(4, sys.byteorder)  # host order, as the metadata buffers hold it
    assert by_name["config_if_mtu"].values == (teskrova.CommandValue(lib.TESK_TLV_CMD_U32, mtu_bytes, 9216),)
    assert by_name["switchport_trunk_allowed"].values[0].value == [(1, 10), (20, 20), (100, 4094)]
    storm = by_name["storm_control_broadcast"]
    assert (storm.cmd, storm.no_form, storm.values) == ("storm-control broadcast level 10", False,
                                                        (teskrova.CommandValue(77, b"\x01\x02", None),))
    assert by_name["arbo_service_port_config"].no_form is False
    assert [c.name for c in listed] == sorted(by_name)  # key order: by stored name
    everything = teskrova.all_commands()
    assert {c.profile_id for c in everything} == {FULL, ALT}
    assert [c for c in everything if c.profile_id == FULL] == list(listed)
    low, high = sorted((FULL, ALT))
    assert list(teskrova.range_commands(0, low)) + list(teskrova.range_commands(low + 1, 2**32 - 1)) == \
        sorted(everything, key=lambda c: c.profile_id != low)  # each range in key order, low's first
    with pytest.raises(teskrova.Error) as err:
        teskrova.range_commands(high, low)
    assert err.value.code == lib.TESK_ERR_INVALID_ARG
    assert teskrova.commands(BARE) is not None and len(teskrova.commands(BARE)) == 0


def test_command_without_its_value_tlv_raises_the_tlv_code(seeded):
    with pytest.raises(teskrova.Error) as err:
        teskrova.mtu(ALT)
    assert err.value.code == lib.STANDIN_ERR_TLV_NOT_FOUND


def test_profile_by_id_and_by_name(seeded):
    expected = teskrova.Profile(profile_id=FULL, name="uplinks", description="to the core", type=1, state=1,
                                min_port=2, max_port=48, aux=5)
    assert teskrova.profile(FULL) == expected
    assert teskrova.profile("uplinks") == expected
    assert teskrova.profile(ALT).type == 10  # stored 12 is seen as 10
    assert teskrova.profile(MISSING) is None
    assert teskrova.profile("nobody") is None
    assert teskrova.profile_id("bare") == BARE and teskrova.profile_id("nobody") is None
    with pytest.raises(AttributeError):
        expected.name = "other"


def test_profile_ids_span_32_bits(teskrova_store):
    teskrova_store.seed_profile(0xFFFFFFF0, name="high")
    assert teskrova.profile(0xFFFFFFF0).profile_id == 0xFFFFFFF0
    assert teskrova.profile("high").profile_id == 0xFFFFFFF0
    for bad in (-1, 1 << 32):
        with pytest.raises(ValueError):
            teskrova.profile(bad)
    with pytest.raises(ValueError):
        teskrova.profile("a\0b")


def test_profile_lists(seeded):
    assert teskrova.profiles() == [(FULL, "uplinks", 1), (BARE, "bare", 2)]
    assert teskrova.profiles(profile_type=2) == [(BARE, "bare", 2)]
    assert teskrova.profiles(profile_type=12) == []
    assert teskrova.profiles(profile_type=3) == []


def test_interfaces(seeded):
    assert teskrova.interfaces(FULL) == [(0x10002, "eth1/2"), (0x10003, "eth1/3"), (0x20001, "eth2/1")]
    assert teskrova.interfaces(BARE) == []
    assert teskrova.interface_profile(0x10003) == FULL
    assert teskrova.interface_profile(0x30003) is None


def test_store_failures_raise_with_the_platform_code(seeded):
    seeded.fail("rova_iterator_init", 0x40480077)
    with pytest.raises(teskrova.Error) as err:
        teskrova.mtu(FULL)
    assert err.value.code == 0x40480077
    assert teskrova.mtu(FULL) == 9216  # the fault was for one call
    assert seeded.calls("rova_iterator_init") >= 2


def test_versions_agree():
    header = (lib.TESK_VERSION_MAJOR, lib.TESK_VERSION_MINOR, lib.TESK_VERSION_PATCH)
    assert teskrova.version() == "%d.%d.%d" % header
    pyproject = tomllib.loads((pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml").read_text())
    assert pyproject["project"]["version"] == teskrova.version()


def test_vlan_range_text():
    assert teskrova.format_vlan_ranges([(1, 10), (20, 20), (100, 200)]) == "1-10,20,100-200"
    assert teskrova.format_vlan_ranges([]) == ""


def test_log_handler_receives_the_library_messages(seeded):
    seen = []
    teskrova.set_log(lambda level, text: seen.append((level, text)))
    try:
        assert teskrova.mtu(BARE) is None
        assert teskrova.profile(FULL).profile_id == FULL
    finally:
        teskrova.set_log(None)
    assert any(level == lib.TESK_LOG_TRACE and "In tesk_get_config_if_mtu." in text for level, text in seen)
    assert any(level == lib.TESK_LOG_ERROR for level, _ in seen)
    count = len(seen)
    teskrova.mtu(BARE)
    assert len(seen) == count


def test_messages_go_to_the_logging_module_with_the_level_mapped(seeded, caplog):
    caplog.set_level(logging.DEBUG, logger="teskrova")
    logger = teskrova.log_to_logging()
    try:
        assert teskrova.mtu(BARE) is None
    finally:
        teskrova.set_log(None)
    assert logger.name == "teskrova"
    records = [r for r in caplog.records if r.name == "teskrova"]
    assert any(r.levelno == logging.DEBUG and "In tesk_get_config_if_mtu." in r.getMessage() for r in records)
    assert any(r.levelno == logging.ERROR for r in records)
    assert {r.levelno for r in records} <= {logging.DEBUG, logging.ERROR}
    assert teskrova.LOG_LEVELS == {lib.TESK_LOG_TRACE: logging.DEBUG, lib.TESK_LOG_ERROR: logging.ERROR}


def test_calls_from_threads_are_serialised(seeded):
    import threading
    errors = []

    def work():
        try:
            for _ in range(200):
                assert teskrova.profile(FULL).name == "uplinks"
                assert teskrova.trunk_allowed_vlans(FULL) == [(1, 10), (20, 20), (100, 4094)]
        except Exception as exc:  # reported below
            errors.append(exc)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_a_log_handler_that_raises_is_reported_as_cffi_reports_callback_errors(seeded, monkeypatch):
    reported = []
    monkeypatch.setattr("sys.unraisablehook", reported.append)

    def handler(level, text):
        raise ValueError("handler fault")

    teskrova.set_log(handler)
    try:
        assert teskrova.mtu(FULL) == 9216  # the library carries on
    finally:
        teskrova.set_log(None)
    assert reported and all(r.exc_type is ValueError and "cffi callback" in r.err_msg for r in reported)


def test_a_log_handler_that_calls_the_library_is_refused_and_the_call_carries_on(seeded, monkeypatch):
    reported = []
    monkeypatch.setattr("sys.unraisablehook", reported.append)
    refused = []

    def handler(level, text):
        try:
            teskrova.profile(FULL)
        except teskrova.Error as exc:
            refused.append(exc)

    teskrova.set_log(handler)
    try:
        assert teskrova.trunk_allowed_vlans(FULL) == [(1, 10), (20, 20), (100, 4094)]
    finally:
        teskrova.set_log(None)
    assert refused and all("must not call the library" in e.text for e in refused)
    assert all(e.code == lib.TESK_ERR_BUSY for e in refused)
    assert reported == []
    assert teskrova.profile(FULL).profile_id == FULL  # the binding works again once the handler is gone
