#!/bin/bash
# How far recognition on N threads can go on this machine: N independent one-thread
# processes each recognise the same pages, their jobs started together, against one such
# process alone. Their throughput, N x (lone job wall) / (mean job wall of the N), is what the
# machine gives for this work with nothing shared and no page waiting for another: no job on
# N threads can beat it. The real job on N threads is measured in the same round.
#
# usage: bench/recog/parallel_ceiling.sh TOOL [ROUNDS] [N] [PAGE...]
#   TOOL   a Release build's cant-recognize
#   ROUNDS rounds (default 5), N threads and processes (default 8)
#   PAGE   pages (default: the corpus pages, tests/data/pages/corpus/pages/*.tif)
set -euo pipefail

tool=${1:?usage: parallel_ceiling.sh TOOL [ROUNDS] [N] [PAGE...]}
rounds=${2:-5}
n=${3:-8}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
  pages=("$@")
else
  corpus=${CANTORELLE_CORPUS_PAGES_DIR:-$here/../../tests/data/pages/corpus}
  pages=("$corpus"/pages/*.tif)
fi
[ -x "$tool" ] || { echo "parallel_ceiling: $tool is not a program" >&2; exit 2; }
[ -f "${pages[0]}" ] || { echo "parallel_ceiling: no pages (${pages[0]})" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The job's wall in ms, from the `--times` summary line.
job_ms() {
  sed -nE 's/^[0-9]+ pages?, [0-9]+ threads?: ([0-9.]+) s wall.*/\1/p' "$1" | awk '{ printf "%.1f", $1 * 1000 }'
}

echo "pages: ${#pages[@]}, $n threads/processes, $rounds rounds"
printf '%-6s %9s %22s %9s %9s %9s %11s\n' round "lone ms" "$n at once, mean ms" ceiling "job ms" "job x" "of ceiling"
for r in $(seq "$rounds"); do
  "$tool" "${pages[@]}" --threads 1 --times 2> "$work/lone" > /dev/null
  lone=$(job_ms "$work/lone")
  # Every process reads its pages first; the jobs start together 1.5 s from now.
  start=$(($(date +%s%3N) + 1500))
  for k in $(seq "$n"); do
    "$tool" "${pages[@]}" --threads 1 --times --start-at "$start" 2> "$work/p$k" > /dev/null &
  done
  wait
  mean=$(for k in $(seq "$n"); do job_ms "$work/p$k"; echo; done | awk 'NF { s += $1; c++ } END { printf "%.1f", s / c }')
  "$tool" "${pages[@]}" --threads "$n" --times 2> "$work/job" > /dev/null
  job=$(job_ms "$work/job")
  awk -v r="$r" -v l="$lone" -v m="$mean" -v j="$job" -v n="$n" 'BEGIN {
    c = n * l / m; x = l / j
    printf "%-6s %9.1f %22.1f %8.2fx %9.1f %8.2fx %10.0f%%\n", r, l, m, c, j, x, 100 * x / c }' | tee -a "$work/rows"
done
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }
echo "median: ceiling $(awk '{ print $4 + 0 }' "$work/rows" | median)x," \
  "job on the threads $(awk '{ print $6 + 0 }' "$work/rows" | median)x"
