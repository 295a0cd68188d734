#!/usr/bin/env bash
# Still images: a generated 1024x768 picture is marked at level 2, saved as
# TIFF and as JPEG quality 90, and checked with the right and a wrong key by
# `pictora detect` and by `pictora_cli`.
set -euo pipefail
pictora="$BUILD/pictora/pictora"
cli="$BUILD/pictora_cli/pictora_cli"
key=$(sed -n 's/^PICTORA_CLI_DETECTION_KEY:STRING=//p' "$BUILD/CMakeCache.txt")
other=$((key + 1))
dir="$WORK/pictora"
mkdir -p "$dir"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
field() { sed -n "s/.*\"$1\": *\([^,}]*\).*/\1/p"; }

"$pictora" sample --rows 768 --columns 1024 --seed 3 "$dir/original.tif"
for k in "$key" "$other"; do
  for ext in tif jpg; do
    t0=$(now)
    "$pictora" embed --key "$k" --level 2 --quality 90 "$dir/original.tif" "$dir/marked_$k.$ext"
    t1=$(now)
    echo "embedded key $k into marked_$k.$ext in $(elapsed "$t0" "$t1") s"
  done
done

failures=0
printf '\n%-22s %-10s %-8s %-8s %12s %8s %8s\n' "file" "detector" "key" "verdict" "log10(p)" "ratio" "time/s"
check() {  # file detector key expected
  local file=$1 detector=$2 k=$3 expected=$4 verdict logp="-" ratio="-" t0 t1 status=0
  t0=$(now)
  if [[ $detector == pictora ]]; then
    # Exit status 0 when the mark is found, 1 when it is not.
    json=$("$pictora" detect --key "$k" --json "$dir/$file") || status=$?
    verdict=$(field verdict <<<"$json"); logp=$(field log10_probability <<<"$json"); ratio=$(field ratio <<<"$json")
    if [[ $status -ne $((1 - expected)) ]]; then
      echo "  $file: exit status $status" >&2
      failures=$((failures + 1))
    fi
  else
    (cd "$dir" && printf '0 0 0 0 0 2\n' > watermark.par && "$cli" "$file")
    verdict=$(cat "$dir/watermarkResult.txt")
  fi
  t1=$(now)
  printf '%-22s %-10s %-8s %-8s %12s %8s %8s\n' "$file" "$detector" "$k" "$verdict" "$logp" "$ratio" "$(elapsed "$t0" "$t1")"
  if [[ "$verdict" != "$expected" ]]; then
    echo "  expected verdict $expected" >&2
    failures=$((failures + 1))
  fi
}
for ext in tif jpg; do
  check "marked_$key.$ext" pictora "$key" 1
  check "marked_$key.$ext" pictora "$other" 0
  check "marked_$key.$ext" pictora_cli "$key" 1
  check "marked_$other.$ext" pictora_cli "$key" 0
done
check original.tif pictora "$key" 0
[[ $failures -eq 0 ]]
