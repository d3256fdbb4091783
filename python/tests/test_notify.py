# SPDX-License-Identifier: Apache-2.0
"""Notifications decoded through the library's decoders, from payloads the
stand-in publisher builds; refused payloads raise teskrova.Error."""

import random

import pytest

import teskrova
from teskrova import CommandNotification, Kind, ProfileNotification, UpdateDeleteNotice, lib
from teskrova import standin as s

T = lib  # the notification TLV type constants

PROFILE = s.notif_profile(7, name="uplinks", profile_type=1, description="to the core", state=0xFF, max_port=48,
                          min_port=2, super_profile=3, if_indexes=[0x10002, 0x20001])


def test_profile_notification_with_every_attribute():
    assert teskrova.decode_notification(PROFILE) == ProfileNotification(
        profile_id=7, name="uplinks", type=1, description="to the core", max_port=48, min_port=2,
        super_profile=3, state=0xFF, if_indexes=(0x10002, 0x20001))


def test_profile_notification_keeps_the_last_value_and_counts_what_it_cannot_hold():
    payload = s.Payload().u32(5, 9).text(4, "many").u32(6, 1)
    payload.u32(T.TESK_NOTIF_TLV_MAX_PORTS, 1).u32(T.TESK_NOTIF_TLV_MAX_PORTS, 2).u32(77, 0)
    for i in range(lib.TESK_NOTIF_MAX_IF_INDEXES + 2):
        payload.u32(T.TESK_NOTIF_TLV_IF_INDEX, 0x10000 + i)
    decoded = teskrova.decode_notification(payload.bytes())
    assert (decoded.max_port, decoded.min_port, decoded.passed_over, decoded.if_indexes_cut) == (2, None, 1, 2)
    assert decoded.if_indexes == tuple(range(0x10000, 0x10000 + lib.TESK_NOTIF_MAX_IF_INDEXES))


@pytest.mark.parametrize("payload, kind, expected", [
    (s.notif_profile(8, name="bare", if_indexes=[]), None,
     ProfileNotification(profile_id=8, name="bare", type=0, description="", max_port=0, min_port=0, state=0)),
    (s.notif_command("switchport_mode_ethernet", "switchport mode trunk", 4), None,
     CommandNotification(name="switchport_mode_ethernet", cmd="switchport mode trunk", number=4)),
    (s.notif_update_delete(7, "config_if_mtu"), None, UpdateDeleteNotice(profile_id=7, cmd="config_if_mtu")),
    (s.Payload().text(T.TESK_NOTIF_TLV_CMD, "mtu").u32(99, 1).u32(T.TESK_NOTIF_TLV_PROFILE_ID, 9).bytes(), None,
     UpdateDeleteNotice(profile_id=9, cmd="mtu")),
    (s.Payload().u32(T.TESK_NOTIF_TLV_PROFILE_ID, 9).bytes(), None, UpdateDeleteNotice(profile_id=9, cmd=None)),
    # Values that look like nothing stored are still values.
    (s.Payload().u32(T.TESK_NOTIF_TLV_PROFILE_ID, 0xFFFFFFFF).raw(T.TESK_NOTIF_TLV_CMD, b"\xff\0").bytes(), None,
     UpdateDeleteNotice(profile_id=0xFFFFFFFF, cmd="\udcff")),
    (s.Payload().raw(T.TESK_NOTIF_TLV_CMD, b"\xfe\0").bytes(), None, UpdateDeleteNotice(profile_id=None, cmd="\udcfe")),
    (s.Payload().bytes(), Kind.UPDATE_DELETE, UpdateDeleteNotice(profile_id=None, cmd=None)),
    # A header TLV of another type taken by its length, when the kind is said.
    (s.Payload().raw(40, b"\0\0\0\5\0").raw(41, b"p\0" + bytes(127)).raw(42, b"\0\0\0\3\0").u32(99, 1).bytes(),
     "profile",
     ProfileNotification(profile_id=5, name="p", type=3, passed_over=1)),
    (s.Payload().text(14, "n").text(15, "c").u32(16, 2).raw(50, b"xyz").bytes(), Kind.COMMAND,
     CommandNotification(name="n", cmd="c", number=2, attributes=((50, b"xyz"),))),
], ids=["profile-bare", "command", "notice", "notice-any-order", "notice-id-only", "notice-marks",
         "notice-cmd-mark", "notice-empty",
        "profile-by-length", "command-extra"])
def test_decoded(payload, kind, expected):
    assert teskrova.decode_notification(payload, kind) == expected


def test_text_cut_to_127_characters():
    payload = s.Payload().u32(5, 1).text(4, "n" * 200).u32(6, 1).text(T.TESK_NOTIF_TLV_DESCRIPTION, "d" * 200)
    decoded = teskrova.decode_notification(payload.bytes())
    assert decoded.name == "n" * 127 and decoded.description == "d" * 127


def test_every_truncation_of_a_payload_raises():
    for payload in (PROFILE, s.notif_command("n", "c", 1), s.notif_update_delete(7, "c")):
        for cut in range(len(payload)):
            with pytest.raises(teskrova.Error) as err:
                teskrova.decode_notification(payload[:cut])
            assert err.value.code == lib.TESK_ERR_BAD_MESSAGE


