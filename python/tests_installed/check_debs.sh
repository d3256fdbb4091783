#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A switch image from the Debian packages: python3-teskrova and libteskrova1
# unpacked alone into one tree, a platform library (the stand-in's, unpacked
# elsewhere) named only by TESKROVA_PLATFORM_LIBRARIES. Without the setting
# the first call says what to set; with it, the binding reads a store that
# another process seeded. teskrova.standin is not part of the image.
# Usage: check_debs.sh <.deb dir> <scratch dir> <libdir> <build dir> <python source dir>
#   <libdir>: the build's CMAKE_INSTALL_LIBDIR, relative to /usr.
set -euo pipefail
debs=$1 work=$2 libdir=$3 build=$4 src=$5
python=/usr/bin/python3
rm -rf "$work"
mkdir -p "$work"
image=$work/image platform=$work/platform store=$work/store
unpack() {
  local deb
  deb=$(ls "$debs/$1"_*.deb)
  dpkg-deb -x "$deb" "$2"
}
unpack libteskrova1 "$image"
unpack python3-teskrova "$image"
unpack libteskrova-standin1 "$platform"
site=$("$python" "$src/cmake/install_dir.py" /usr)

# Another process seeds the store: the build's binding and stand-in.
env PYTHONPATH="$build/python/package" PYTHONDONTWRITEBYTECODE=1 TESKROVA_LIBRARY="$build/libteskrova.so.1" \
  TESKROVA_STANDIN_LIBRARY="$build/standin/libteskrova_standin.so.1" "$python" - "$store" <<'PY'
import sys
from teskrova import standin
standin.store_open(sys.argv[1])
with standin.batch():
    standin.seed_profile(7, name="uplinks", description="on the switch")
    standin.seed_cmd_u32(7, "config_if_mtu", 9216)
    standin.seed_profile_intfs(7, [0x10002])
standin.store_close()
PY

# The image's interpreter: nothing of the build or the source tree.
on_switch() {
  (cd / && env -u TESKROVA_LIBRARY -u TESKROVA_STANDIN_LIBRARY -u TESKROVA_PLATFORM_LIBRARIES -u LD_PRELOAD \
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$image/usr/$site" LD_LIBRARY_PATH="$image/usr/$libdir" \
    TESKROVA_STORE="$store" "$@")
}
on_switch "$python" - "$image" <<'PY'
import pathlib, sys
import teskrova
assert pathlib.Path(teskrova.__file__).is_relative_to(sys.argv[1]), teskrova.__file__
try:
    teskrova.profiles()
    raise SystemExit("a call without a platform did not fail")
except teskrova.Error as exc:
    assert "TESKROVA_PLATFORM_LIBRARIES" in exc.text, exc.text
try:
    import teskrova.standin
    raise SystemExit("teskrova.standin is in the image")
except ModuleNotFoundError:
    pass
PY
on_switch env TESKROVA_PLATFORM_LIBRARIES="$platform/usr/$libdir/libteskrova_standin.so.1" "$python" - "$image" <<'PY'
import pathlib, sys
import teskrova
image = pathlib.Path(sys.argv[1])
p = teskrova.profile("uplinks")
assert (p.profile_id, p.description, teskrova.mtu(p.profile_id)) == (7, "on the switch", 9216), p
assert teskrova.interfaces(7) == [(0x10002, "eth1/2")]
maps = [line.split()[-1] for line in open("/proc/self/maps") if "libteskrova.so" in line]
assert maps and all(pathlib.Path(m).resolve().is_relative_to(image.resolve()) for m in maps), maps
PY
echo "python3-teskrova on an image without the stand-in: ok"
