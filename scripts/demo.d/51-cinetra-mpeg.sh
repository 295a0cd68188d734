#!/usr/bin/env bash
# Video on MPEG-2: a generated 352x288 clip (36 frames) is cast by
# `cinetra cast` into MPEG-2 video streams at two embedding levels and two
# bit rates, re-cast MPEG-2 -> MPEG-2, and each output is checked by
# `cinetra detect` with the key and with a wrong key.
set -euo pipefail
cinetra="$BUILD/cinetra/cinetra"
dir="$WORK/cinetra-mpeg"
mkdir -p "$dir"
key=246813579
other=$((key + 1))
frames=36
field() { sed -n "s/.*\"$1\":\([^,}]*\).*/\1/p"; }

"$cinetra" sample --width 352 --height 288 --frames "$frames" "$dir/clip.Y" >/dev/null
failures=0
printf '%-22s %-6s %-9s %12s %12s\n' "output" "level" "bit rate" "with key" "wrong key"
run() {  # input output level bitrate [raw options]
  local in=$1 out=$2 level=$3 rate=$4 hit miss s1=0 s2=0
  shift 4
  "$cinetra" cast --key "$key" --level "$level" --bit-rate "$rate" "$@" "$in" "$out" >/dev/null
  hit=$("$cinetra" detect --key "$key" --json "$out" | field frames_detected) || s1=$?
  miss=$("$cinetra" detect --key "$other" --json "$out" | field frames_detected) || s2=$?
  printf '%-22s %-6s %-9s %12s %12s\n' "$(basename "$out")" "$level" "$rate" "$hit/$frames" "$miss/$frames"
  if [[ $hit -lt $((frames / 2)) || $miss -ne 0 ]]; then failures=$((failures + 1)); fi
}
raw=(--width 352 --height 288)
run "$dir/clip" "$dir/l3-5M.m2v" 3 5000000 "${raw[@]}"
run "$dir/clip" "$dir/l1-5M.m2v" 1 5000000 "${raw[@]}"
run "$dir/clip" "$dir/l3-2M.m2v" 3 2000000 "${raw[@]}"
run "$dir/l3-5M.m2v" "$dir/recast.mpg" 3 5000000
echo
"$cinetra" info "$dir/l3-5M.m2v"
if [[ $failures -ne 0 ]]; then
  echo "cinetra MPEG demo: $failures check(s) failed"
  exit 1
fi