@pytest.mark.parametrize("payload, kind, code", [
    (b"", None, T.TESK_ERR_BAD_MESSAGE),
    (b"\x00\x00\x00", None, T.TESK_ERR_BAD_MESSAGE),
    (b"\xff" * 64, None, T.TESK_ERR_BAD_MESSAGE),
    # Valid TLV arrays that are no notification, or not of the kind said.
    (s.Payload().u32(99, 1).bytes(), None, T.TESK_ERR_BAD_MESSAGE),
    (s.Payload().bytes(), None, T.TESK_ERR_BAD_MESSAGE),
    (s.notif_update_delete(7, "c"), Kind.PROFILE, T.TESK_ERR_BAD_MESSAGE),
    (PROFILE, Kind.COMMAND, T.TESK_ERR_BAD_MESSAGE),
    (s.Payload().text(15, "c").text(14, "n").u32(16, 1).bytes(), Kind.COMMAND, T.TESK_ERR_BAD_MESSAGE),
    # Attribute values too short for their parsers.
    (s.Payload().u32(5, 1).text(4, "n").u32(6, 1).raw(T.TESK_NOTIF_TLV_MAX_PORTS, b"\0\1").bytes(), None,
     T.TESK_ERR_BAD_MESSAGE),
    (s.Payload().u32(5, 1).text(4, "n").u32(6, 1).raw(T.TESK_NOTIF_TLV_STATE, b"").bytes(), None,
     T.TESK_ERR_BAD_MESSAGE),
    (s.Payload().u32(5, 1).text(4, "n").u32(6, 1).raw(T.TESK_NOTIF_TLV_IF_INDEX, b"\1\2\3").bytes(), None,
     T.TESK_ERR_BAD_MESSAGE),
    (s.Payload().raw(5, b"\1").text(15, "c").bytes(), Kind.UPDATE_DELETE, T.TESK_ERR_BAD_MESSAGE),
], ids=["empty", "three-bytes", "garbage", "no-known-tlv", "empty-array", "notice-as-profile",
        "profile-as-command", "command-out-of-order", "short-max-ports", "empty-state", "short-if-index",
        "short-notice-id"])
def test_refused(payload, kind, code):
    with pytest.raises(teskrova.Error) as err:
        teskrova.decode_notification(payload, kind)
    assert err.value.code == code
    assert err.value.text == teskrova.strerror(code)


def test_random_bytes_never_crash():
    rng = random.Random(14)
    seeds = [PROFILE, s.notif_command("n", "c", 1), s.notif_update_delete(7, "c")]
    for _ in range(2000):
        base = bytearray(rng.choice(seeds))
        for _ in range(rng.randint(1, 4)):
            base[rng.randrange(len(base))] = rng.randrange(256)
        for kind in (None, Kind.PROFILE, Kind.COMMAND, Kind.UPDATE_DELETE):
            try:
                teskrova.decode_notification(bytes(base), kind)
            except teskrova.Error:
                pass


def test_message_round_trip():
    with s.message(PROFILE) as msg:
        assert msg.payload == PROFILE
        assert msg.decode().profile_id == 7


@pytest.mark.parametrize("payload, kind", [
    (PROFILE, Kind.PROFILE),
    (s.notif_command("n", "c", 1), Kind.COMMAND),
    (s.notif_update_delete(7, "c"), Kind.UPDATE_DELETE),
    (s.Payload().u32(99, 1).bytes(), Kind.UNKNOWN),
    (PROFILE[:-1], Kind.UNKNOWN),
], ids=["profile", "command", "notice", "no-known-tlv", "cut"])
def test_the_library_tells_the_kind(payload, kind):
    with s.message(payload) as msg:
        assert teskrova.notification_kind(msg.handle) is kind


def test_a_kind_is_named_by_its_member_or_its_name():
    notice = s.notif_update_delete(7, "c")
    assert teskrova.decode_notification(notice, "update_delete") == teskrova.decode_notification(notice)
    with pytest.raises(ValueError):
        teskrova.decode_notification(notice, "notice")


def test_a_middle_tlv_without_a_value_fails_the_walk():
    payload = s.Payload().text(14, "n").text(15, "c").u32(16, 2).u32(50, 1).u32(51, 2).u32(52, 3).bytes()
    s.calls_reset()
    decoded = teskrova.decode_notification(payload, Kind.COMMAND)
    assert [t for t, _ in decoded.attributes] == [50, 51, 52]
    steps = s.calls("tlv_array_get_next")
    assert steps == 6  # the header's three, then one a TLV
    s.tlv_get_next_no_value_at(steps - 1)  # TLV 51 of the next decode
    with pytest.raises(teskrova.Error) as failed:
        teskrova.decode_notification(payload, Kind.COMMAND)
    assert (failed.value.code, failed.value.call) == (lib.TESK_ERR_TLV, "tesk_iter_next")


def test_a_notice_is_decoded_once():
    notice = s.Payload().u32(T.TESK_NOTIF_TLV_PROFILE_ID, 0).bytes()
    s.calls_reset()
    assert teskrova.decode_notification(notice, Kind.UPDATE_DELETE) == UpdateDeleteNotice(profile_id=0, cmd=None)
    assert s.calls("tlv_array_count") == 1
