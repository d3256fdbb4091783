# SPDX-License-Identifier: Apache-2.0
"""Decoding of change notifications through the library's decoders."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

from ._native import Error, check, ffi, lib, platform, serialised, standin, text

Notification = Union["ProfileNotification", "CommandNotification", "UpdateDeleteNotice"]


class Kind(enum.Enum):
    """What a notification is, as tesk_get_notif_kind() tells it: which of
    the library's decoders takes it (its payload names no kind)."""

    UNKNOWN = lib.TESK_NOTIF_KIND_UNKNOWN
    PROFILE = lib.TESK_NOTIF_KIND_PROFILE
    COMMAND = lib.TESK_NOTIF_KIND_COMMAND
    UPDATE_DELETE = lib.TESK_NOTIF_KIND_UPDATE_DELETE


@dataclass(frozen=True)
class ProfileNotification:
    """A profile notification as tesk_decode_profile_notification() decodes
    it in one walk: the header (identifier, name, type), the last value of
    each attribute it carries (None for one it does not), its interface
    indexes in order (up to TESK_NOTIF_MAX_IF_INDEXES; `if_indexes_cut`
    counts those beyond), and `passed_over`, the TLVs of other types."""

    profile_id: int
    name: str
    type: int
    description: Optional[str] = None
    max_port: Optional[int] = None
    min_port: Optional[int] = None
    super_profile: Optional[int] = None
    state: Optional[int] = None
    if_indexes: Tuple[int, ...] = ()
    if_indexes_cut: int = 0
    passed_over: int = 0


@dataclass(frozen=True)
class CommandNotification:
    """A command notification: the header and the further TLVs, raw."""

    name: str
    cmd: str
    number: int
    attributes: Tuple[Tuple[int, bytes], ...] = ()


@dataclass(frozen=True)
class UpdateDeleteNotice:
    """An update/delete notice: the profile and the command it names (None
    for what it does not carry)."""

    profile_id: Optional[int]
    cmd: Optional[str]


def _raw_value(it: Any) -> bytes:
    if it.value == ffi.NULL or it.value_len == 0:
        return b""
    return bytes(ffi.buffer(it.value, it.value_len))


def _walk_rest(it: Any, decode: Callable[[int], object]) -> None:
    """Steps through the TLVs after the iterator's position: decode(type) for
    each, until the walk's end; a failed step raises Error."""
    type_p = ffi.new("uint16_t *")
    while True:
        rc = lib.tesk_iter_next(it, type_p)
        if rc == lib.TESK_ITER_END:
            return
        check(rc, "tesk_iter_next")
        decode(type_p[0])


def _open(msg: Any) -> Any:
    it = ffi.new("tesk_notif_iter *")
    check(lib.tesk_get_notif_iter(msg, it), "tesk_get_notif_iter")
    return it


def _profile(msg: Any) -> ProfileNotification:
    out = ffi.new("tesk_profile_notification *")
    check(lib.tesk_decode_profile_notification(msg, out), "tesk_decode_profile_notification")

    def present(bit: int, value: Any) -> Any:
        return value if out.present & bit else None

    return ProfileNotification(
        profile_id=out.header.profile_id, name=text(out.header.name), type=out.header.type,
        description=present(lib.TESK_NOTIF_HAS_DESCRIPTION, text(out.description)),
        max_port=present(lib.TESK_NOTIF_HAS_MAX_PORTS, out.max_ports),
        min_port=present(lib.TESK_NOTIF_HAS_MIN_PORTS, out.min_ports),
        super_profile=present(lib.TESK_NOTIF_HAS_SUPER_PROFILE, out.super_profile),
        state=present(lib.TESK_NOTIF_HAS_STATE, out.state),
        if_indexes=tuple(out.if_index[0:out.if_index_count]), if_indexes_cut=out.if_index_cut,
        passed_over=out.passed_over)


def _command(msg: Any) -> CommandNotification:
    it = _open(msg)
    head = ffi.new("tesk_cmd_info *")
    check(lib.tesk_iter_get_cmd_info(it, head), "tesk_iter_get_cmd_info")
    attributes: List[Tuple[int, bytes]] = []
    _walk_rest(it, lambda tlv_type: attributes.append((tlv_type, _raw_value(it))))
    return CommandNotification(name=text(head.name), cmd=text(head.cmd), number=head.number,
                               attributes=tuple(attributes))


def _update_delete(msg: Any) -> UpdateDeleteNotice:
    out = ffi.new("tesk_update_delete_notice *")
    check(lib.tesk_decode_update_delete_notification(msg, out), "tesk_decode_update_delete_notification")
    has_id = bool(out.present & lib.TESK_NOTICE_HAS_PROFILE_ID)
    has_cmd = bool(out.present & lib.TESK_NOTICE_HAS_CMD)
    return UpdateDeleteNotice(profile_id=int(out.profile_id) if has_id else None,
                              cmd=text(out.cmd) if has_cmd else None)


@serialised
def notification_kind(msg: Any) -> Kind:
    """What a received message (a platform nubo_msg *) is, by the rules the
    library's decoders apply (tesk_get_notif_kind()); Kind.UNKNOWN when no
    decoder takes it."""
    out = ffi.new("uint32_t *", lib.TESK_NOTIF_KIND_UNKNOWN)
    check(lib.tesk_get_notif_kind(msg, out), "tesk_get_notif_kind")
    return Kind(out[0])


def _kind(kind: Union[Kind, str]) -> Kind:
    if isinstance(kind, Kind):
        return kind
    try:
        return Kind[kind.upper()]
    except KeyError:
        raise ValueError(f"no notification kind {kind!r}") from None


_DECODERS: Dict[Kind, Callable[[Any], Notification]] = {
    Kind.PROFILE: _profile,
    Kind.COMMAND: _command,
    Kind.UPDATE_DELETE: _update_delete,
}


@serialised
def decode_message(msg: Any, kind: Union[Kind, str, None] = None) -> Notification:
    """Decodes a received message (a platform nubo_msg *) with the decoder of
    its kind: `kind` (a Kind or its name, "profile") when given, else the
    library's notification_kind(). A message no decoder takes, or that the
    decoder of the given kind refuses, raises Error (TESK_ERR_BAD_MESSAGE)."""
    chosen = notification_kind(msg) if kind is None else _kind(kind)
    decode = _DECODERS.get(chosen)
    if decode is None:
        raise Error(lib.TESK_ERR_BAD_MESSAGE,
                    call="tesk_get_notif_kind: no profile, command or update/delete notification")
    return decode(msg)


@serialised
def new_message(payload: bytes) -> Any:
    """A received message of the stand-in platform holding a copy of
    `payload`; release it with free_message()."""
    data = bytes(payload)
    msg = standin().standin_msg_new(data, len(data))
    if msg == ffi.NULL:
        raise MemoryError("standin_msg_new")
    return msg


@serialised
def free_message(msg: Any) -> None:
    standin().standin_msg_free(msg)


@serialised
def message_payload(msg: Any) -> bytes:
    """The payload bytes of a received message."""
    size: int = platform.nubo_payload_size(msg)
    if size == 0:
        return b""
    return bytes(ffi.buffer(platform.halm_rova_msg_payload_get(msg), size))


@serialised
def decode_notification(payload: bytes, kind: Union[Kind, str, None] = None) -> Notification:
    """Decodes a notification payload (a TLV array as the publisher sends it)
    as decode_message() does."""
    msg = new_message(payload)
    try:
        return decode_message(msg, kind)
    finally:
        free_message(msg)
