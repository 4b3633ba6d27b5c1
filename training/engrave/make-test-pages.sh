#!/usr/bin/env bash
# Remakes everything in tests/data/pages (see its README.md). Not run by CI.
#   training/engrave/make-test-pages.sh BUILD_DIR CORPUS_DIR
# BUILD_DIR holds cant-make-pages (training/pages) and the music font; CORPUS_DIR is the
# public test corpus the pages are made from (its omr/ and musicxml/ folders).
# Needs: lilypond musescore3 librsvg2-bin ghostscript netpbm python3-numpy python3-pil (Debian).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
corpus=${2:?usage: make-test-pages.sh BUILD_DIR CORPUS_DIR}
data=$top/tests/data/pages
work=${TMPDIR:-/tmp}/cant-test-pages
py=/usr/bin/python3
engrave="$py $top/training/engrave/engrave.py"
rm -rf "$work"
mkdir -p "$work" "$data"/{engraved,degraded,synthetic,corpus,sources/musicxml}
rm -f "$data"/engraved/* "$data"/degraded/* "$data"/synthetic/*

# 1. Copies of the corpus pages, their sources and licences (tests must not need the corpus).
rm -rf "$data/corpus"
mkdir -p "$data/corpus"
cp -r "$corpus/omr/pages" "$corpus/omr/degraded" "$corpus/omr/sources" "$corpus/licenses" "$data/corpus/"
cp "$corpus/README.md" "$data/corpus/README.md"
chmod -R u+w "$data/corpus"

# 2. Geometry for the corpus's LilyPond pages: engrave the same input again, check the pixels
#    are identical, and add the geometry to the copied page JSON.
for j in "$data"/corpus/pages/lp-*.json; do
  stem=$(basename "$j" .json)            # lp-NAME-pK
  name=${stem#lp-}; name=${name%-p*}
  $engrave --raster pdf --allow-errors --out "$work/corpus-eng" --work "$work/w" "$corpus/omr/sources/$name.ly" >/dev/null
  $py "$top/training/engrave/assemble.py" corpus-geometry "$j" "$work/corpus-eng/$stem.json" "$j"
done

# 3. New engraved pages: the corpus's MusicXML files, the one corpus score without a LilyPond
#    page, and our own LilyPond sources.
cp "$corpus"/musicxml/*.xml "$data/sources/musicxml/"
cp "$corpus/omr/sources/43f-MultiStaff-Lyrics.xml" "$data/sources/musicxml/"
$py - "$data/sources/meta.json" "$data/sources/musicxml" <<'PY'
import json, os, sys
commit = "9ab8390fe7c9ed9044875b78cee1bd50b73668b6"
meta = {}
for n in sorted(os.listdir(sys.argv[2])):
    meta[n] = {"file": "sources/musicxml/" + n,
               "origin": "LilyPond repository, input/regression/musicxml/%s, commit %s" % (n, commit),
               "licence": "MIT, Copyright (c) 2008--2026, Reinhold Kainhofer"}
for n in sorted(os.listdir(os.path.dirname(sys.argv[2]))):
    if n.endswith(".ly"):
        meta[n] = {"file": "sources/" + n, "origin": "written for Cantorelle's test pages",
                   "licence": "same as Cantorelle"}
json.dump(meta, open(sys.argv[1], "w"), indent=1)
PY
for f in "$data"/sources/musicxml/*.xml "$data"/sources/*.ly; do
  $engrave --out "$data/engraved" --work "$work/w" --meta "$data/sources/meta.json" "$f" || echo "FAILED: $f"
done

# 4. Degraded variants of some engraved pages.
seed=11
for spec in own-piano:rot,noise,blur,200dpi,scan own-orchestra:rot,200dpi,scan \
            41g-StaffGroups-NestingOrder:rot,noise own-dense:noise,200dpi,rot; do
  page=${spec%%:*}
  for v in ${spec#*:}; do v=${v//,/ }; for vv in $v; do
    $engrave --degrade "$data/engraved/lp-$page-p1.json" --out "$data/degraded" --variant "$vv" --seed $seed
    seed=$((seed + 1))
  done; done
done

# 4b. The kinds pages: each piece of kinds.py engraved by LilyPond and by MuseScore.
$py "$top/training/engrave/engrave_kinds.py" --data "$data" --work "$work/kinds"
$py "$top/training/engrave/kinds_results.py" "$data"   # the evaluator check's results with faults

# 4c. The seeded sets (tune and held-out): seeded.py pieces engraved by LilyPond and MuseScore.
rm -rf "$data/engraved-sets" "$data/sources/sets"
$py "$top/training/engrave/engrave_sets.py" --data "$data" --work "$work/sets"

# 5. Synthetic pages (the test suite remakes them and compares the bytes).
"$build/training/pages/cant-make-pages" --out "$data/synthetic" --seed 7 --dpi 300
"$build/training/pages/cant-make-pages" --out "$data/synthetic" --seed 14 --dpi 200 --rotate 0.8 --blur 0.7 --noise 0.001,0.01
"$build/training/pages/cant-make-pages" --out "$data/synthetic" --seed 2 --dpi 150

$py "$top/training/engrave/assemble.py" index "$data"
du -sh "$data"
