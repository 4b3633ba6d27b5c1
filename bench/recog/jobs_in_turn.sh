#!/bin/bash
# Any number of cant-recognize builds side by side: the 12 corpus pages, the first 55 committed
# pages, the held-out pages (tests/data/pages/engraved-sets/heldout, when there) and the pages of
# each FOLDER given, each set as one job on 1 and on 8 threads, the tools in turn (a round runs
# every tool once on a job), ROUNDS times; prints the median job wall of each tool (ms, the
# tool's own "pages in S s" figure: the job alone, not reading the files or starting the
# process) and the median peak memory of its process (maximum resident set, MB). The first tool
# is the reference of the change column of the others. An argument that is a folder is a FOLDER,
# any other a NAME=TOOL. Run it under taskset to hold every tool to the same cores.
#
# usage: bench/recog/jobs_in_turn.sh ROUNDS NAME=TOOL NAME=TOOL... [FOLDER...]
set -euo pipefail

usage='usage: jobs_in_turn.sh ROUNDS NAME=TOOL NAME=TOOL... [FOLDER...]'
rounds=${1:?$usage}
shift
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../../tests/data/pages"
names=() tools=() folders=()
[ -d "$data/engraved-sets/heldout" ] && folders+=("$data/engraved-sets/heldout")
for a in "$@"; do
  if [ -d "$a" ]; then
    folders+=("$a")
  elif [[ $a == ?*=?* ]]; then
    names+=("${a%%=*}")
    tools+=("${a#*=}")
  else
    echo "jobs_in_turn.sh: $a is neither a folder nor NAME=TOOL" >&2
    echo "$usage" >&2
    exit 2
  fi
done
[ ${#tools[@]} -ge 2 ] || { echo "$usage" >&2; exit 2; }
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
printf '%-30s' "job"
for n in "${names[@]}"; do printf ' %12s %8s %7s' "$n ms" "change" "MB"; done
echo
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
    for ((t = 0; t < ${#tools[@]}; t++)); do : >"$out/wall$t" && : >"$out/peak$t"; done
    for ((r = 0; r < rounds; r++)); do
      for ((t = 0; t < ${#tools[@]}; t++)); do
        job "${tools[$t]}" "$threads" "${pages[@]}" >>"$out/wall$t"
        awk '{ printf "%.0f\n", $1 / 1024 }' "$out/peak" >>"$out/peak$t"
      done
    done
    printf '%-30s' "${#pages[@]} pages$name, $threads thr"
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
