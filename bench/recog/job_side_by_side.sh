#!/bin/bash
# Two builds of cant-recognize side by side: the 12 corpus pages and the first 55 committed
# pages, each as one job on 1 and on 8 threads, the two tools in turn, ROUNDS times; prints
# the median job wall of each (ms, the tool's own "pages in S s" figure: the job alone, not
# reading the files or starting the process) and the new build's change.
#
# usage: bench/recog/job_side_by_side.sh OLD_TOOL NEW_TOOL [ROUNDS]
set -euo pipefail

usage='usage: job_side_by_side.sh OLD_TOOL NEW_TOOL [ROUNDS]'
old=${1:?$usage}
new=${2:?$usage}
rounds=${3:-7}
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../../tests/data/pages"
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

# The job's wall in ms, from the tool's closing line.
job() {
  local tool=$1 threads=$2
  shift 2
  "$tool" "$@" --threads "$threads" -o "$out/x.ruz" 2>&1 >/dev/null |
    sed -n 's/^[0-9]* pages in \([0-9.]*\) s on .*/\1/p' | awk '{ printf "%.1f\n", $1 * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-18s %10s %10s %8s\n' "job" "old ms" "new ms" "change"
for set in 12 55; do
  if [ "$set" = 12 ]; then pages=("${twelve[@]}"); else pages=("${fiftyfive[@]}"); fi
  for threads in 1 8; do
    : >"$out/old" && : >"$out/new"
    for ((r = 0; r < rounds; r++)); do
      job "$old" "$threads" "${pages[@]}" >>"$out/old"
      job "$new" "$threads" "${pages[@]}" >>"$out/new"
    done
    o=$(median <"$out/old")
    n=$(median <"$out/new")
    printf '%-18s %10s %10s %7s%%\n' "${#pages[@]} pages, $threads thr" "$o" "$n" \
      "$(awk -v o="$o" -v n="$n" 'BEGIN { printf "%+.1f", 100 * (n - o) / o }')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
