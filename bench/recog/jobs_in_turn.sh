#!/bin/bash
# Any number of cant-recognize builds side by side: the 12 corpus pages and the first 55
# committed pages, each set as one job on 1 and on 8 threads, the tools in turn (a round runs
# every tool once on a job), ROUNDS times; prints the median job wall of each tool (ms, the
# tool's own "pages in S s" figure) and the median peak memory of its process (maximum
# resident set, MB). The first tool is the reference of the change column of the others.
# Run it under taskset to hold every tool to the same cores.
#
# usage: bench/recog/jobs_in_turn.sh ROUNDS NAME=TOOL NAME=TOOL...
set -euo pipefail

usage='usage: jobs_in_turn.sh ROUNDS NAME=TOOL NAME=TOOL...'
rounds=${1:?$usage}
shift
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
names=() tools=()
for a in "$@"; do
  names+=("${a%%=*}")
  tools+=("${a#*=}")
done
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

# The job's wall in ms, from the tool's closing line; its peak memory (MB) goes to $out/peak.
job() {
  local tool=$1 threads=$2
  shift 2
  /usr/bin/time -f %M -o "$out/peak" "$tool" "$@" --threads "$threads" -o "$out/x.ruz" 2>&1 >/dev/null |
    sed -n 's/^[0-9]* pages in \([0-9.]*\) s on .*/\1/p' | awk '{ printf "%.1f\n", $1 * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); cpus: $(taskset -pc $$ | sed 's/.*: //')"
printf '%-22s' "job"
for n in "${names[@]}"; do printf ' %12s %8s %7s' "$n ms" "change" "MB"; done
echo
for set in 12 55; do
  if [ "$set" = 12 ]; then pages=("${twelve[@]}"); else pages=("${fiftyfive[@]}"); fi
  for threads in 1 8; do
    for ((t = 0; t < ${#tools[@]}; t++)); do : >"$out/wall$t" && : >"$out/peak$t"; done
    for ((r = 0; r < rounds; r++)); do
      for ((t = 0; t < ${#tools[@]}; t++)); do
        job "${tools[$t]}" "$threads" "${pages[@]}" >>"$out/wall$t"
        awk '{ printf "%.0f\n", $1 / 1024 }' "$out/peak" >>"$out/peak$t"
      done
    done
    printf '%-22s' "${#pages[@]} pages, $threads thr"
    ref=$(median <"$out/wall0")
    for ((t = 0; t < ${#tools[@]}; t++)); do
      w=$(median <"$out/wall$t")
      printf ' %12s %7s%% %7s' "$w" "$(awk -v o="$ref" -v n="$w" 'BEGIN { printf "%+.1f", 100 * (n - o) / o }')" \
        "$(median <"$out/peak$t")"
    done
    echo
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
