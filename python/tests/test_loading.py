# SPDX-License-Identifier: Apache-2.0
"""How the binding finds libteskrova and its platform, in fresh interpreters
that carry no stand-in unless a case puts one there."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

STANDIN = os.environ["TESKROVA_STANDIN_LIBRARY"]

# Reads through the library, says whether the stand-in is mapped, and
# reports a teskrova.Error by its code and text.
CHILD = textwrap.dedent("""
    import sys, teskrova
    def mapped():
        return "libteskrova_standin" in open("/proc/self/maps").read()
    print("probed", hasattr(teskrova.lib, "__wrapped__"), teskrova.ShutdownState.SHUTDOWN.value)
    try:
        print("read", teskrova.profiles(), teskrova.interface_name(0x10002), teskrova.version().count("."))
    except teskrova.Error as exc:
        print("error", exc.code, exc.text)
    print("standin mapped", mapped())
    if len(sys.argv) > 1:
        import teskrova.standin
        print("after standin", teskrova.profiles(), teskrova.lib.TESK_SHUT_SHUTDOWN)
""")


def run(*args, **env):
    full = {k: v for k, v in os.environ.items() if k not in ("TESKROVA_PLATFORM_LIBRARIES", "TESKROVA_STORE")}
    full.update(env)
    return subprocess.run([sys.executable, "-c", CHILD, *args], env=full, capture_output=True, text=True,
                          timeout=60)


def test_a_library_that_cannot_be_loaded_is_an_import_error_naming_its_setting():
    done = run(TESKROVA_LIBRARY="/nonexistent/libteskrova.so.1")
    assert done.returncode != 0
    assert "ImportError: teskrova: cannot load libteskrova '/nonexistent/libteskrova.so.1'" in done.stderr
    assert "(set TESKROVA_LIBRARY)" in done.stderr


def test_without_a_platform_the_first_call_says_what_to_set_and_the_stand_in_serves_once_imported():
    done = run("standin")
    assert done.returncode == 0, done.stderr
    # Constants and Python's own probes need no platform.
    assert done.stdout.splitlines()[0] == "probed False 1"
    lines = done.stdout.splitlines()[1:]
    assert lines[0].startswith("error 0 no platform for libteskrova in this process (")
    assert "TESKROVA_PLATFORM_LIBRARIES" in lines[0] and "import teskrova.standin" in lines[0]
    assert lines[1:] == ["standin mapped False", "after standin [] 1"]


@pytest.mark.parametrize("how", ["setting", "preloaded"])
def test_a_platform_named_by_the_setting_or_already_in_the_process_serves_without_the_stand_in_module(how):
    if how == "setting":
        done = run(TESKROVA_PLATFORM_LIBRARIES=f"  {STANDIN} ")
    else:
        done = run(LD_PRELOAD=" ".join(filter(None, [os.environ.get("LD_PRELOAD"), STANDIN])))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["probed False 1", "read [] eth1/2 2", "standin mapped True"]


@pytest.mark.parametrize("setting, what", [
    ("TESKROVA_PLATFORM_LIBRARIES", "the platform library"),
    ("TESKROVA_STANDIN_LIBRARY", "the stand-in platform"),
])
def test_a_named_library_that_cannot_be_loaded_is_an_import_error_naming_its_setting(setting, what):
    value = "/nonexistent/libplatform.so"
    done = run("standin", **{setting: f"{STANDIN}:{value}" if setting == "TESKROVA_PLATFORM_LIBRARIES" else value})
    assert done.returncode != 0
    assert f"ImportError: teskrova: cannot load {what} '{value}' (set {setting})" in done.stderr


def test_the_library_linked_with_its_platform_needs_no_setting():
    linked = os.environ.get("TESKROVA_PLATFORM_LINKED_LIBRARY", "")
    if not os.path.exists(linked):
        pytest.skip("TESKROVA_PLATFORM_LINKED_LIBRARY names no libteskrova linked with its platform")
    done = run(TESKROVA_LIBRARY=linked)
    assert done.returncode == 0, done.stderr
    # The binding's own platform calls come from the library's dependencies.
    assert done.stdout.splitlines() == ["probed False 1", "read [] eth1/2 2", "standin mapped True"]


def test_the_stand_in_is_refused_once_the_library_is_bound_to_another_platform(tmp_path):
    other = tmp_path / "libother_platform.so"
    shutil.copy(STANDIN, other)
    done = run("standin", TESKROVA_PLATFORM_LIBRARIES=str(other))
    assert done.returncode != 0
    assert done.stdout.splitlines()[1] == "read [] eth1/2 2"
    assert "ImportError: teskrova.standin: libteskrova is already bound to another platform" in done.stderr
