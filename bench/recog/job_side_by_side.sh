#!/bin/bash
# Two builds of cant-recognize side by side: jobs_in_turn.sh with the old build as the
# reference and the new one beside it (the 12 corpus pages, the first 55 committed pages, the
# held-out pages when there and the pages of each FOLDER given, each set as one job on 1 and on
# 8 threads, the two tools in turn, ROUNDS times, 7 unless given); prints the median job wall of
# each (ms), the new build's change and the median peak memory of each tool's process (MB).
#
# usage: bench/recog/job_side_by_side.sh OLD_TOOL NEW_TOOL [ROUNDS [FOLDER...]]
set -euo pipefail

usage='usage: job_side_by_side.sh OLD_TOOL NEW_TOOL [ROUNDS [FOLDER...]]'
old=${1:?$usage}
new=${2:?$usage}
rounds=${3:-7}
shift $(($# < 3 ? $# : 3))
for folder in "$@"; do
  [ -d "$folder" ] || { echo "job_side_by_side.sh: $folder is not a folder" >&2; exit 2; }
done
exec "$(dirname "$0")/jobs_in_turn.sh" "$rounds" "old=$old" "new=$new" "$@"
