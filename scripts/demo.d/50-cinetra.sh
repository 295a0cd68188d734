#!/usr/bin/env bash
# Video: a generated 352x288 raw YUV clip (4:2:0, 30 frames, moving texture)
# is cast with a key at level 3 by `cinetra cast`, then checked by
# `cinetra detect` with the key (with a report) and with a wrong key, and
# the unmarked clip with the key.
set -euo pipefail
cinetra="$BUILD/cinetra/cinetra"
dir="$WORK/cinetra"
mkdir -p "$dir/out"
key=246813579
other=$((key + 1))
raw=(--width 352 --height 288 --uv-mode 1)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
field() { sed -n "s/.*\"$1\":\([^,}]*\).*/\1/p"; }

"$cinetra" sample --width 352 --height 288 --frames 30 --uv-mode 1 "$dir/clip.Y"
t0=$(now)
"$cinetra" cast --key "$key" --level 3 "${raw[@]}" "$dir/clip7.Y" "$dir/out/marked.Y" >/dev/null
t1=$(now)
echo "cast 30 frames with key $key in $(elapsed "$t0" "$t1") s -> $dir/out/marked0.Y .. marked29.Y"

failures=0
printf '\n%-14s %-10s %-8s %8s %10s %8s\n' "sequence" "key" "expected" "detected" "GOPs" "time/s"
check() {  # input key expected(found|none) [extra options]
  local input=$1 k=$2 expected=$3 json detected gops t0 t1 status=0
  shift 3
  t0=$(now)
  json=$("$cinetra" detect --key "$k" --json "${raw[@]}" "$@" "$input") || status=$?
  t1=$(now)
  detected=$(field frames_detected <<<"$json")
  gops=$(field gops_searched <<<"$json")
  printf '%-14s %-10s %-8s %8s %10s %8s\n' "$(basename "$input")" "$k" "$expected" "$detected/30" "$gops" \
    "$(elapsed "$t0" "$t1")"
  if [[ $expected == found && ( $status -ne 0 || $detected != 30 ) ]]; then failures=$((failures + 1)); fi
  if [[ $expected == none && ( $status -ne 1 || $detected != 0 ) ]]; then failures=$((failures + 1)); fi
}
check "$dir/out/marked" "$key" found --report
check "$dir/out/marked" "$other" none
check "$dir/clip" "$key" none

# Exit statuses scripts can rely on: 2 a bad command line, 3 an input that
# cannot be read (one line on stderr each).
expect_status() {  # wanted-status what command...
  local want=$1 what=$2 status=0
  shift 2
  "$@" >/dev/null 2>"$dir/stderr.txt" || status=$?
  printf '%-30s exit %s (expected %s): %s\n' "$what" "$status" "$want" "$(head -n 1 "$dir/stderr.txt")"
  if [[ $status -ne $want ]]; then failures=$((failures + 1)); fi
}
echo
expect_status 2 "unknown option" "$cinetra" detect --key "$key" --fast "${raw[@]}" "$dir/out/marked"
expect_status 3 "missing input" "$cinetra" detect --key "$key" "$dir/missing.mpg"

if [[ -f "$dir/out/marked.rpt" ]]; then
  echo
  echo "report $dir/out/marked.rpt (head):"
  head -n 9 "$dir/out/marked.rpt" | sed 's/^/  /'
else
  echo "report missing"
  failures=$((failures + 1))
fi
if [[ $failures -ne 0 ]]; then
  echo "cinetra demo: $failures check(s) failed"
  exit 1
fi
