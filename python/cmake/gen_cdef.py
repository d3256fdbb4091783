# SPDX-License-Identifier: Apache-2.0
"""Writes the binding's declarations (teskrova/_cdef.py) from the C headers.

    gen_cdef.py <C compiler> <output _cdef.py> -I<dir>...

The headers are run through the C compiler's preprocessor as C11, with the
export attribute and the static asserts defined away, and the preprocessed
text is cut by the line markers into three parts that cffi's ABI mode reads:

  TESKROVA  teskrova.h and teskrova_records.h: constants, records,
            prototypes and variables
  PLATFORM  of teskrova_platform.h, its types (the stand-in's records hold
            some) and the few functions the binding calls itself
            (PLATFORM_CALLS below)
  STANDIN   standin.h and standin_seed.h: the stand-in's control and seed
            interface

Whatever comes from a system header is left out: cffi knows the fixed-width
types itself. Constants are the object-like macros of the library's
prefixes whose value is a number; a character constant is written as its
number ('e' is 101) and a macro naming another constant takes its value,
since cffi reads neither. Other macros (texts, expressions, function-like
macros) are left out.
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
from typing import Dict, List, Optional, Tuple

SECTIONS = {
    "teskrova.h": "TESKROVA",
    "teskrova_records.h": "TESKROVA",
    "teskrova_platform.h": "PLATFORM",
    "standin.h": "STANDIN",
    "standin_seed.h": "STANDIN",
}
ORDER = ("TESKROVA", "PLATFORM", "STANDIN")

# The platform functions the binding calls itself: interface texts, the
# payload of a received message, building TLV arrays.
PLATFORM_CALLS = frozenset({
    "ifidx_format", "nubo_payload_size", "halm_rova_msg_payload_get", "tlv_array_count", "tlv_array_size",
    "tlv_array_add", "tlv_data_size",
})

CONSTANT_NAME = re.compile(r"(?:TESK|ROVA|STANDIN)_\w+$")
NUMBER = re.compile(r"(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*$")
CHARACTER = re.compile(r"'([^'\\])'$")
LINE_MARKER = re.compile(r'^# \d+ "([^"]*)"')
DEFINE = re.compile(r"^#define (\w+)(\(?)\s*(.*?)\s*$")

WRAPPER = '#include "teskrova.h"\n#include "standin_seed.h"\n'


def preprocess(cc: str, includes: List[str]) -> str:
    cmd = [cc, "-E", "-dD", "-std=c11", "-x", "c", "-D__attribute__(x)=", "-D_Static_assert(c,m)=",
           *includes, "-"]
    done = subprocess.run(cmd, input=WRAPPER, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"gen_cdef: {' '.join(cmd)} failed:\n{done.stderr}")
    return done.stdout


def split_by_header(text: str) -> Tuple[Dict[str, List[str]], List[Tuple[str, str, str]]]:
    """The preprocessed lines of each section, and every #define of the
    library's headers as (section, name, value) in order."""
    lines: Dict[str, List[str]] = {s: [] for s in ORDER}
    defines: List[Tuple[str, str, str]] = []
    section: Optional[str] = None
    for line in text.splitlines():
        marker = LINE_MARKER.match(line)
        if marker:
            section = SECTIONS.get(os.path.basename(marker.group(1)))
            continue
        if section is None:
            continue
        if line.startswith("#"):
            m = DEFINE.match(line)
            if m and not m.group(2) and CONSTANT_NAME.match(m.group(1)):
                defines.append((section, m.group(1), m.group(3)))
                lines[section].append(f"@define {m.group(1)}")
            continue
        lines[section].append(line)
    return lines, defines


def constant_values(defines: List[Tuple[str, str, str]]) -> Dict[str, str]:
    """The value cffi can read of every numeric constant, aliases followed."""
    raw = {name: value for _, name, value in defines}
    out: Dict[str, str] = {}

    def resolve(name: str, depth: int = 0) -> Optional[str]:
        value = raw.get(name)
        if value is None or depth > 8:
            return None
        if NUMBER.match(value):
            return value
        char = CHARACTER.match(value)
        if char:
            return str(ord(char.group(1)))
        if CONSTANT_NAME.match(value):
            return resolve(value, depth + 1)
        return None

    for name in raw:
        value = resolve(name)
        if value is not None:
            out[name] = value
    return out


def statements(text: str) -> List[str]:
    """The top-level declarations of a C text, each ending in ';'."""
    out, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif ch == ";" and depth == 0:
            out.append(text[start:i + 1].strip())
            start = i + 1
    return out


def declared_function(stmt: str) -> Optional[str]:
    m = re.search(r"(\w+)\s*\([^()]*\)\s*;$", " ".join(stmt.split()))
    return m.group(1) if m else None


def render(section: str, lines: List[str], values: Dict[str, str]) -> str:
    """A section's text: declarations as the preprocessor left them (blank
    runs and empty statements dropped), constants at their place."""
    body = []
    for line in lines:
        if line.startswith("@define "):
            name = line.split()[1]
            if name in values:
                body.append(f"#define {name} {values[name]}")
            continue
        if line.strip() in ("", ";"):
            continue
        body.append(line.rstrip())
    text = "\n".join(body)
    if section == "PLATFORM":
        text = "\n".join(s for s in statements(text)
                         if s.startswith("typedef") or declared_function(s) in PLATFORM_CALLS)
        missing = PLATFORM_CALLS - {declared_function(s) for s in statements(text)}
        if missing:
            sys.exit(f"gen_cdef: teskrova_platform.h declares no {', '.join(sorted(missing))}")
    return text.strip() + "\n"


HEAD = '''# SPDX-License-Identifier: Apache-2.0
# Generated by python/cmake/gen_cdef.py from the C headers at build time:
# do not edit. Change the headers instead.
"""C declarations of the libraries the binding loads, for cffi's ABI mode:
TESKROVA from teskrova.h (with teskrova_records.h), PLATFORM the platform
functions the binding calls itself, STANDIN the stand-in's control and seed
interface (standin.h, standin_seed.h)."""
'''


def main(argv: List[str]) -> None:
    if len(argv) < 3:
        sys.exit("usage: gen_cdef.py <C compiler> <output> -I<dir>...")
    cc, output, includes = argv[1], argv[2], argv[3:]
    lines, defines = split_by_header(preprocess(cc, includes))
    values = constant_values(defines)
    parts = [HEAD]
    for section in ORDER:
        text = render(section, lines[section], values)
        if '"""' in text:
            sys.exit(f"gen_cdef: {section} holds a triple quote")
        parts.append(f'\n{section} = r"""\n{text}"""\n')
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        out.write("".join(parts))
    os.replace(tmp, output)


if __name__ == "__main__":
    main(sys.argv)
