# SPDX-License-Identifier: Apache-2.0
"""Profiles, interfaces and the command families, with typed answers.

Answers follow the one rule for "absent", the C++ layer's (teskrova.hpp, at
its top, says which C codes mean what): None where teskrova::result is
absent(), an Error where it failed(); a list is empty, not None, unless its
C call says "not stored". _absent() below is the rule's only Python form.
"""

from __future__ import annotations

import enum
import logging
from dataclasses import dataclass
from typing import Any, Callable, Dict, Iterable, Iterator, List, NamedTuple, Optional, Tuple, TypeVar, Union

from ._native import c_text, check, ffi, lib, platform, run_log_handler, serialised, text

ROVA_ERR_NO_KEY: int = lib.ROVA_ERR_NO_KEY
# The codes that are "nothing stored" by teskrova.hpp's rule: of a read (a
# profile, name, interface or command list read, or the profile read every
# setting query starts with), and of a metadata buffer's value (one that
# holds no TLV: a command stored without a value). No metadata buffer at all
# is absent too (_metadata_value).
_NOT_STORED: int = ROVA_ERR_NO_KEY
_NO_VALUE: int = lib.TESK_ERR_TLV
T = TypeVar("T")
VlanRanges = List[Tuple[int, int]]


@dataclass(frozen=True)
class Profile:
    """A stored profile as tesk_get_profile() reads it (type as callers see
    it: stored 12 -> 10, 14 -> 11, 9 -> 1)."""

    profile_id: int
    name: str
    description: str
    type: int
    state: int
    min_port: int
    max_port: int
    aux: int


class ProfileSummary(NamedTuple):
    """A member of a profile list (type as stored)."""

    profile_id: int
    name: str
    type: int


class Interface(NamedTuple):
    """An interface bound to a profile: its index (host form) and its name as
    the platform formats it (None where the platform has no formatter)."""

    if_index: int
    name: Optional[str]


class ShutdownState(enum.Enum):
    """The stored shutdown command of a profile."""

    SHUTDOWN = lib.TESK_SHUT_SHUTDOWN
    NO_SHUTDOWN = lib.TESK_SHUT_NO_SHUTDOWN


class ArboState(enum.Enum):
    """The arbo service port command of a profile: stored in its positive
    form (SET) or in its NO form (NO_FORM)."""

    SET = 1
    NO_FORM = 0


def _profile_arg(profile_id: int) -> int:
    """A profile identifier for the int32_t parameters of the profile reads."""
    pid = _u32(profile_id, "profile id")
    return pid - (1 << 32) if pid >= (1 << 31) else pid


def _absent(rc: int, call: str, absent: int = _NOT_STORED) -> bool:
    """True when `call` answered that nothing is stored (`absent`: _NOT_STORED
    for a read, _NO_VALUE for a metadata buffer's value); raises Error on any
    other failure."""
    if rc == absent:
        return True
    check(rc, call)
    return False


