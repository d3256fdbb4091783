# SPDX-License-Identifier: Apache-2.0
"""The stand-in platform, for tests of daemons on a host: seeding the store
in the publisher's byte format, batches, publishing and receiving
notifications, faults and call counters.

    from teskrova import standin
    with standin.batch():
        standin.seed_profile(7, name="uplinks", type=1)
        standin.seed_cmd_u32(7, "config_if_mtu", 9216)
"""

from __future__ import annotations

import contextlib
from types import TracebackType
from typing import Any, Callable, Iterable, Iterator, Optional, Sequence, Tuple, Type, Union

from . import _native
from ._native import Error, c_text, check, ffi, lib, serialised, strerror, text
from ._notify import Kind, Notification, decode_message, message_payload, new_message
from ._queries import subscribe

_s: Any = _native.load_standin()

KEY_SIZE = 200


class StandinError(Error):
    """A stand-in control call refused its arguments or failed: `code` and
    `text` as for every teskrova.Error (the stand-in's last store error),
    `detail` what the stand-in adds about it."""

    def __init__(self, code: int, call: str, detail: str = "") -> None:
        self.detail = detail
        super().__init__(code, strerror(code) + (f" ({detail})" if detail else ""), call=call)
        self.text = strerror(self.code)


def _ok(result: int, call: str) -> None:
    """A control call's -1: why, from the stand-in's last store error."""
    if result != 0:
        raise StandinError(_s.standin_store_error(), call, text(_s.standin_store_error_text(), "replace"))


def _opt_text(value: Optional[str]) -> Any:
    return ffi.new("char[]", c_text(value)) if value is not None else ffi.NULL


# ---- store --------------------------------------------------------------

@serialised
def reset() -> None:
    """Empties every store and clears faults, counters, omissions and
    subscriber registrations."""
    _s.standin_reset()


@serialised
def store_open(path: str) -> None:
    """Opens (creating it) the shared LMDB store in directory `path`: every
    process that opens the same directory (or names it in TESKROVA_STORE)
    sees the same contents."""
    _ok(_s.standin_store_open(c_text(path, "store path")), "standin_store_open")


@serialised
def store_close() -> None:
    """Closes the shared store; the process goes back to its in-memory one."""
    _s.standin_store_close()


@serialised
def store_dir() -> Optional[str]:
    """The open store directory, or None for the in-memory store."""
    d = _s.standin_store_dir()
    return text(d) if d != ffi.NULL else None


@contextlib.contextmanager
def one_state() -> Iterator[None]:
    """Makes every read of the block see one committed state of the shared
    store (standin_read_begin / standin_read_end): for a pass over the whole
    store, such as opening a teskrova.View, never for waiting."""
    with _native.lock:
        check(_s.standin_read_begin(), "standin_read_begin")
    try:
        yield
    finally:
        with _native.lock:
            _s.standin_read_end()


@contextlib.contextmanager
def batch() -> Iterator[None]:
    """Groups the writes of the block into one transaction that readers see
    whole or not at all: committed when the block ends, dropped when it
    raises. A failed write in it raises when the batch is committed."""
    with _native.lock:
        check(_s.standin_batch_begin(), "standin_batch_begin")
    try:
        yield
    except BaseException:
        with _native.lock:
            _s.standin_batch_abort()
        raise
    with _native.lock:
        check(_s.standin_batch_commit(), "standin_batch_commit")


@serialised
def put(key: bytes, record: bytes) -> None:
    """Puts a raw record under a raw key in "tesk_rova" of the current context."""
    _ok(_s.standin_put(key, len(key), record, len(record)), "standin_put")


@serialised
def delete(key: bytes) -> bool:
    """Removes a record; True when it was there."""
    return bool(_s.standin_delete(key, len(key)) == 0)


@serialised
def count(context: int = 0, name: str = "tesk_rova") -> int:
    """Records in a store of a context."""
    return int(_s.standin_store_count(context, c_text(name)))


@serialised
def set_context(context: int) -> None:
    """The context the library reads from now on."""
    _s.standin_set_context(context)


# ---- keys and records in the publisher's format ---------------------------

