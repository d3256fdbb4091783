# SPDX-License-Identifier: Apache-2.0
"""Capture files of notifications, as `teskrova watch --capture FILE` writes
them: libpcap files of link type USER0 (147), one packet per notification,
each a capture header and the payload exactly as it was received
(docs/capture-format.md).

    from teskrova import capture
    for record in capture.read("load.pcap"):
        print(record.time, record.sender, record.missed, record.decode())

The file is read through libpcap (libpcap.so.0.8, or TESKROVA_PCAP_LIBRARY);
payloads are decoded by libteskrova, as teskrova.decode_notification()
decodes them. A packet whose capture header is refused raises CaptureError.

Decoding needs no switch platform: a capture is read anywhere, so the first
decode loads the host stand-in platform for its messages when nothing else
is bound (no store is opened; TESKROVA_STANDIN_LIBRARY names the library).
"""

from __future__ import annotations

import ctypes.util
import os
import struct
import sys
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _native
from ._native import Error, ffi, text
from ._notify import Kind, Notification, decode_notification

LINKTYPE_USER0 = 147
HEADER_VERSION = 1
HEADER_SIZE = 16
FLAG_LITTLE_ENDIAN = 0x0001
UID_UNKNOWN = 0xFFFFFFFF
# The flags of a capture made on this host.
HOST_FLAGS = FLAG_LITTLE_ENDIAN if sys.byteorder == "little" else 0

# The capture header, network byte order: version, header length, flags,
# sender uid, missed, payload length.
_HEADER = struct.Struct("!BBHIII")
assert _HEADER.size == HEADER_SIZE

# libpcap's reading calls, declared on the binding's FFI.
_ffi: Any = ffi
_ffi.cdef("""
typedef struct pcap pcap_t;
struct timeval { long tv_sec; long tv_usec; };
struct pcap_pkthdr { struct timeval ts; uint32_t caplen; uint32_t len; };
pcap_t *pcap_open_offline(const char *fname, char *errbuf);
int pcap_datalink(pcap_t *p);
int pcap_next_ex(pcap_t *p, struct pcap_pkthdr **header, const unsigned char **data);
char *pcap_geterr(pcap_t *p);
void pcap_close(pcap_t *p);
""")
_PCAP_ERRBUF_SIZE = 256
_PCAP_ERROR_BREAK = -2
_pcap: Any = None


def _libpcap() -> Any:
    global _pcap
    if _pcap is None:
        name = os.environ.get("TESKROVA_PCAP_LIBRARY") or ctypes.util.find_library("pcap") or "libpcap.so.0.8"
        try:
            _pcap = _ffi.dlopen(name)
        except OSError as exc:
            raise ImportError(f"teskrova.capture: cannot load libpcap {name!r} (set TESKROVA_PCAP_LIBRARY): "
                              f"{exc}") from exc
    return _pcap


class CaptureError(ValueError):
    """A capture file that cannot be read, or a packet whose capture header
    is refused."""


class Record(NamedTuple):
    """One captured notification."""

    time: float               # receive time, seconds since the epoch
    sender: Optional[int]     # the sender's uid; None when not known
    missed: int               # notifications missed just before this one
    payload: bytes            # as received
    flags: int = HOST_FLAGS   # FLAG_* of the capture header

    def decode(self, kind: Union[Kind, str, None] = None) -> Notification:
        """The payload decoded by the library (teskrova.decode_notification);
        raises teskrova.Error when the library refuses it, CaptureError when
        it was captured on a host of the other byte order (its TLV array's
        fields are in that host's order)."""
        if bool(self.flags & FLAG_LITTLE_ENDIAN) != (sys.byteorder == "little"):
            raise CaptureError("the payload was captured on a host of the other byte order")
        _offline()
        return decode_notification(self.payload, kind)


def _offline() -> None:
    """Makes the stand-in's messages available for decoding: a capture is
    decoded on a host without a switch platform. A process bound to another
    platform is told so by the decode itself."""
    if _native.standin_lib is None:
        try:
            _native.load_standin()
        except (ImportError, Error) as exc:
            raise Error(0, f"decoding a capture needs the host stand-in platform's messages: {exc}") from None


def parse_header(packet: bytes) -> Tuple[Optional[int], int, int, bytes]:
    """(sender, missed, flags, payload) of one packet; raises CaptureError
    for a header the tools' reader refuses."""
    if len(packet) < 2:
        raise CaptureError(f"the packet of {len(packet)} bytes is shorter than a capture header")
    if packet[0] != HEADER_VERSION:
        raise CaptureError(f"capture header version {packet[0]} is not {HEADER_VERSION}")
    header_len = packet[1]
    if header_len < HEADER_SIZE or header_len > len(packet):
        raise CaptureError(f"capture header length {header_len} does not fit the packet of {len(packet)} bytes "
                           f"(at least {HEADER_SIZE})")
    _, _, flags, sender, missed, payload_len = _HEADER.unpack_from(packet)
    if payload_len != len(packet) - header_len:
        raise CaptureError(f"capture header says {payload_len} payload bytes, the packet holds "
                           f"{len(packet) - header_len}")
    return (None if sender == UID_UNKNOWN else sender), missed, flags, bytes(packet[header_len:])


def records(path: Union[str, "os.PathLike[str]"]) -> Iterator[Record]:
    """The records of a capture file, in order, read as they are asked for."""
    pcap = _libpcap()
    errbuf = _ffi.new("char[]", _PCAP_ERRBUF_SIZE)
    handle = pcap.pcap_open_offline(os.fsencode(path), errbuf)
    if handle == _ffi.NULL:
        raise CaptureError(f"cannot read the capture file {os.fspath(path)}: {text(errbuf, 'replace')}")
    try:
        linktype = pcap.pcap_datalink(handle)
        if linktype != LINKTYPE_USER0:
            raise CaptureError(f"{os.fspath(path)} is a capture of link type {linktype}, not of notifications "
                               f"({LINKTYPE_USER0}, USER0)")
        header = _ffi.new("struct pcap_pkthdr **")
        data = _ffi.new("const unsigned char **")
        number = 0
        while True:
            rc = pcap.pcap_next_ex(handle, header, data)
            if rc == _PCAP_ERROR_BREAK:
                return
            if rc != 1:
                raise CaptureError(f"cannot read packet {number + 1}: {text(pcap.pcap_geterr(handle), 'replace')}")
            number += 1
            h = header[0]
            if h.caplen != h.len:
                raise CaptureError(f"packet {number}: cut to {h.caplen} of its {h.len} bytes")
            packet = bytes(_ffi.buffer(data[0], h.caplen))
            try:
                sender, missed, flags, payload = parse_header(packet)
            except CaptureError as exc:
                raise CaptureError(f"packet {number}: {exc}") from None
            yield Record(time=h.ts.tv_sec + h.ts.tv_usec / 1e6, sender=sender, missed=missed, payload=payload,
                         flags=flags)
    finally:
        pcap.pcap_close(handle)


def read(path: Union[str, "os.PathLike[str]"]) -> List[Record]:
    """Every record of a capture file."""
    return list(records(path))


def decode_all(path: Union[str, "os.PathLike[str]"]) -> List[Tuple[Record, Union[Notification, Error]]]:
    """Every record of a capture file with its decoded notification, or the
    teskrova.Error of the library's refusal."""
    out: List[Tuple[Record, Union[Notification, Error]]] = []
    for record in records(path):
        try:
            out.append((record, record.decode()))
        except Error as exc:
            out.append((record, exc))
    return out
