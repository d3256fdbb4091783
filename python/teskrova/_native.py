# SPDX-License-Identifier: Apache-2.0
"""Loading of the native libraries and the helpers every module shares.

libteskrova leaves every platform function as an undefined symbol, resolved
against the platform the process carries. The binding loads it as a switch's
daemon does, and never brings a platform of its own:

- first the libraries named in TESKROVA_PLATFORM_LIBRARIES (a list separated
  by ':' or blanks, paths or SONAMEs), each with its symbols global, in order;
- then libteskrova (TESKROVA_LIBRARY, or its SONAME) with every symbol bound
  at once, from what the process already has or from the library's own
  dependencies (a libteskrova linked with its platform libraries).

When no platform is found, importing still works and the first call raises
teskrova.Error saying what to set; nothing reads a store that is not there.
The host stand-in platform is loaded only by `import teskrova.standin` (or
the pytest plugin), from TESKROVA_STANDIN_LIBRARY or by its SONAME.
"""

from __future__ import annotations

import functools
import os
import re
import threading
from typing import Any, Callable, Optional, ParamSpec, TypeVar

from cffi import FFI

from . import _cdef

LIBRARY_SONAME = "libteskrova.so.1"
STANDIN_SONAME = "libteskrova_standin.so.1"
PLATFORM_SETTING = "TESKROVA_PLATFORM_LIBRARIES"

ffi = FFI()
ffi.cdef(_cdef.TESKROVA)
ffi.cdef(_cdef.PLATFORM)
ffi.cdef(_cdef.STANDIN)

# Constants are the declarations' own: they need no loaded library.
_CONSTANTS = frozenset(re.findall(r"^#define (\w+)", _cdef.TESKROVA + _cdef.STANDIN, re.M))
# The process's global symbol scope (the program and every global library).
_process: Any = ffi.dlopen(None)

# Neither the library nor the stand-in is re-entrant, and cffi lets other
# Python threads run while a call is in C: every entry point of the binding
# holds this lock. Re-entrant, so that a log handler's own call is refused
# below instead of deadlocking.
lock = threading.RLock()

# The library's log callback must not call the library (nor the store): the
# data of the call that is logging may be handed out again under it. A log
# handler runs while this is set, and any call of the binding it makes
# raises Error instead of entering the library.
_in_log_handler = False

P = ParamSpec("P")
R = TypeVar("R")


def serialised(fn: Callable[P, R]) -> Callable[P, R]:
    @functools.wraps(fn)
    def call(*args: P.args, **kwargs: P.kwargs) -> R:
        with lock:
            if _in_log_handler:
                raise Error(lib.TESK_ERR_BUSY, "a log handler must not call the library", fn.__name__)
            return fn(*args, **kwargs)
    return call


def run_log_handler(deliver: Callable[[int, str], object], level: int, message: str) -> None:
    """Runs a log handler with the binding's calls refused (see above)."""
    global _in_log_handler
    _in_log_handler = True
    try:
        deliver(level, message)
    finally:
        _in_log_handler = False


class Error(Exception):
    """A call into the library failed: `code` is its result code (a TESK_ERR_*
    code or a platform code passed through; 0 when the binding itself cannot
    make the call, such as without a platform), `text` the code's text, or
    what went wrong, and `call` the failed call."""

    def __init__(self, code: int, text: Optional[str] = None, call: Optional[str] = None) -> None:
        self.code = int(code)
        self.text = strerror(self.code) if text is None else text
        self.call = call
        where = f"{call}: " if call else ""
        super().__init__(f"{where}0x{self.code:08x} {self.text}")


# Shown, and pickled, under the name users import it by.
Error.__module__ = "teskrova"


def _open(path: str, flags: int, what: str, setting: str) -> Any:
    try:
        return ffi.dlopen(path, flags)
    except OSError as exc:
        raise ImportError(f"teskrova: cannot load {what} {path!r} (set {setting}): {exc}") from exc


def _address(fn: Any) -> int:
    return int(ffi.cast("uintptr_t", fn))


