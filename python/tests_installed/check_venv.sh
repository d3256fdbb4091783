#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The binding installed by pip from its pyproject.toml into a virtual
# environment, offline (python3 -m venv --system-site-packages: setuptools,
# cffi and pytest are the system's), then the binding's suite run by that
# environment's interpreter, which finds the package in the environment and
# the pytest plugin by its entry point; then pip uninstalls it.
# Usage: check_venv.sh <python3> <package dir> <tests dir> <scratch dir>
#   <package dir>: the build's copy of the package (pyproject.toml and
#   teskrova/ with its generated declarations).
#   The environment names the libraries (TESKROVA_LIBRARY, ...), as for the
#   suite in the source tree.
set -euo pipefail
python=$1 src=$2 tests=$3 work=$4
rm -rf "$work"
mkdir -p "$work/src"
# A copy of the project: the build writes its own files beside it.
cp -r "$src/pyproject.toml" "$src/teskrova" "$work/src/"
"$python" -m venv --system-site-packages "$work/venv"
venv=$work/venv/bin/python
(cd "$work" && "$venv" -m pip install -q --no-build-isolation --no-index "$work/src") >"$work/pip.log" 2>&1 || {
  cat "$work/pip.log" >&2
  exit 1
}
site=$("$venv" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
env -u PYTHONPATH -u PYTEST_DISABLE_PLUGIN_AUTOLOAD "$venv" - "$site" <<'PY'
import importlib.metadata, pathlib, sys
import teskrova
site = pathlib.Path(sys.argv[1]).resolve()
assert pathlib.Path(teskrova.__file__).resolve().parent == site / "teskrova", teskrova.__file__
assert (site / "teskrova" / "py.typed").exists()
plugins = [e.value for e in importlib.metadata.entry_points(group="pytest11") if e.name == "teskrova"]
assert plugins == ["teskrova.pytest_plugin"], plugins
PY
# From the scratch directory: the source tree is on no search path.
(cd "$work" && env -u PYTHONPATH -u PYTEST_DISABLE_PLUGIN_AUTOLOAD \
  "$venv" -m pytest -q -p no:cacheprovider "$tests")
"$venv" -m pip uninstall -q -y teskrova
if env -u PYTHONPATH "$venv" -c 'import teskrova' 2>/dev/null; then
  echo "pip uninstall left teskrova importable" >&2
  exit 1
fi
echo "pip install, pytest and pip uninstall in a venv: ok"