def _key(fill: Any, *args: Any) -> bytes:
    key = ffi.new("uint8_t[200]")
    fill(key, *args)
    return bytes(ffi.buffer(key))


@serialised
def key_profile(profile_id: int) -> bytes:
    """The store key of a profile record."""
    return _key(_s.standin_key_profile, profile_id)


@serialised
def key_intf(if_index: int) -> bytes:
    """The store key of an interface record."""
    return _key(_s.standin_key_intf, if_index)


@serialised
def key_profile_name(name: str) -> bytes:
    """The store key of a profile's name record."""
    return _key(_s.standin_key_profile_name, c_text(name))


@serialised
def key_profile_intfs(profile_id: int) -> bytes:
    """The store key of a profile's interface list."""
    return _key(_s.standin_key_profile_intfs, profile_id)


@serialised
def key_cmd(name: str, profile_id: int) -> bytes:
    """The store key of a command record."""
    return _key(_s.standin_key_cmd, c_text(name), profile_id)


@serialised
def seed_profile(profile_id: int, name: str = "", description: str = "", profile_type: int = 0, state: int = 0,
                 max_port: int = 0, min_port: int = 0, aux: int = 0) -> None:
    """Stores a profile record and, for a non-empty name, its name record."""
    name_c, desc_c = _opt_text(name), _opt_text(description)
    p = ffi.new("standin_profile *", {"profile_id": profile_id, "name": name_c, "description": desc_c,
                                      "type": profile_type, "state": state, "max_port": max_port,
                                      "min_port": min_port, "aux": aux})
    _ok(_s.standin_seed_profile(p), "standin_seed_profile")


@serialised
def seed_intf(if_index: int, profile_id: int) -> None:
    """Stores an interface record binding `if_index` to a profile."""
    _ok(_s.standin_seed_intf(if_index, profile_id), "standin_seed_intf")


@serialised
def seed_profile_intfs(profile_id: int, if_indexes: Sequence[int]) -> None:
    """Stores a profile's interface list."""
    indexes = list(if_indexes)
    array = ffi.new("uint32_t[]", indexes) if indexes else ffi.NULL
    _ok(_s.standin_seed_profile_intfs(profile_id, array, len(indexes)), "standin_seed_profile_intfs")


@serialised
def seed_cmd(profile_id: int, name: str, cmd: str = "", no_form: int = 0, tlvs: Optional[bytes] = None) -> None:
    """Stores a command record: name, command text, NO-form word and a TLV
    area (a TLV array, header included; None for an empty one)."""
    area = bytes(tlvs) if tlvs is not None else None
    _ok(_s.standin_seed_cmd(profile_id, c_text(name), c_text(cmd), no_form,
                            area if area is not None else ffi.NULL, len(area) if area else 0),
        "standin_seed_cmd")


@serialised
def seed_cmd_u32(profile_id: int, name: str, value: int) -> None:
    """Stores a command whose value is one 32-bit number (a mode, a VLAN, an MTU)."""
    _ok(_s.standin_seed_cmd_u32(profile_id, c_text(name), value), "standin_seed_cmd_u32")


@serialised
def seed_cmd_vlan_ranges(profile_id: int, name: str, ranges: Iterable[Tuple[int, int]],
                         size: Optional[int] = None) -> None:
    """Stores a command whose value is a list of VLAN ranges (lower, upper);
    `size` is carried as the value's size word (default: the value's bytes)."""
    pairs = [{"lower": lo, "upper": hi} for lo, hi in ranges]
    array = ffi.new("tesk_vlan_range[]", pairs) if pairs else ffi.NULL
    if size is None:
        size = 8 + 8 * len(pairs)
    _ok(_s.standin_seed_cmd_vlan_ranges(profile_id, c_text(name), size, array, len(pairs)),
        "standin_seed_cmd_vlan_ranges")


# ---- TLV arrays and messages ----------------------------------------------

