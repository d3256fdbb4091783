# SPDX-License-Identifier: Apache-2.0
"""pytest plugin: the `teskrova_store` fixture.

Each test that asks for it gets a fresh, empty store of the stand-in
platform in a temporary directory, opened in the test's process and named in
TESKROVA_STORE, so that child processes the test starts (daemons, tools,
other Pythons) open the same store; its `env` names the stand-in in
TESKROVA_PLATFORM_LIBRARIES too, so that a child's plain `import teskrova`
reads it. Faults, counters and registrations of the stand-in are reset too.
After the test the store is closed and its directory removed.

Load it with `-p teskrova.pytest_plugin`, `pytest_plugins =
["teskrova.pytest_plugin"]` in a conftest.py, or, from an installed
python3-teskrova-standin (or a pip install), by its pytest11 entry point.
Nothing native is loaded until a test asks for the fixture.
"""

from __future__ import annotations

import os
import pathlib
import shutil
import sys
from types import ModuleType
from typing import Any, Dict, Iterator

import pytest


class TeskrovaStore:
    """The test's store: `path` (its directory), `env` (an environment for
    child processes naming it and the stand-in), and every function of
    teskrova.standin (teskrova_store.seed_profile(...), .batch(),
    .publish(...))."""

    def __init__(self, path: pathlib.Path, standin: ModuleType) -> None:
        self.path = str(path)
        self._standin = standin

    @property
    def env(self) -> Dict[str, str]:
        from teskrova import _native
        env = dict(os.environ)
        env["TESKROVA_STORE"] = self.path
        env["TESKROVA_PLATFORM_LIBRARIES"] = _native.standin_path
        return env

    def python(self) -> str:
        """The interpreter running the tests, for child processes."""
        return sys.executable

    def __getattr__(self, name: str) -> Any:
        return getattr(self._standin, name)


@pytest.fixture
def teskrova_store(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[TeskrovaStore]:
    from teskrova import standin

    path = tmp_path / "teskrova-store"
    monkeypatch.setenv("TESKROVA_STORE", str(path))
    standin.reset()
    standin.store_open(str(path))
    try:
        yield TeskrovaStore(path, standin)
    finally:
        standin.store_close()
        standin.reset()
        shutil.rmtree(path, ignore_errors=True)