def _u32(value: object, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int")
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{what} {value} is outside 0 .. 0xffffffff")
    return value


@serialised
def profile(id_or_name: Union[int, str]) -> Optional[Profile]:
    """The profile stored under an identifier or a name, or None."""
    info = ffi.new("tesk_profile_info *")
    if isinstance(id_or_name, (str, bytes)):
        rc = lib.tesk_get_profile_by_name(c_text(id_or_name, "profile name"), info)
        call = "tesk_get_profile_by_name"
    else:
        rc = lib.tesk_get_profile(_profile_arg(id_or_name), info)
        call = "tesk_get_profile"
    if _absent(rc, call):
        return None
    return profile_of(info)


def profile_of(info: Any) -> Profile:
    """A tesk_profile_info copied out."""
    return Profile(profile_id=info.profile_id, name=text(info.name), description=text(info.description),
                   type=info.type, state=info.state, min_port=info.min_port, max_port=info.max_port,
                   aux=info.aux)


@serialised
def profile_id(name: str) -> Optional[int]:
    """The identifier stored for a profile name, or None."""
    out = ffi.new("uint32_t *")
    rc = lib.tesk_get_profile_id(c_text(name, "profile name"), out)
    if _absent(rc, "tesk_get_profile_id"):
        return None
    return int(out[0])


def _summaries(list_p: Any) -> List[ProfileSummary]:
    """The members of a profile list, copied out; the list is released."""
    block = list_p[0]
    try:
        return [ProfileSummary(m.profile_id, text(m.name), m.type)
                for m in (block.members[i] for i in range(block.count))]
    finally:
        lib.tesk_free_profilelist(block)


@serialised
def profiles(profile_type: int = 0) -> List[ProfileSummary]:
    """The stored profiles of one type (0: all but the hidden types), in
    identifier order."""
    list_p = ffi.new("tesk_profile_list **")
    check(lib.tesk_get_profilelist(1, _u32(profile_type, "profile type"), list_p), "tesk_get_profilelist")
    return _summaries(list_p)


@serialised
def all_profiles() -> List[ProfileSummary]:
    """Every stored profile, the hidden types 12 and 14 included, each with
    its stored type, in identifier order (tesk_get_all_profiles(): a failed
    store step raises Error, never a shorter list)."""
    list_p = ffi.new("tesk_profile_list **")
    check(lib.tesk_get_all_profiles(list_p), "tesk_get_all_profiles")
    return _summaries(list_p)


@serialised
def interface_name(if_index: int) -> Optional[str]:
    """The platform's text for an interface index, or None without one."""
    try:
        fmt = platform.ifidx_format
    except AttributeError:
        return None
    buf = ffi.new("char[64]")
    fmt(buf, ffi.sizeof(buf), _u32(if_index, "interface index"))
    return text(buf)


@serialised
def interfaces(profile_id: int) -> List[Interface]:
    """The interfaces bound to a profile, in stored order (empty when none
    are stored)."""
    list_p = ffi.new("tesk_ifindex_list **")
    check(lib.tesk_get_profile_ifindexlist(_profile_arg(profile_id), list_p),
          "tesk_get_profile_ifindexlist")
    block = list_p[0]
    try:
        indexes: List[int] = [block.if_index[i] for i in range(block.count)]
    finally:
        lib.tesk_free_profile_ifindexlist(block)
    return [Interface(i, interface_name(i)) for i in indexes]


@serialised
def interface_profile(if_index: int) -> Optional[int]:
    """The profile bound to an interface, or None when the interface is not
    stored."""
    record = ffi.new("tesk_intf_info *")
    rc = lib.tesk_get_intf_r(_u32(if_index, "interface index"), record)
    if _absent(rc, "tesk_get_intf_r"):
        return None
    return int(record.profile_id)


# ---- command queries ------------------------------------------------------

def _metadata_value(call: str, profile_id: int, read: Callable[[Any], Optional[T]]) -> Optional[T]:
    """Runs a metadata query and read(md) on its caller-owned buffer, under
    the rule for "absent"."""
    md_p = ffi.new("void **")
    md_p[0] = ffi.NULL
    if _absent(getattr(lib, call)(_u32(profile_id, "profile id"), md_p), call):
        return None
    md = md_p[0]
    if md == ffi.NULL:
        return None
    try:
        return read(md)
    finally:
        lib.tesk_free_cmd_metadata(md)


def _read_u32(md: Any) -> Optional[int]:
    value = ffi.new("uint32_t *")
    if _absent(lib.tesk_cmd_metadata_u32(md, value), "tesk_cmd_metadata_u32", _NO_VALUE):
        return None
    return int(value[0])


def _ranges(value: Any, count: int) -> VlanRanges:
    """The first `count` ranges of a tesk_vlan_range_value as (lower, upper)."""
    return [(value.ranges[i].lower, value.ranges[i].upper) for i in range(count)]


def _read_ranges(md: Any) -> Optional[VlanRanges]:
    value_p = ffi.new("tesk_vlan_range_value **")
    len_p = ffi.new("size_t *")
    if _absent(lib.tesk_cmd_metadata_vlan_ranges(md, value_p, len_p), "tesk_cmd_metadata_vlan_ranges", _NO_VALUE):
        return None
    value = value_p[0]
    # The library has checked that the value holds range_count ranges.
    return _ranges(value, value.range_count)


@serialised
def format_vlan_ranges(ranges: Iterable[Tuple[int, int]]) -> str:
    """VLAN ranges [(lower, upper), ...] as the library writes them:
    "1-10,20,100-200"."""
    pairs = [{"lower": lo, "upper": hi} for lo, hi in ranges]
    value = ffi.new("tesk_vlan_range_value *", {"size": 8 + 8 * len(pairs), "range_count": len(pairs),
                                                "ranges": pairs})
    need: int = lib.tesk_vlan_ranges_format(value, ffi.NULL, 0)
    buf = ffi.new("char[]", need + 1)
    lib.tesk_vlan_ranges_format(value, buf, need + 1)
    return text(buf)


@serialised
def switchport_mode(profile_id: int) -> Optional[int]:
    """The switchport mode number of a profile, or None."""
    return _metadata_value("tesk_get_switchport_mode", profile_id, _read_u32)


@serialised
def trunk_allowed_vlans(profile_id: int) -> Optional[VlanRanges]:
    """The trunk allowed VLAN ranges as (lower, upper), or None."""
    return _metadata_value("tesk_get_trunk_allowed_vlans", profile_id, _read_ranges)


@serialised
def pvlan_trunk_allowed_vlans(profile_id: int) -> Optional[VlanRanges]:
    """The private-VLAN trunk allowed VLAN ranges as (lower, upper), or None."""
    return _metadata_value("tesk_get_pvlan_trunk_allowed_vlans", profile_id, _read_ranges)


@serialised
def trunk_native_vlan(profile_id: int) -> Optional[int]:
    """The trunk native VLAN, or None."""
    return _metadata_value("tesk_get_trunk_native_vlans", profile_id, _read_u32)


@serialised
def access_vlan(profile_id: int) -> Optional[int]:
    """The access VLAN, or None."""
    return _metadata_value("tesk_get_switchport_access_vlan", profile_id, _read_u32)


@serialised
def pvlan_trunk_native_vlan(profile_id: int) -> Optional[int]:
    """The private-VLAN trunk native VLAN, or None."""
    return _metadata_value("tesk_get_pvlan_trunk_native_vlan", profile_id, _read_u32)


@serialised
def mtu(profile_id: int) -> Optional[int]:
    """The MTU, or None."""
    return _metadata_value("tesk_get_config_if_mtu", profile_id, _read_u32)


@serialised
def shutdown(profile_id: int) -> Optional[ShutdownState]:
    """The shutdown command: SHUTDOWN, NO_SHUTDOWN, or None when no usable
    command is stored (its text is neither "shutdown" nor "no shutdown"), or
    the profile is not."""
    out = ffi.new("uint32_t *", lib.TESK_SHUT_NONE)
    if _absent(lib.tesk_get_profile_shutdown_cmd(_u32(profile_id, "profile id"), out),
               "tesk_get_profile_shutdown_cmd"):
        return None
    if out[0] not in (lib.TESK_SHUT_SHUTDOWN, lib.TESK_SHUT_NO_SHUTDOWN):
        return None
    return ShutdownState(out[0])


@serialised
def arbo_service_port(profile_id: int) -> Optional[ArboState]:
    """The arbo service port command: SET (positive form), NO_FORM, or None
    when it is not stored, or the profile is not. The C call's
    TESK_ERR_ARBO_SET is the answer SET here, not a failure."""
    flag = ffi.new("uint32_t *", 1)
    rc = lib.tesk_get_arbo_config(_u32(profile_id, "profile id"), 0, flag)
    if rc == lib.TESK_ERR_ARBO_SET:
        return ArboState.SET
    if _absent(rc, "tesk_get_arbo_config") or flag[0] != 0:
        return None
    return ArboState.NO_FORM


# The command families by their one front-end name, in teskrova.hpp's order
# (teskrova::families; a test holds the two equal), each its accessor.
FAMILIES: Dict[str, Callable[[int], object]] = {
    "switchport_mode": switchport_mode,
    "trunk_allowed_vlans": trunk_allowed_vlans,
    "trunk_native_vlan": trunk_native_vlan,
    "access_vlan": access_vlan,
    "pvlan_trunk_allowed_vlans": pvlan_trunk_allowed_vlans,
    "pvlan_trunk_native_vlan": pvlan_trunk_native_vlan,
    "mtu": mtu,
    "shutdown": shutdown,
    "arbo_service_port": arbo_service_port,
}


@serialised
def settings(profile_id: int) -> Dict[str, object]:
    """Every family's setting of a profile, by family name, under the rule
    for absent (teskrova::setting() for each family)."""
    return {name: query(profile_id) for name, query in FAMILIES.items()}


# ---- a profile's commands ---------------------------------------------------

class CommandValue(NamedTuple):
    """A value TLV of a listed command: its type, its bytes (numbers of the
    known types in host order), and `value`, the word of a TESK_TLV_CMD_U32
    value or the ranges of a TESK_TLV_CMD_VLAN_RANGES value (None for
    another type)."""

    type: int
    data: bytes
    value: Union[int, VlanRanges, None]


@dataclass(frozen=True)
class Command:
    """A listed command: the profile holding it, its stored name, its command
    text, whether it is stored in its NO form, and its value TLVs in stored
    order."""

    profile_id: int
    name: str
    cmd: str
    no_form: bool
    values: Tuple[CommandValue, ...]


@dataclass(frozen=True)
class CommandList:
    """The commands of tesk_get_profile_cmds() or tesk_get_all_cmds(), in key
    order (by stored name, then profile), and `skipped`, the stored records
    passed over as too short or garbled. Iterates over the commands."""

    commands: Tuple[Command, ...]
    skipped: int

    def __iter__(self) -> Iterator[Command]:
        return iter(self.commands)

    def __len__(self) -> int:
        return len(self.commands)

    def __getitem__(self, index: int) -> Command:
        return self.commands[index]


def _command_value(base: Any, v: Any) -> CommandValue:
    data = ffi.cast("unsigned char *", base) + v.offset
    raw = bytes(ffi.buffer(data, v.len))
    value: Union[int, VlanRanges, None] = None
    # The library lists a value of these types only when it holds its
    # numbers; the lengths bound the reads all the same.
    if v.type == lib.TESK_TLV_CMD_U32 and v.len >= 4:
        value = int(ffi.cast("uint32_t *", data)[0])
    elif v.type == lib.TESK_TLV_CMD_VLAN_RANGES and v.len >= 8:
        r = ffi.cast("tesk_vlan_range_value *", data)
        value = _ranges(r, min(r.range_count, (v.len - 8) // 8))
    return CommandValue(v.type, raw, value)


def commands_of(block: Any) -> CommandList:
    """A command list block copied out (the block stays the caller's)."""
    base = ffi.cast("unsigned char *", block)
    out = []
    for i in range(block.count):
        e = block.entries[i]
        values = ffi.cast("tesk_cmd_value *", base + e.values)
        out.append(Command(profile_id=e.profile_id, name=text(e.name), cmd=text(e.cmd), no_form=e.no_form != 0,
                           values=tuple(_command_value(base, values[j]) for j in range(e.value_count))))
    return CommandList(tuple(out), block.skipped)


def _command_list(block: Any) -> CommandList:
    """A command list block copied out, then released."""
    try:
        return commands_of(block)
    finally:
        lib.tesk_free_cmd_list(block)


@serialised
def commands(profile_id: int) -> Optional[CommandList]:
    """Every command stored for a profile, typed families and raw commands
    alike (tesk_get_profile_cmds()), or None when the profile is not
    stored."""
    list_p = ffi.new("tesk_cmd_list **")
    if _absent(lib.tesk_get_profile_cmds(_u32(profile_id, "profile id"), list_p), "tesk_get_profile_cmds"):
        return None
    return _command_list(list_p[0])


@serialised
def all_commands() -> CommandList:
    """Every command of every profile, in one walk (tesk_get_all_cmds())."""
    list_p = ffi.new("tesk_cmd_list **")
    check(lib.tesk_get_all_cmds(list_p), "tesk_get_all_cmds")
    return _command_list(list_p[0])


@serialised
def range_commands(first_id: int, last_id: int) -> CommandList:
    """The commands of every profile from first_id to last_id, both
    included, stored or not, in key order (tesk_get_range_cmds())."""
    list_p = ffi.new("tesk_cmd_list **")
    check(lib.tesk_get_range_cmds(_u32(first_id, "profile id"), _u32(last_id, "profile id"), list_p),
          "tesk_get_range_cmds")
    return _command_list(list_p[0])


_log_callback: Any = None
LogHandler = Callable[[int, str], object]

# The library's levels as the logging module's: traces are DEBUG, the
# error level ERROR (some calls log at it on success, as the library says).
LOG_LEVELS = {lib.TESK_LOG_TRACE: logging.DEBUG, lib.TESK_LOG_ERROR: logging.ERROR}


def _to_logger(logger: logging.Logger) -> LogHandler:
    def deliver(level: int, message: str) -> None:
        logger.log(LOG_LEVELS.get(level, logging.ERROR), "%s", message)
    return deliver


@serialised
def set_log(handler: Union[LogHandler, logging.Logger, None]) -> None:
    """Sends the library's messages (through tesk_set_log()) to a
    logging.Logger, at the level LOG_LEVELS maps each to, or to
    handler(level, text); None stops them. An exception the handler raises
    goes to sys.unraisablehook, as cffi reports an exception in any
    callback, and the library carries on. The handler must not call the
    library: a call of this binding from it raises Error (TESK_ERR_BUSY)."""
    global _log_callback
    if handler is None:
        check(lib.tesk_set_log(ffi.NULL, ffi.NULL), "tesk_set_log")
        _log_callback = None
        return

    deliver: LogHandler = _to_logger(handler) if isinstance(handler, logging.Logger) else handler

    def forward(level: int, message: Any, _ctx: Any) -> None:
        run_log_handler(deliver, level, text(message, "replace"))

    callback = ffi.callback("tesk_log_fn", forward)
    check(lib.tesk_set_log(callback, ffi.NULL), "tesk_set_log")
    _log_callback = callback


def log_to_logging(name: str = "teskrova") -> logging.Logger:
    """Sends the library's messages to the logging module's logger `name`
    (set_log() with it) and returns that logger."""
    logger = logging.getLogger(name)
    set_log(logger)
    return logger


@serialised
def subscribe(name: str, uuid: int = 0, ident: int = 0) -> None:
    """Registers this process as a subscriber of the store's notifications
    (tesk_rova_subscriber_init), with the log handler set_log() gave."""
    check(lib.tesk_rova_subscriber_init(uuid, ident, c_text(name, "subscriber name"), lib.tesk_rova_log_cb),
          "tesk_rova_subscriber_init")
