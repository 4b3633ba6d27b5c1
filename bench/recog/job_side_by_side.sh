#!/bin/bash
# Two builds of cant-recognize side by side: the 12 corpus pages, the first 55 committed
# pages, the held-out pages (tests/data/pages/engraved-sets/heldout, when there) and the pages
# of each FOLDER given, each set as one job on 1 and on 8 threads, the two tools in turn,
# ROUNDS times; prints the median job wall of each (ms, the tool's own "pages in S s" figure:
# the job alone, not reading the files or starting the process), the new build's change, and
# the median peak memory of each tool's process (maximum resident set, MB).
#
# usage: bench/recog/job_side_by_side.sh OLD_TOOL NEW_TOOL [ROUNDS [FOLDER...]]
set -euo pipefail

usage='usage: job_side_by_side.sh OLD_TOOL NEW_TOOL [ROUNDS [FOLDER...]]'
old=${1:?$usage}
new=${2:?$usage}
rounds=${3:-7}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../../tests/data/pages"
folders=()
[ -d "$data/engraved-sets/heldout" ] && folders+=("$data/engraved-sets/heldout")
folders+=("$@")
mapfile -t twelve < <(ls "$data"/corpus/pages/*.tif)
mapfile -t fiftyfive < <(python3 - "$data/index.json" <<'PY'
import json, os, sys
index = sys.argv[1]
base = os.path.dirname(index)
pages = [os.path.splitext(os.path.join(base, p["json"]))[0] + ".tif" for p in json.load(open(index))["pages"]]
print("\n".join([p for p in pages if os.path.exists(p)][:55]))
PY
)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The job's wall in ms, from the tool's closing line; its peak memory (MB) goes to the file
# $out/peak.
job() {
  local tool=$1 threads=$2
  shift 2
  /usr/bin/time -f %M -o "$out/peak" "$tool" "$@" --threads "$threads" -o "$out/x.ruz" 2>&1 >/dev/null |
    sed -n 's/^[0-9]* pages in \([0-9.]*\) s on .*/\1/p' | awk '{ printf "%.1f\n", $1 * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %10s %10s %8s %9s %9s\n' "job" "old ms" "new ms" "change" "old MB" "new MB"
sets=(12 55)
for ((f = 0; f < ${#folders[@]}; f++)); do sets+=("folder$f"); done
for set in "${sets[@]}"; do
  case $set in
    12) pages=("${twelve[@]}") name="" ;;
    55) pages=("${fiftyfive[@]}") name="" ;;
    *)
      folder=${folders[${set#folder}]}
      mapfile -t pages < <(ls "$folder"/*.tif)
      name=" of $(basename "$folder")"
      ;;
  esac
  for threads in 1 8; do
    : >"$out/old" && : >"$out/new" && : >"$out/oldpeak" && : >"$out/newpeak"
    for ((r = 0; r < rounds; r++)); do
      job "$old" "$threads" "${pages[@]}" >>"$out/old"
      awk '{ printf "%.0f\n", $1 / 1024 }' "$out/peak" >>"$out/oldpeak"
      job "$new" "$threads" "${pages[@]}" >>"$out/new"
      awk '{ printf "%.0f\n", $1 / 1024 }' "$out/peak" >>"$out/newpeak"
    done
    o=$(median <"$out/old")
    n=$(median <"$out/new")
    printf '%-30s %10s %10s %7s%% %9s %9s\n' "${#pages[@]} pages$name, $threads thr" "$o" "$n" \
      "$(awk -v o="$o" -v n="$n" 'BEGIN { printf "%+.1f", 100 * (n - o) / o }')" \
      "$(median <"$out/oldpeak")" "$(median <"$out/newpeak")"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
