#!/usr/bin/env bash
# Renders lattica's window (a generated world in shading and wireframe) and
# its main dialogs into docs/screenshots/lattica_*.png on a virtual X server.
# Usage: scripts/screenshots.d/lattica.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWM_ONLY="vrml;lattica"
fi
nice cmake --build "$build" --target lattica_screenshots -j2
renderer=$(find "$build" -name lattica_screenshots -type f -perm -u+x | head -n 1)
mkdir -p "$root/docs/screenshots"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$renderer" "$root/docs/screenshots"
