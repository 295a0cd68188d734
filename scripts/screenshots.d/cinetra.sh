#!/usr/bin/env bash
# Renders cinetra's main dialog, its option dialogs and a display window into
# docs/screenshots/cinetra_*.png on a virtual X server. Uses $ROOT and $BUILD
# when the caller sets them; run alone: scripts/screenshots.d/cinetra.sh [BUILD_DIR]
set -euo pipefail
root=${ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${BUILD:-${1:-$root/build}}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWM_ONLY="cinetra"
fi
nice cmake --build "$build" --target cinetra_screenshots -j2
renderer=$(find "$build" -name cinetra_screenshots -type f -perm -u+x | head -n 1)
mkdir -p "$root/docs/screenshots"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$renderer" "$root/docs/screenshots"
