# SPDX-License-Identifier: Apache-2.0
"""Loading of the native libraries and the helpers every module shares.

libteskrova leaves every platform function as an undefined symbol, to be
resolved against whichever platform the process carries. On a host that is
the stand-in platform: it is loaded first, with its symbols global, from
TESKROVA_STANDIN_LIBRARY or by its SONAME. A process that already carries a
platform (linked in, or preloaded) may set TESKROVA_STANDIN_LIBRARY to the
empty text to skip the stand-in. libteskrova itself comes from
TESKROVA_LIBRARY or by its SONAME.
"""

import functools
import os
import threading

from cffi import FFI

from . import _cdef

LIBRARY_SONAME = "libteskrova.so.1"
STANDIN_SONAME = "libteskrova_standin.so.1"

ffi = FFI()
ffi.cdef(_cdef.TESKROVA)
ffi.cdef(_cdef.PLATFORM)
ffi.cdef(_cdef.STANDIN)


def _open(path, flags, what, variable):
    try:
        return ffi.dlopen(path, flags)
    except OSError as exc:
        raise ImportError(f"teskrova: cannot load {what} {path!r} (set {variable}): {exc}") from exc


def _load():
    standin = None
    standin_path = os.environ.get("TESKROVA_STANDIN_LIBRARY")
    if standin_path is None:
        standin_path = STANDIN_SONAME
    if standin_path:
        standin = _open(standin_path, ffi.RTLD_NOW | ffi.RTLD_GLOBAL, "the stand-in platform",
                        "TESKROVA_STANDIN_LIBRARY")
    lib = _open(os.environ.get("TESKROVA_LIBRARY") or LIBRARY_SONAME, ffi.RTLD_NOW,
                "libteskrova", "TESKROVA_LIBRARY")
    # The platform as the process sees it: the global symbol scope.
    platform = ffi.dlopen(None)
    return lib, platform, standin


lib, platform, standin_lib = _load()

ROVA_ERR_NO_KEY = lib.ROVA_ERR_NO_KEY

# Neither the library nor the stand-in is re-entrant, and cffi lets other
# Python threads run while a call is in C: every entry point of the binding
# holds this lock. Re-entrant, so that a log handler may call back in.
lock = threading.RLock()


def serialised(fn):
    @functools.wraps(fn)
    def call(*args, **kwargs):
        with lock:
            return fn(*args, **kwargs)
    return call


def strerror(code):
    """The library's text for a result code."""
    return ffi.string(lib.tesk_strerror(code)).decode("utf-8", "replace")


class Error(Exception):
    """A call into the library failed: `code` is its result code (a TESK_ERR_*
    code or a platform code passed through), `text` the code's text."""

    def __init__(self, code, text=None, call=None):
        self.code = int(code)
        self.text = strerror(self.code) if text is None else text
        self.call = call
        where = f"{call}: " if call else ""
        super().__init__(f"{where}0x{self.code:08x} {self.text}")


def check(rc, call):
    if rc != 0:
        raise Error(rc, call=call)


def text(field):
    """A NUL-terminated text from a char array or pointer."""
    return ffi.string(field).decode("utf-8", "surrogateescape")


def c_text(value, what="text"):
    """A Python text as the bytes of a C string."""
    if isinstance(value, bytes):
        data = value
    else:
        data = str(value).encode("utf-8", "surrogateescape")
    if b"\0" in data:
        raise ValueError(f"{what} must not contain a NUL character")
    return data
