# SPDX-License-Identifier: Apache-2.0
"""The live view: every stored profile in memory, kept in step with the
notifications a daemon receives (tesk_view_*).

    from teskrova import standin
    standin.subscribe("portd")           # first subscribe ...
    view = teskrova.View()                # ... then read everything
    while True:
        step = view.follow(timeout_ms=1000)   # apply what arrives, resync on a gap
        for change in step.changes:
            print(change.kind.name, change.profile_id)

Lookups (view[profile_id], get(), by_name(), by_if_index(), len(),
iteration) answer from memory and may run on any number of threads while
one thread applies; opening, apply(), resync() and follow() read the store
and are serialised with every other call of the binding.
"""

from __future__ import annotations

import enum
import select
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple, Type

from . import _native
from ._native import Error, c_text, check, ffi, lib, serialised
from ._queries import ROVA_ERR_NO_KEY, CommandList, Profile, _u32, commands_of, profile_of


class ChangeKind(enum.Enum):
    """What a change did to the view."""

    ADDED = lib.TESK_VIEW_ADDED
    CHANGED = lib.TESK_VIEW_CHANGED
    REMOVED = lib.TESK_VIEW_REMOVED


class Parts(enum.Flag):
    """The parts of an entry a change touched (all of them for an added or
    removed profile)."""

    NAME = lib.TESK_VIEW_PART_NAME
    ATTRIBUTES = lib.TESK_VIEW_PART_ATTRIBUTES
    INTERFACES = lib.TESK_VIEW_PART_INTERFACES
    COMMANDS = lib.TESK_VIEW_PART_COMMANDS


@dataclass(frozen=True)
class Entry:
    """A profile as the view holds it, copied out: `profile` as
    teskrova.profile() reads it (type as the profile reads report it),
    `stored_type` as stored (12, 14 and 9 unchanged), the bound interfaces
    (host form) and every stored command, as teskrova.commands() lists
    them."""

    profile: Profile
    stored_type: int
    interfaces: Tuple[int, ...]
    commands: CommandList

    @property
    def profile_id(self) -> int:
        return self.profile.profile_id

    @property
    def name(self) -> str:
        return self.profile.name


class Change(NamedTuple):
    """One change of an apply or a resync: the entry before (None when
    added) and after (None when removed)."""

    kind: ChangeKind
    parts: Parts
    profile_id: int
    old: Optional[Entry]
    new: Optional[Entry]


class Followed(NamedTuple):
    """What one View.follow() did: "idle" (nothing arrived, nothing was
    missed), "applied" (a notification), or "resynced" (a gap: everything was
    read again), and the changes the view took."""

    step: str
    changes: List[Change]


def _entry(e: Any) -> Optional[Entry]:
    if e == ffi.NULL:
        return None
    return Entry(profile=profile_of(e.info), stored_type=int(e.stored_type),
                 interfaces=tuple(int(e.if_indexes[i]) for i in range(e.if_count)), commands=commands_of(e.cmds))


class _Collected:
    """The changes of one apply or resync, and what failed in copying them
    out (raised once the C call has returned: an exception must not cross
    it)."""

    def __init__(self) -> None:
        self.changes: List[Change] = []
        self.error: Optional[BaseException] = None

    def run(self, call: str, fn: Any, *args: Any) -> List[Change]:
        check(fn(*args, _collect, ffi.new_handle(self)), call)
        if self.error is not None:
            raise self.error
        return self.changes


def _collect_change(ctx: Any, c: Any) -> None:
    into: _Collected = ffi.from_handle(ctx)
    try:
        into.changes.append(Change(ChangeKind(c.kind), Parts(c.parts), int(c.profile_id), _entry(c.old_entry),
                                   _entry(c.new_entry)))
    except BaseException as exc:  # kept for the caller
        into.error = into.error or exc


# The one callback of every apply and resync; each hands it its own list.
_collect: Any = ffi.callback("tesk_view_change_fn", _collect_change)


def _message_handle(message: Any) -> Any:
    """The nubo_msg * of a standin.Message, or the pointer itself."""
    handle = getattr(message, "handle", message)
    if handle is None or handle == ffi.NULL:
        raise ValueError("the message is closed")
    return handle


