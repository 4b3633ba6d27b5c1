#!/bin/bash
# How much faster the job is on all the machine's CPUs than on one, measured so that the
# one-thread figure does not depend on which CPU it happened to land on: each round runs the
# one-thread job pinned to every CPU in turn, and after each of those the job on all the CPUs
# (as many threads as CPUs), so that both see the same minutes of the machine. Every process
# recognises the pages three times over (`--jobs 3`): the first job is the one a user waits
# for, the later two show the threads as a job leaves them.
#
# usage: bench/recog/thread_ratio.sh TOOL [ROUNDS] [PAGE...]
#   TOOL   a Release build's cant-recognize
#   ROUNDS rounds (default 3); a round is 2 x (CPU count) processes
#   PAGE   pages (default: the 12 corpus pages, tests/data/pages/corpus/pages/*.tif)
#
# Printed: per CPU the one-thread job's median; then for the first job and for the later
# jobs, the one-thread median over all CPUs, the all-CPU job's median and best, and the ratio
# of the one-thread median to the all-CPU median, also against the fastest and the slowest
# CPU's median. Walls are the jobs' own (from `--times`: last page ended + return), not the
# process's.
set -euo pipefail

usage='usage: thread_ratio.sh TOOL [ROUNDS] [PAGE...]'
tool=${1:?$usage}
rounds=${2:-3}
shift $(($# < 2 ? $# : 2))
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then
  pages=("$@")
else
  pages=("$here"/../../tests/data/pages/corpus/pages/*.tif)
fi
[ -x "$tool" ] || { echo "thread_ratio: $tool is not a program" >&2; exit 2; }
[ -f "${pages[0]}" ] || { echo "thread_ratio: no pages (${pages[0]})" >&2; exit 2; }
case $rounds in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
cpus=$(nproc --all)
all="0-$((cpus - 1))"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One process: appends "CPU JOB WALL_MS" rows (JOB 1 the first, 2 and 3 the later ones) to
# $work/rows, CPU being the pinned CPU or "all".
run() {
  local where=$1 threads=$2
  taskset -c "$where" "$tool" "${pages[@]}" --threads "$threads" --jobs 3 --times 2> "$work/err" > /dev/null ||
    { echo "thread_ratio: $tool failed:" >&2; cat "$work/err" >&2; exit 1; }
  local label=$where
  [ "$where" = "$all" ] && label=all
  sed -nE 's/^ *job: first page taken at [0-9.]+ ms, last page ended at ([0-9.]+) ms, returned ([0-9.]+) ms.*/\1 \2/p' \
    "$work/err" | awk -v c="$label" '{ printf "%s %d %.1f\n", c, NR, $1 + $2 }' > "$work/one"
  [ "$(wc -l < "$work/one")" -eq 3 ] || { echo "thread_ratio: no job walls in the tool's --times output" >&2; exit 1; }
  cat "$work/one" >> "$work/rows"
}

echo "pages: ${#pages[@]}, one thread on each of $cpus CPUs and $cpus threads on CPUs $all, $rounds rounds;" \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$rounds"); do
  for k in $(seq 0 $((cpus - 1))); do
    run "$k" 1
    run "$all" "$cpus"
  done
done

awk -v cpus="$cpus" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function least(list,    n, v, i, m) {
    n = split(list, v, " "); m = v[1]
    for (i = 2; i <= n; i++) if (v[i] + 0 < m + 0) m = v[i]
    return m
  }
  { kind = $2 == 1 ? "first" : "later"; key = $1 SUBSEP kind; walls[key] = walls[key] " " $3
    if ($1 != "all") ones[kind] = ones[kind] " " $3 }
  END {
    printf "one thread, median job wall by CPU (ms):\n  %-11s", "CPU"
    for (k = 0; k < cpus; k++) printf " %7d", k
    printf "\n"
    for (p = 0; p < 2; p++) {
      kind = p ? "later" : "first"
      printf "  %-11s", kind " job" (p ? "s" : "")
      for (k = 0; k < cpus; k++) { m[kind, k] = median(walls[k, kind]); printf " %7.1f", m[kind, k] }
      printf "\n"
    }
    for (p = 0; p < 2; p++) {
      kind = p ? "later" : "first"
      fast = 0; slow = 0
      for (k = 1; k < cpus; k++) { if (m[kind, k] < m[kind, fast]) fast = k; if (m[kind, k] > m[kind, slow]) slow = k }
      one = median(ones[kind]); many = median(walls["all", kind])
      printf "%-10s 1 thread %6.1f ms, %d threads %5.1f ms (best %5.1f): %.2fx; against the fastest CPU (%d, %.1f ms) %.2fx, the slowest (%d, %.1f ms) %.2fx\n",
        kind " job" (p ? "s" : ""), one, cpus, many, least(walls["all", kind]), one / many,
        fast, m[kind, fast], m[kind, fast] / many, slow, m[kind, slow], m[kind, slow] / many
    }
    printf "load after: %s\n", load
  }' "$work/rows"
