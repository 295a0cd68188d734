#!/usr/bin/env bash
# sonidra on WAV and RAW audio: generated music-like files are cast
# single-bit (mono and stereo WAV, RAW) and multibit (an 8-character message
# in a 50 s stereo WAV), then found with the key and with another key.
set -euo pipefail
sonidra="$BUILD/sonidra/sonidra"
dir="$WORK/sonidra"
mkdir -p "$dir"
cd "$dir"   # the program directory: sonidra.par would be read from here
key=4711 other=815 message="Sonidra!"

"$sonidra" sample --seconds 12 --seed 1 mono.wav
"$sonidra" sample --seconds 12 --seed 2 --stereo stereo.wav
"$sonidra" sample --seconds 12 --seed 3 --stereo tmp.wav
tail -c +45 tmp.wav > stereo.raw && rm tmp.wav
"$sonidra" sample --seconds 50 --seed 4 --stereo long.wav   # 67 frames of 32768

field() { sed -n "s/.*\"$1\":\\(\"[^\"]*\"\\|[^,}]*\\).*/\\1/p"; }
ms() { echo $(( ($2 - $1) / 1000000 )); }

status=0
printf '\n%-12s %-9s %8s %-10s %-10s %-11s %-10s %s\n' file mode cast_ms S_key S_other S_unmarked message verdict
row() {  # input output mode [format options...]
  local in=$1 out=$2 mode=$3; shift 3
  local castArgs=() findArgs=() t0 t1 right wrong unmarked verdict=ok decoded=-
  [[ $mode == multibit ]] && castArgs=(--multibit "$message") && findArgs=(--multibit)
  t0=$(date +%s%N)
  "$sonidra" cast --key "$key" "${castArgs[@]}" "$@" "$in" "$out" > /dev/null
  t1=$(date +%s%N)
  # Exit status 0: the mark was found, 1: a find that found nothing.
  local rs=0 ws=0 us=0
  right=$("$sonidra" find --json --key "$key" "${findArgs[@]}" "$@" "$out") || rs=$?
  wrong=$("$sonidra" find --json --key "$other" "$@" "$out") || ws=$?
  unmarked=$("$sonidra" find --json --key "$key" "$@" "$in") || us=$?
  [[ $rs == 0 ]] && grep -q '"found":true' <<< "$right" || verdict=FAILED
  [[ $ws == 1 ]] && grep -q '"found":false' <<< "$wrong" || verdict=FAILED
  [[ $us == 1 ]] && grep -q '"found":false' <<< "$unmarked" || verdict=FAILED
  if [[ $mode == multibit ]]; then
    decoded=$(field message <<< "$right")
    [[ $decoded == "\"$message\"" ]] || verdict=FAILED
  fi
  [[ $verdict == ok ]] || status=1
  printf '%-12s %-9s %8s %-10s %-10s %-11s %-10s %s\n' "$out" "$mode" "$(ms "$t0" "$t1")" \
    "$(field statistic <<< "$right")" "$(field statistic <<< "$wrong")" "$(field statistic <<< "$unmarked")" \
    "$decoded" "$verdict"
}
row mono.wav m_mono.wav single-bit
row stereo.wav m_stereo.wav single-bit
row stereo.raw m_stereo.raw single-bit --stereo
row long.wav m_long.wav multibit
exit $status
