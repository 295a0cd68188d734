#!/usr/bin/env bash
# Still-image watermark kinds: a multibit message, a binary logo and a visible
# logo on a generated 1024x1024 picture, then a batch run over a folder with
# a marked picture, an unmarked one and a corrupt file.
set -euo pipefail
pictora="$BUILD/pictora/pictora"
dir="$WORK/pictora-modes"
rm -rf "$dir"
mkdir -p "$dir/batch"
field() { sed -n "s/.*\"$1\": *\"\{0,1\}\([^,\"}]*\).*/\1/p"; }

"$pictora" sample --rows 1024 --columns 1024 --seed 5 "$dir/original.tif"
"$pictora" sample --logo --rows 16 --columns 16 "$dir/logo.tif"
"$pictora" embed --key 321 --type multibit --message "Demo2026" --quality 90 "$dir/original.tif" "$dir/multibit.jpg"
"$pictora" embed --key 321 --type logo --logo "$dir/logo.tif" "$dir/original.tif" "$dir/logo_marked.tif"
"$pictora" visible --logo "$dir/logo.tif" --position corners --coverage 5 --strength 25 "$dir/original.tif" "$dir/visible.jpg"

failures=0
printf '\n%-18s %-10s %-6s %-8s %-10s %s\n' "file" "kind" "key" "verdict" "score" "message / note"
row() {  # file kind key expected [extra args]
  local file=$1 kind=$2 k=$3 expected=$4 json verdict score note status=0
  shift 4
  # Exit status 0 when the mark is found, 1 when it is not.
  json=$("$pictora" detect --key "$k" --type "$kind" --json "$@" "$dir/$file") || status=$?
  if [[ $status -ne $((1 - expected)) ]]; then
    echo "  $file: exit status $status" >&2
    failures=$((failures + 1))
  fi
  verdict=$(field verdict <<<"$json")
  score=$(field score <<<"$json"); score=${score:--}
  note=$(field message <<<"$json"); note=${note:-}
  printf '%-18s %-10s %-6s %-8s %-10s %s\n' "$file" "$kind" "$k" "$verdict" "$score" "$note"
  if [[ "$verdict" != "$expected" ]]; then
    echo "  expected verdict $expected" >&2
    failures=$((failures + 1))
  fi
}
row multibit.jpg multibit 321 1
row multibit.jpg multibit 321 1 --partial
row multibit.jpg multibit 322 0
row logo_marked.tif logo 321 1 --logo "$dir/logo.tif" --extract-logo "$dir/logo_read.tif"
row logo_marked.tif logo 322 0 --logo "$dir/logo.tif"
row original.tif multibit 321 0
printf '%-18s %-10s %-6s %-8s %-10s %s\n' visible.jpg visible - - - "4 corner copies, 5 % each"

cp "$dir/multibit.jpg" "$dir/batch/a.jpg"
cp "$dir/original.tif" "$dir/batch/b.tif"
echo corrupt > "$dir/batch/c.bmp"
# The corrupt file fails the run (exit status 3); the other two are logged.
status=0
"$pictora" batch detect --key 321 --type multibit "$dir/batch" >/dev/null 2>&1 || status=$?
[[ $status -eq 3 ]] || { echo "  batch exit status $status, expected 3" >&2; failures=$((failures + 1)); }
echo
echo "batch detect.log:"
tr -d '\r' < "$dir/batch/detect.log" | sed 's/^/  /'
echo "batch error.log:"
tr -d '\r' < "$dir/batch/error.log" | sed 's/^/  /'
grep -q "MULTIBIT WATERMARK DETECTED	MESSAGE: Demo2026" "$dir/batch/detect.log" || failures=$((failures + 1))
grep -q "c.bmp 		 Error Loading File " "$dir/batch/error.log" || failures=$((failures + 1))
[[ $failures -eq 0 ]]