class _Library:
    """libteskrova, loaded once a platform is there: attributes are the
    library's functions, variables and constants. Loading is tried again at
    each use until it succeeds, so a platform loaded later (teskrova.standin)
    serves too; until then every function raises Error."""

    def __init__(self) -> None:
        object.__setattr__(self, "_handle", None)
        object.__setattr__(self, "platform_address", 0)

    def load(self) -> Any:
        """The library's handle: loads it when it is not yet loaded, or
        raises Error naming what to set when no platform is there."""
        handle = self._handle
        if handle is not None:
            return handle
        path = os.environ.get("TESKROVA_LIBRARY") or LIBRARY_SONAME
        try:
            handle = ffi.dlopen(path, ffi.RTLD_NOW)
        except OSError as exc:
            if "undefined symbol" not in str(exc):
                raise ImportError(f"teskrova: cannot load libteskrova {path!r} (set TESKROVA_LIBRARY): "
                                  f"{exc}") from exc
            missing = str(exc).split("undefined symbol: ", 1)[1].split()[0].rstrip(".,")
            raise Error(0, f"no platform for libteskrova in this process ({missing} is not defined): name "
                        f"the platform's libraries in {PLATFORM_SETTING} (a ':'-separated list, loaded "
                        "first), or import teskrova.standin for the host stand-in",
                        call="loading libteskrova") from None
        object.__setattr__(self, "_handle", handle)
        # The platform the library is bound to, as the loader resolved it.
        object.__setattr__(self, "platform_address", _address(_platform_symbol(handle, "nubo_payload_size")))
        return handle

    @property
    def loaded(self) -> bool:
        return self._handle is not None

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):  # Python's own probes (copy, inspect): no C name
            raise AttributeError(name)
        if name in _CONSTANTS:
            value = getattr(_process, name)
        else:
            value = getattr(self.load(), name)
            # A variable is read afresh at each use; a function is fixed.
            if not (isinstance(value, ffi.CData) and ffi.typeof(value).kind == "function"):
                return value
        object.__setattr__(self, name, value)
        return value

    def __setattr__(self, name: str, value: Any) -> None:
        setattr(self.load(), name, value)


def _platform_symbol(handle: Any, name: str) -> Any:
    """A platform function as the library sees it: from the process's global
    scope, else from the library's own dependencies."""
    try:
        return getattr(_process, name)
    except AttributeError:
        return getattr(handle, name)


class _Platform:
    """The platform functions the binding calls itself."""

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):
            raise AttributeError(name)
        return _platform_symbol(lib.load(), name)


def _load_platform_libraries() -> None:
    for name in re.split(r"[:\s]+", os.environ.get(PLATFORM_SETTING, "")):
        if name:
            _open(name, ffi.RTLD_NOW | ffi.RTLD_GLOBAL, "the platform library", PLATFORM_SETTING)


_load_platform_libraries()
lib: Any = _Library()
platform: Any = _Platform()
try:
    lib.load()
except Error:
    pass  # raised again at the first call

# The stand-in platform's handle, once teskrova.standin has loaded it.
standin_lib: Any = None
standin_path = ""


@serialised
def load_standin() -> Any:
    """Loads the host stand-in platform (global symbols) and libteskrova over
    it; refuses when the library is already bound to another platform."""
    global standin_lib, standin_path
    if standin_lib is not None:
        return standin_lib
    path = os.environ.get("TESKROVA_STANDIN_LIBRARY") or STANDIN_SONAME
    handle = _open(path, ffi.RTLD_NOW | ffi.RTLD_GLOBAL, "the stand-in platform", "TESKROVA_STANDIN_LIBRARY")
    lib.load()
    if lib.platform_address != _address(handle.nubo_payload_size):
        raise ImportError("teskrova.standin: libteskrova is already bound to another platform in this process")
    standin_lib, standin_path = handle, path
    return handle


def standin() -> Any:
    """The stand-in's handle, or Error when teskrova.standin is not loaded."""
    if standin_lib is None:
        raise Error(0, "this needs the host stand-in platform: import teskrova.standin first")
    return standin_lib


def strerror(code: int) -> str:
    """The library's text for a result code."""
    return text(lib.tesk_strerror(code), "replace")


def check(rc: int, call: str) -> None:
    if rc != 0:
        raise Error(rc, call=call)


def text(field: Any, errors: str = "surrogateescape") -> str:
    """A NUL-terminated text from a char array or pointer."""
    data: bytes = ffi.string(field)
    return data.decode("utf-8", errors)


def c_text(value: str | bytes, what: str = "text") -> bytes:
    """A Python text as the bytes of a C string."""
    if isinstance(value, bytes):
        data = value
    else:
        data = str(value).encode("utf-8", "surrogateescape")
    if b"\0" in data:
        raise ValueError(f"{what} must not contain a NUL character")
    return data
