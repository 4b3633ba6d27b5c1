#!/bin/sh
# Checks that a changed cant-recognize gives the same bytes as a reference build: every page of
# the evaluator's index on its own (one thread), and all pages in one job on 1, 2 and 8 threads,
# both staff detectors; .ruz and JSON compared byte for byte.
#   bench/recog/compare_pages.sh REFERENCE_TOOL NEW_TOOL OUT_DIR
# Exit status 0 when everything is identical, 1 otherwise (the differing files are listed).
set -e
ref=$1
new=$2
out=$3
index=$(dirname "$0")/../../tests/data/pages/index.json
mkdir -p "$out"
pages=$(python3 - "$index" <<'PY'
import json, os, sys
index = sys.argv[1]
base = os.path.dirname(index)
for p in json.load(open(index))["pages"]:
    if "set" in p:
        continue
    tif = os.path.splitext(os.path.join(base, p["json"]))[0] + ".tif"
    if os.path.exists(tif):
        print(tif)
PY
)
status=0
same() {
  if ! cmp -s "$1" "$2"; then
    echo "differs: $2"
    status=1
  fi
}
count=0
for mode in projection tracking; do
  flag=
  [ "$mode" = tracking ] && flag=--tracking
  for tif in $pages; do
    name=$(basename "$tif" .tif)
    "$ref" "$tif" $flag -o "$out/$mode-$name.ref.ruz" --json "$out/$mode-$name.ref.json" 2>/dev/null || true
    "$new" "$tif" $flag -o "$out/$mode-$name.new.ruz" --json "$out/$mode-$name.new.json" 2>/dev/null || true
    same "$out/$mode-$name.ref.ruz" "$out/$mode-$name.new.ruz"
    same "$out/$mode-$name.ref.json" "$out/$mode-$name.new.json"
    count=$((count + 1))
  done
  # shellcheck disable=SC2086
  "$ref" $pages $flag -o "$out/$mode-all.ref.ruz" --json "$out/$mode-all.ref.json" 2>/dev/null || true
  for threads in 1 2 8; do
    # shellcheck disable=SC2086
    "$new" $pages $flag --threads $threads -o "$out/$mode-all.$threads.ruz" --json "$out/$mode-all.$threads.json" \
      2>/dev/null || true
    same "$out/$mode-all.ref.ruz" "$out/$mode-all.$threads.ruz"
    same "$out/$mode-all.ref.json" "$out/$mode-all.$threads.json"
  done
done
echo "$count single-page runs and 6 whole-index jobs compared: $([ $status = 0 ] && echo identical || echo DIFFERENT)"
exit $status
