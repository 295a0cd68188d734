#!/usr/bin/env bash
# Meshes: generated VRML worlds are watermarked by `lattica embed` and checked
# by `lattica detect` with the right and a wrong key, then a folder of good and
# broken worlds goes through batch embedding and batch detection.
set -euo pipefail
lattica="$BUILD/lattica/app/lattica"
make_world="$BUILD/lattica/tools/lattica_make_world"
dir="$WORK/lattica"
mkdir -p "$dir/src" "$dir/dst" "$dir/logs"
key=271828
other=271829

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio_of() { sed -n 's/[^[]*\[{"ratio":\([^,]*\),.*/\1/p' | head -n 1; }

for kind in ellipsoid terrain seam; do
  "$make_world" "$kind" "$dir/$kind.wrl"
  t0=$(now)
  "$lattica" embed --key "$key" --level 3 "$dir/$kind.wrl" "$dir/${kind}_marked.wrl" > "$dir/$kind.embed.txt"
  t1=$(now)
  echo "$kind: $(head -n 1 "$dir/$kind.embed.txt") in $(elapsed "$t0" "$t1") s"
done

failures=0
printf '\n%-22s %-8s %-10s %8s %8s\n' "world" "key" "verdict" "ratio" "time/s"
check() {  # world key expected-verdict
  local world=$1 k=$2 expected=$3 json ratio verdict t0 t1 code=0
  t0=$(now)
  json=$("$lattica" detect --key "$k" --json --log-dir "$dir/logs" "$dir/$world") || code=$?
  t1=$(now)
  ratio=$(ratio_of <<<"$json")
  case $code in
    0) verdict=found ;;
    1) verdict="not-found" ;;
    *) verdict="error-$code" ;;
  esac
  printf '%-22s %-8s %-10s %8.3f %8s\n' "$world" "$k" "$verdict" "$ratio" "$(elapsed "$t0" "$t1")"
  if [[ $verdict != "$expected" ]]; then
    echo "  expected $expected" >&2
    failures=$((failures + 1))
  fi
}
for kind in ellipsoid terrain seam; do
  check "${kind}_marked.wrl" "$key" found
  check "${kind}_marked.wrl" "$other" not-found
  check "$kind.wrl" "$key" not-found
done

# Exit statuses scripts rely on: 2 for a usage error, 3 for a world that
# cannot be read.
status_of() { local code=0; "$lattica" "$@" > /dev/null 2>&1 || code=$?; echo "$code"; }
for row in "2 detect --key 12ab $dir/ellipsoid.wrl" "3 detect --key $key $dir/missing.wrl" "0 --version"; do
  read -r want args <<<"$row"
  # shellcheck disable=SC2086
  got=$(status_of $args)
  printf '%-40s exit %s\n' "lattica $args" "$got"
  if [[ $got != "$want" ]]; then
    echo "  expected exit $want" >&2
    failures=$((failures + 1))
  fi
done

# Batch runs over a folder with a world too small to mark and a broken one.
"$make_world" ellipsoid "$dir/src/a.wrl"
"$make_world" pair "$dir/src/b.wrl"
"$make_world" small "$dir/src/c.wrl"
printf '#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n coord Coordinate { point [ 0 0 0, 1 1 } } }\n' > "$dir/src/d.wrl"
"$lattica" batch-embed --key "$key" --level 3 "$dir/src" "$dir/dst" > /dev/null
"$lattica" batch-detect --key "$key" --threshold 0.7 "$dir/dst" > /dev/null
echo
echo "embed_log.txt:"
sed 's/^/  /' "$dir/dst/embed_log.txt"
echo "detect_log.txt:"
sed 's/^/  /' "$dir/dst/detect_log.txt"
expected_embed=$'Modela.wrl Parced OKEmbed OK\nModelb.wrl Parced OKEmbed OK\nModelc.wrl Parced OKError at Watermark Embedding1\nModeld.wrl Error at Parsing Time3 coord Coordinate { point [ 0 0 0, 1 1 } } }'
expected_detect=$'KEY271828\nModela.wrl Parced OK IndexFaceSet0 Watermark Found\nModelb.wrl Parced OK IndexFaceSet0 Watermark Found\n IndexFaceSet1 Watermark NOT Found'
if [[ "$(cat "$dir/dst/embed_log.txt")" != "$expected_embed" ]]; then
  echo "  embed_log.txt differs from the expected layout" >&2
  failures=$((failures + 1))
fi
if [[ "$(cat "$dir/dst/detect_log.txt")" != "$expected_detect" ]]; then
  echo "  detect_log.txt differs from the expected layout" >&2
  failures=$((failures + 1))
fi
[[ $failures -eq 0 ]]
