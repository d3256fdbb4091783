# SPDX-License-Identifier: Apache-2.0
"""The generator of the binding's declarations (python/cmake/gen_cdef.py)
against the C headers it reads: a header construct that the generator drops,
mangles or lets through unreadable fails here, not in a daemon."""

import pathlib
import re

import pytest

from teskrova import _cdef, ffi, lib

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER = ROOT / "include" / "teskrova.h"
# teskrova.h includes the stored records' layouts from their own header.
HEADERS = [HEADER, ROOT / "include" / "teskrova_records.h"]
STANDIN_HEADERS = [ROOT / "standin" / "include" / "standin.h", ROOT / "standin" / "include" / "standin_seed.h"]
PLATFORM_HEADER = ROOT / "include" / "teskrova_platform.h"

DEFINE = re.compile(r"^#define ((?:TESK|ROVA|STANDIN)_\w+) (0x[0-9a-fA-F]+u?|\d+u?|'.'|TESK_\w+)\s*$", re.M)


def header_text():
    return "\n".join(h.read_text() for h in HEADERS)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def array_size(match):
    size = match.group(1)
    return f"[{SIZES.get(size, size).rstrip('u')}]"


def normalise(stmt):
    stmt = re.sub(r"\b(TESK_API|TESK_NOEXCEPT)\b", " ", stmt)
    # An array's size as a number: the header names it by its constant.
    stmt = re.sub(r"\[\s*(\w+)\s*\]", array_size, stmt)
    stmt = " ".join(stmt.split())
    return re.sub(r"\s*([()\[\]{},;*])\s*", r"\1", stmt)


def declarations(text):
    """Every declaration of a C text (preprocessor lines, static asserts and
    linkage braces left out), normalised."""
    text = strip_comments(text)
    text = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))
    text = re.sub(r"TESK_STATIC_ASSERT\([^;]*\);", " ", text)
    text = re.sub(r"\b(TESK_FLEX_BEGIN|TESK_FLEX_END)\b", " ", text)
    text = text.replace('extern "C" {', " ")
    stmts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth < 0:  # the closing brace of extern "C"
                depth, start = 0, i + 1
        elif ch == ";" and depth == 0:
            stmts.append(normalise(text[start:i + 1]))
            start = i + 1
    return {s for s in stmts if s != ";"}


def defines(text):
    out, aliases = {}, {}
    for name, value in DEFINE.findall(strip_comments(text)):
        if value.startswith("TESK_"):
            aliases[name] = value
        else:
            out[name] = ord(value[1]) if value.startswith("'") else int(value.rstrip("u"), 0)
    for name, target in aliases.items():  # an alias takes its target's value
        if target in out:
            out[name] = out[target]
    return out


SIZES = {name: str(value) for name, value in
         defines("\n".join([header_text()] + [h.read_text() for h in STANDIN_HEADERS])).items()}


def test_declarations_are_the_headers():
    header = declarations(header_text())
    binding = declarations(_cdef.TESKROVA)
    assert sorted(header - binding) == [], "declared by the header, missing from the binding"
    assert sorted(binding - header) == [], "declared by the binding, not by the header"


def test_standin_declarations_are_its_headers():
    header = set().union(*(declarations(h.read_text()) for h in STANDIN_HEADERS))
    binding = declarations(_cdef.STANDIN)
    assert sorted(header - binding) == [], "declared by the stand-in's headers, missing from the binding"
    assert sorted(binding - header) == [], "declared by the binding, not by the stand-in's headers"


def test_platform_declarations_are_its_types_and_the_calls_the_binding_makes():
    header = declarations(PLATFORM_HEADER.read_text())
    binding = declarations(_cdef.PLATFORM)
    assert sorted(binding - header) == []
    assert {s for s in header if s.startswith("typedef")} <= binding
    package = pathlib.Path(_cdef.__file__).parent
    called = set(re.findall(r"\.((?:ifidx|tlv|nubo|halm_rova)_\w+)\b",
                            "\n".join(p.read_text() for p in package.glob("*.py") if p.name != "_cdef.py")))
    declared = set(re.findall(r"(\w+)\(", _cdef.PLATFORM))
    assert called and sorted(called - declared) == [], "platform calls of the binding that are not declared"


def test_constants_match_the_header():
    header = defines(header_text())
    binding = defines(_cdef.TESKROVA)
    assert header == binding
    assert all(getattr(lib, name) == value for name, value in header.items())
    standin = {}
    for h in STANDIN_HEADERS:
        standin.update(defines(h.read_text()))
    assert {n: v for n, v in defines(_cdef.STANDIN).items()} == \
        {n: v for n, v in standin.items() if n in defines(_cdef.STANDIN)}


def test_sizes_and_offsets_asserted_by_the_header():
    text = header_text()
    sizes = re.findall(r"TESK_STATIC_ASSERT\(sizeof\((\w+)\) == (\d+)", text)
    offsets = re.findall(r"TESK_STATIC_ASSERT\(offsetof\((\w+), (\w+)\) == (\d+)", text)
    assert len(sizes) >= 8 and len(offsets) >= 8
    for name, size in sizes:
        assert ffi.sizeof(name) == int(size), name
    for name, field, offset in offsets:
        assert ffi.offsetof(name, field) == int(offset), (name, field)


@pytest.mark.parametrize("name, size", [
    ("tesk_profile_info", 280),
    ("tesk_cmd_info", 260),
    ("tesk_update_delete_info", 132),
    ("tesk_vlan_range", 8),
    ("tesk_notif_iter", 32),
    ("tesk_profile_notification", 552),
])
def test_sizes_of_the_caller_records(name, size):
    assert ffi.sizeof(name) == size