class View:
    """A live view (tesk_view_open()): subscribe first (standin.subscribe, or
    the platform's registration), then open it, so that no change committed
    between the two is lost. Closed by close(), by the end of a with block,
    or when collected; entries copied out stay valid."""

    @serialised
    def __init__(self) -> None:
        view_p = ffi.new("tesk_view **")
        check(lib.tesk_view_open(view_p), "tesk_view_open")
        self._view: Any = view_p[0]
        # A resync is due: an apply failed, so the view may miss a change.
        self._stale = False

    def _handle(self) -> Any:
        if self._view is None:
            raise ValueError("the view is closed")
        return self._view

    # ---- keeping it in step --------------------------------------------

    @serialised
    def apply(self, message: Any) -> List[Change]:
        """Applies one received notification (a standin.Message or a
        nubo_msg *) by reading again what it names; returns the changes the
        view took (none for a duplicate). Error: TESK_ERR_BAD_MESSAGE for a
        message that is no notification, or a failed read (the view is
        unchanged; resync)."""
        return _Collected().run("tesk_view_apply", lib.tesk_view_apply, self._handle(), _message_handle(message))

    @serialised
    def resync(self) -> List[Change]:
        """Reads everything again; returns the differences as changes."""
        return _Collected().run("tesk_view_resync", lib.tesk_view_resync, self._handle())

    def follow(self, timeout_ms: int = 1000) -> Followed:
        """One step of a follower on the host stand-in (import
        teskrova.standin first, and subscribe before opening): waits at most
        `timeout_ms` for a notification and applies it, or resyncs when the
        stand-in tells of a gap (missed before this message, or behind once
        the queue has run dry) or an earlier apply failed. The stand-in is
        caught up just before the resync reads, which see one committed
        state (standin_read_begin). A failed apply raises Error and the next
        step resyncs. The wait holds no lock of the binding: other threads'
        calls go on meanwhile."""
        s = _native.standin()
        with _native.lock:
            fd = int(s.standin_msg_fd())
        if fd >= 0 and timeout_ms != 0:
            select.select([fd], [], [], None if timeout_ms < 0 else timeout_ms / 1000)
        return self._step(s)

    @serialised
    def _step(self, s: Any) -> Followed:
        msg = s.standin_msg_recv(0)
        try:
            if msg == ffi.NULL and not self._stale and s.standin_msg_behind() == 0:
                return Followed("idle", [])
            if msg != ffi.NULL and not self._stale and s.standin_msg_missed() == 0:
                try:
                    return Followed("applied", self.apply(msg))
                except Error as exc:
                    self._stale = exc.code != lib.TESK_ERR_BAD_MESSAGE
                    raise
        finally:
            if msg != ffi.NULL:
                s.standin_msg_free(msg)
        s.standin_msg_catch_up()
        self._stale = True
        # The resync's reads see one committed state of the store.
        check(s.standin_read_begin(), "standin_read_begin")
        try:
            changes = self.resync()
        finally:
            s.standin_read_end()
        self._stale = False
        return Followed("resynced", changes)

    # ---- lookups, from memory ------------------------------------------

    def _lookup(self, call: str, *args: Any) -> Optional[Entry]:
        entry_p = ffi.new("const tesk_view_entry **")
        rc = getattr(lib, call)(self._handle(), *args, entry_p)
        if rc == ROVA_ERR_NO_KEY:
            return None
        check(rc, call)
        try:
            return _entry(entry_p[0])
        finally:
            lib.tesk_view_release(entry_p[0])

    def get(self, profile_id: int) -> Optional[Entry]:
        """The entry of a profile, or None when the view holds none."""
        return self._lookup("tesk_view_get", _u32(profile_id, "profile id"))

    def by_name(self, name: str) -> Optional[Entry]:
        """The entry of the profile named `name`, or None."""
        return self._lookup("tesk_view_get_by_name", c_text(name, "profile name"))

    def by_if_index(self, if_index: int) -> Optional[Entry]:
        """The entry of the profile whose interface list holds `if_index`
        (host form), or None."""
        return self._lookup("tesk_view_get_by_if_index", _u32(if_index, "interface index"))

    def __getitem__(self, profile_id: int) -> Entry:
        entry = self.get(profile_id)
        if entry is None:
            raise KeyError(profile_id)
        return entry

    def __contains__(self, profile_id: object) -> bool:
        return isinstance(profile_id, int) and not isinstance(profile_id, bool) and \
            0 <= profile_id <= 0xFFFFFFFF and self.get(profile_id) is not None

    def __len__(self) -> int:
        return int(lib.tesk_view_count(self._handle()))

    def entries(self) -> List[Entry]:
        """Every entry at one moment, by ascending profile id."""
        list_p = ffi.new("tesk_view_entry_list **")
        check(lib.tesk_view_entries(self._handle(), list_p), "tesk_view_entries")
        block = list_p[0]
        try:
            return [e for e in (_entry(block.entries[i]) for i in range(block.count)) if e is not None]
        finally:
            lib.tesk_view_free_entries(block)

    def __iter__(self) -> Iterator[Entry]:
        return iter(self.entries())

    # ---- the end -----------------------------------------------------

    @serialised
    def close(self) -> None:
        """Closes the view; no lookup may run on it meanwhile."""
        if self._view is not None:
            lib.tesk_view_close(self._view)
            self._view = None

    def __enter__(self) -> View:
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_view", None) is not None:
            self.close()
