#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The include rules of docs/internals.md: src/query, src/cmd and src/notify
# include src/frame and their own room only; src/frame includes no other
# room; src/view may include every room and no room includes it; nothing in src/ includes the stand-in; the stand-in, the tools, the
# examples and the Python binding's sources include nothing of src/.
set -euo pipefail
root=$1
fail=0
broken() {
  echo "include rule broken: $1" >&2
  fail=1
}
for room in query cmd notify; do
  for other in query cmd notify; do
    [ "$room" = "$other" ] && continue
    if grep -rn "#include \"$other/" "$root/src/$room"; then broken "src/$room includes src/$other"; fi
  done
done
if grep -rnE '#include "(query|cmd|notify)/' "$root/src/frame"; then broken "src/frame includes another room"; fi
for room in frame query cmd notify; do
  if grep -rn '#include "view/' "$root/src/$room"; then broken "src/$room includes src/view"; fi
done
if grep -rnE '#include "standin' "$root/src"; then broken "src/ includes the stand-in"; fi
for front in standin tools examples python; do
  [ -d "$root/$front" ] || continue
  if grep -rnE '#include "(frame|query|cmd|notify|view)/' "$root/$front"; then broken "$front includes src/"; fi
done
exit $fail