class Payload:
    """A TLV array built with the platform's TLV array library, numbers in
    network order, as a publisher sends a notification.

        Payload().u32(5, 7).text(4, "uplinks").u32(6, 1).bytes()
    """

    def __init__(self, room: int = 4096):
        self._room = room
        self._buf = ffi.new("unsigned char[]", 4 + room)

    def raw(self, tlv_type: int, value: bytes) -> "Payload":
        value = bytes(value)
        check(_native.platform.tlv_array_add(self._buf, self._room, tlv_type, len(value), value, 1),
              "tlv_array_add")
        return self

    def u32(self, tlv_type: int, value: int) -> "Payload":
        return self.raw(tlv_type, value.to_bytes(4, "big"))

    def byte(self, tlv_type: int, value: int) -> "Payload":
        return self.raw(tlv_type, bytes([value]))

    def text(self, tlv_type: int, value: str) -> "Payload":
        """The text and its NUL."""
        return self.raw(tlv_type, c_text(value) + b"\0")

    def bytes(self) -> bytes:
        return bytes(ffi.buffer(self._buf, _native.platform.tlv_array_size(self._buf, 1)))


def _built(build: Any, *args: Any) -> bytes:
    """A payload from one of the stand-in's builders: asked for its size,
    then written."""
    size: int = build(ffi.NULL, 0, *args)
    if size == 0:
        raise StandinError(lib.STANDIN_ERR_BAD_ARG, "payload builder", "the stand-in builds no such payload")
    buf = ffi.new("unsigned char[]", size)
    if build(buf, size, *args) != size:
        raise StandinError(lib.STANDIN_ERR_BAD_ARG, "payload builder", "the builder changed its size")
    return bytes(ffi.buffer(buf, size))


@serialised
def notif_profile(profile_id: int, name: str = "", profile_type: int = 0, description: str = "", state: int = 0,
                  max_port: int = 0, min_port: int = 0, super_profile: int = 0,
                  if_indexes: Sequence[int] = ()) -> bytes:
    """A profile notification as the configuration daemon publishes it:
    header (identifier, name, type), then description, max ports, min ports,
    the super profile when not 0, state and one interface index per bound
    interface."""
    name_c, desc_c = _opt_text(name), _opt_text(description)
    p = ffi.new("standin_profile *", {"profile_id": profile_id, "name": name_c, "description": desc_c,
                                      "type": profile_type, "state": state, "max_port": max_port,
                                      "min_port": min_port})
    indexes = list(if_indexes)
    array = ffi.new("uint32_t[]", indexes) if indexes else ffi.NULL
    return _built(_s.standin_notif_profile, p, super_profile, array, len(indexes))


@serialised
def notif_command(name: str, cmd: str, number: int) -> bytes:
    """A command notification: name, command text, number."""
    return _built(_s.standin_notif_command, c_text(name), c_text(cmd), number)


@serialised
def notif_update_delete(profile_id: int, cmd: str) -> bytes:
    """An update/delete notice naming a profile and a command."""
    return _built(_s.standin_notif_update_delete, profile_id, c_text(cmd))


class Message:
    """A received message; owns its platform message until close().
    `missed`: how many notifications this subscriber missed just before
    this one (its queue was full when they were published)."""

    def __init__(self, msg: Any, missed: int = 0) -> None:
        self._msg = msg
        self.missed = missed

    @property
    def handle(self) -> Any:
        """The platform message (a nubo_msg *), for teskrova.decode_message."""
        return self._msg

    @property
    def payload(self) -> bytes:
        return message_payload(self._msg)

    def decode(self, kind: Union[Kind, str, None] = None) -> Notification:
        return decode_message(self._msg, kind)

    def close(self) -> None:
        if self._msg is not None:
            _s.standin_msg_free(self._msg)
            self._msg = None

    def __enter__(self) -> Message:
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()


@serialised
def message(payload: bytes) -> Message:
    """A received message holding a copy of `payload`."""
    return Message(new_message(payload))


@serialised
def publish(payload: bytes) -> None:
    """Sends a notification payload to every process subscribed to the
    store directory (this one too, when it is subscribed)."""
    data = bytes(payload)
    check(_s.standin_publish(data, len(data)), "standin_publish")


@serialised
def message_fd() -> int:
    """A descriptor that becomes readable when a notification waits."""
    return int(_s.standin_msg_fd())


