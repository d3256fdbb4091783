# SPDX-License-Identifier: Apache-2.0
"""How the binding finds its libraries, in fresh interpreters."""

import os
import subprocess
import sys

CHILD = "import teskrova; print(teskrova.version()); import teskrova.standin"


def run(**env):
    full = dict(os.environ)
    for name, value in env.items():
        if value is None:
            full.pop(name, None)
        else:
            full[name] = value
    return subprocess.run([sys.executable, "-c", CHILD], env=full, capture_output=True, text=True, timeout=60)


def test_a_library_that_cannot_be_loaded_is_an_import_error_naming_its_variable():
    done = run(TESKROVA_LIBRARY="/nonexistent/libteskrova.so.1")
    assert done.returncode != 0
    assert "ImportError: teskrova: cannot load libteskrova '/nonexistent/libteskrova.so.1'" in done.stderr
    assert "TESKROVA_LIBRARY" in done.stderr


def test_a_platform_already_in_the_process_serves_without_the_stand_in_module():
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), os.environ["TESKROVA_STANDIN_LIBRARY"]]))
    done = run(TESKROVA_STANDIN_LIBRARY="", LD_PRELOAD=preload)
    assert done.stdout.count(".") == 2  # the library loaded and answered
    assert "ImportError: teskrova.standin: the stand-in platform is not loaded" in done.stderr
