#!/bin/sh
# Recognises every page of the evaluator's index with cant-recognize into DIR/<page>.json
# (and DIR/<page>.ruz), for `cant-eval --results DIR`.
#   bench/recog/recognize_pages.sh BUILD_DIR OUT_DIR [--set tune|heldout|real-tune|real-heldout]
#                                  [--tracking] [--threads N]
#                                  [--setting ID=VALUE]
# Without --set the pages of no seeded set; with it that set's pages alone (cant-eval --set).
set -e
build=$1
out=$2
shift 2
set_name=
if [ "$1" = "--set" ]; then
  set_name=$2
  shift 2
fi
index=$(dirname "$0")/../../tests/data/pages/index.json
mkdir -p "$out"
python3 - "$index" "$set_name" <<'PY' | while read -r tif name; do
import json, os, sys
index = sys.argv[1]
base = os.path.dirname(index)
for p in json.load(open(index))["pages"]:
    if p.get("set", "") != sys.argv[2]:
        continue
    j = os.path.join(base, p["json"])
    tif = os.path.splitext(j)[0] + ".tif"
    if os.path.exists(tif):
        print(tif, os.path.splitext(os.path.basename(j))[0])
PY
  "$build/bin/cant-recognize" "$tif" -o "$out/$name.ruz" --json "$out/$name.json" "$@" 2>>"$out/messages.txt" ||
    echo "$name: failed" >>"$out/messages.txt"
done