@serialised
def receive(timeout_ms: int = 1000) -> Optional[Message]:
    """The next notification for this process, or None after `timeout_ms`;
    its `missed` counts the notifications missed just before it."""
    msg = _s.standin_msg_recv(timeout_ms)
    return Message(msg, int(_s.standin_msg_missed())) if msg != ffi.NULL else None


# ---- faults and counters --------------------------------------------------

@serialised
def fail(function: str, code: int, nth: int = 1) -> None:
    """Makes the nth call from now of a platform function fail with `code`."""
    _ok(_s.standin_fail(c_text(function), code, nth), "standin_fail")


@serialised
def fail_always(function: str, code: int) -> None:
    """Makes every call from now of a platform function fail with `code`."""
    _ok(_s.standin_fail_always(c_text(function), code), "standin_fail_always")


@serialised
def fail_clear() -> None:
    """Clears every fault."""
    _s.standin_fail_clear()


@serialised
def getkey_omit(what: int) -> None:
    """What rova_getkey leaves out from now on (STANDIN_OMIT_* bits)."""
    _s.standin_getkey_omit(what)


@serialised
def tlv_find_no_value(on: bool) -> None:
    """Makes tlv_array_find report a found TLV without its value."""
    _s.standin_tlv_find_no_value(1 if on else 0)


@serialised
def tlv_get_next_no_value_at(nth: int) -> None:
    """Makes the nth tlv_array_get_next from now (1: the next) hand out its
    TLV without a value, once; 0 cancels."""
    _s.standin_tlv_get_next_no_value_at(nth)


@serialised
def calls(function: str) -> int:
    """Calls of a platform function since the last reset."""
    return int(_s.standin_calls(c_text(function)))


@serialised
def calls_reset() -> None:
    """Sets every call counter to 0."""
    _s.standin_calls_reset()


@serialised
def messages_rejected() -> int:
    """Notifications dropped on receipt (wrong sender, too large)."""
    return int(_s.standin_msg_rejected())


@serialised
def subscriber_count() -> int:
    """Subscriber registrations of this process."""
    return int(_s.standin_subscriber_count())


@serialised
def publisher_count() -> int:
    """Publisher registrations of this process."""
    return int(_s.standin_publisher_count())


NOTIF_DESCRIPTION = lib.STANDIN_NOTIF_DESCRIPTION
NOTIF_MAX_PORTS = lib.STANDIN_NOTIF_MAX_PORTS
NOTIF_MIN_PORTS = lib.STANDIN_NOTIF_MIN_PORTS
NOTIF_SUPER_PROFILE = lib.STANDIN_NOTIF_SUPER_PROFILE
NOTIF_STATE = lib.STANDIN_NOTIF_STATE
NOTIF_IF_INDEX = lib.STANDIN_NOTIF_IF_INDEX
OMIT_KEY = lib.STANDIN_OMIT_KEY
OMIT_REC = lib.STANDIN_OMIT_REC
OMIT_KEY_DATA = lib.STANDIN_OMIT_KEY_DATA
OMIT_REC_DATA = lib.STANDIN_OMIT_REC_DATA
__all__ = [
    "KEY_SIZE", "Message", "NOTIF_DESCRIPTION", "NOTIF_IF_INDEX", "NOTIF_MAX_PORTS", "NOTIF_MIN_PORTS",
    "NOTIF_STATE", "NOTIF_SUPER_PROFILE", "OMIT_KEY", "OMIT_KEY_DATA", "OMIT_REC", "OMIT_REC_DATA", "Payload",
    "StandinError", "batch", "calls", "calls_reset", "count", "delete", "fail", "fail_always", "fail_clear",
    "getkey_omit", "key_cmd", "key_intf", "key_profile", "key_profile_intfs", "key_profile_name", "message",
    "message_fd", "messages_rejected", "notif_command", "notif_profile", "notif_update_delete", "one_state", "publish",
    "publisher_count", "put", "receive", "reset", "seed_cmd", "seed_cmd_u32", "seed_cmd_vlan_ranges", "seed_intf",
    "seed_profile", "seed_profile_intfs", "set_context", "store_close", "store_dir", "store_open", "subscribe",
    "subscriber_count", "tlv_find_no_value", "tlv_get_next_no_value_at",
]
