# SPDX-License-Identifier: Apache-2.0
"""Prints where, relative to an install prefix, this interpreter looks for
pure-Python packages: Debian's python3 dist-packages for /usr (its
deb_system scheme), the interpreter's default directory when that lies under
the prefix (/usr/local on Debian), else the standard <prefix>/lib/pythonX.Y/
site-packages (to be named in PYTHONPATH)."""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
if prefix == "/usr" and "deb_system" in sysconfig.get_scheme_names():
    path = sysconfig.get_path("purelib", "deb_system")
else:
    path = sysconfig.get_path("purelib")
    inside = os.path.commonpath([path, prefix]) == prefix
    if not inside or (prefix == "/usr" and path.startswith("/usr/local/")):
        path = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(path, prefix))
