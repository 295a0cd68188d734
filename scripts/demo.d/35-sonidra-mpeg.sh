#!/usr/bin/env bash
# sonidra on MPEG-1 audio: a generated 20 s stereo signal encoded as layer I,
# II and III is cast with one key, then found with that key and another.
set -euo pipefail
sonidra="$BUILD/sonidra/sonidra"
tool="$BUILD/sonidra/mpeg/sonidra_mpeg_tool"
dir="$WORK/sonidra-mpeg"
mkdir -p "$dir"
cd "$dir"   # sonidra.par and the temporary PCM files live in the current folder
"$tool" synth src.raw 20 2
status=0
printf '%-5s %-6s %-7s %-8s %-10s %-10s %s\n' type layer kbit/s cast_ms S_key S_other verdict
for row in "mp1 1 384" "mp2 2 192" "mp3 3 192"; do
  set -- $row
  ext=$1 layer=$2 kbps=$3
  "$tool" encode src.raw "in.$ext" "$layer" "$kbps" 0
  start=$(date +%s%N)
  "$sonidra" cast --key 4711 "in.$ext" "signed.$ext" > /dev/null
  end=$(date +%s%N)
  # Exit status 0: the mark was found, 1: a find that found nothing.
  rs=0 ws=0
  right=$("$sonidra" find --json --key 4711 "signed.$ext") || rs=$?
  wrong=$("$sonidra" find --json --key 815 "signed.$ext") || ws=$?
  s_right=$(sed -n 's/.*"statistic":\([0-9.]*\).*/\1/p' <<< "$right")
  s_wrong=$(sed -n 's/.*"statistic":\([0-9.]*\).*/\1/p' <<< "$wrong")
  verdict=ok
  if [[ $rs != 0 || $ws != 1 ]] || ! grep -q '"found":true' <<< "$right" || ! grep -q '"found":false' <<< "$wrong"; then
    verdict=FAILED
    status=1
  fi
  printf '%-5s %-6s %-7s %-8s %-10s %-10s %s\n' ".$ext" "$layer" "$kbps" "$(( (end - start) / 1000000 ))" \
    "$s_right" "$s_wrong" "$verdict"
done
leftover=$(ls | grep -c '^sonidra-' || true)
if [[ "$leftover" != 0 ]]; then
  echo "temporary files left behind: $leftover"
  status=1
fi
exit $status
