#!/bin/bash
# MIDI file to score, whole process each, beside MuseScore 3: for every MIDI file of the corpus,
# `midi_to_ruz IN OUT.ruz` (read, convert with the dialog's defaults, lay out, write) and
# `mscore3 -o OUT.mscz IN` (Debian package musescore3, headless), each run RUNS times; prints
# the median wall time of each and the ratio MuseScore / ours.
#
#   bench/midiscore/compare_mscore.sh [BUILD_DIR] [RUNS] [MIDI_DIR]
#
# BUILD_DIR defaults to build/release (configured with -DCANTORELLE_BUILD_BENCH=ON), RUNS to 5,
# MIDI_DIR to the MIDI corpus in tests/data.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
runs=${2:-5}
midi=${3:-$here/tests/data/corpus/midi}
ours=$build/bench/midiscore/midi_to_ruz
command -v mscore3 >/dev/null || { echo "mscore3 not found (apt-get install musescore3)" >&2; exit 2; }
[ -x "$ours" ] || { echo "$ours not built" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen

# Median wall time in milliseconds of RUNS runs of the command.
median_ms() {
  local times=()
  for ((i = 0; i < runs; ++i)); do
    local start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    times+=($((($(date +%s%N) - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-36s %10s %10s %8s\n' file "ours ms" "mscore3 ms" ratio
total_ours=0
total_ms=0
for file in "$midi"/*.mid; do
  name=$(basename "$file" .mid)
  a=$(median_ms "$ours" "$file" "$out/$name.ruz") || continue
  b=$(median_ms mscore3 -o "$out/$name.mscz" "$file") || continue
  total_ours=$((total_ours + a))
  total_ms=$((total_ms + b))
  printf '%-36s %10d %10d %8s\n' "$name" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", b / (a > 0 ? a : 1) }')"
done
printf '%-36s %10d %10d %8s\n' "all files" "$total_ours" "$total_ms" \
  "$(awk -v a="$total_ours" -v b="$total_ms" 'BEGIN { printf "%.1f", b / (a > 0 ? a : 1) }')"
