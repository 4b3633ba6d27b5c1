#!/bin/bash
# Recognition figures of two builds side by side, every page set in one run: the committed pages,
# the seeded sets tune and heldout and the sets of music by others real-tune and real-heldout,
# with the default settings and with setting 533 ("Limit to Triplets") off. Each build's
# cant-recognize reads every page (bench/recog/recognize_pages.sh); the NEW build's cant-eval
# scores both, so the two columns differ by recognition alone. Held-out sets give summary lines
# only, as cant-eval prints them for those sets.
#
# usage: bench/eval/compare_builds.sh OLD_BUILD NEW_BUILD OUT_DIR [SET...]
#   SET: committed tune heldout real-tune real-heldout (all when none given)
# Writes OUT_DIR/{old,new}/SET[-533off]/ (the recognised pages and the scorer's report) and
# prints one table per set: figure, old, new. With TABLE_ONLY=1 in the environment the tables are
# printed again from what OUT_DIR holds, nothing recognised.
set -euo pipefail

usage='usage: compare_builds.sh OLD_BUILD NEW_BUILD OUT_DIR [SET...]'
old=${1:?$usage}
new=${2:?$usage}
out=${3:?$usage}
shift 3
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(committed tune heldout real-tune real-heldout)
here=$(cd "$(dirname "$0")" && pwd)
eval_tool="$new/bench/eval/cant-eval"
for b in "$old" "$new"; do
  [ -x "$b/bin/cant-recognize" ] || { echo "compare_builds.sh: no $b/bin/cant-recognize" >&2; exit 2; }
done
[ -x "$eval_tool" ] || { echo "compare_builds.sh: no $eval_tool (a build with CANTORELLE_BUILD_BENCH=ON)" >&2; exit 2; }

for set in "${sets[@]}"; do
  [ "${TABLE_ONLY:-0}" = 1 ] && break
  setarg=()
  evalarg=(--quiet)
  if [ "$set" != committed ]; then
    setarg=(--set "$set")
    evalarg=(--set "$set" --quiet)
  fi
  for variant in default 533off; do
    extra=()
    [ "$variant" = 533off ] && extra=(--setting 533=0)
    for side in old new; do
      build=$old
      [ "$side" = new ] && build=$new
      dir="$out/$side/$set-$variant"
      rm -rf "$dir"
      "$here/../recog/recognize_pages.sh" "$build" "$dir" "${setarg[@]}" "${extra[@]}"
      QT_QPA_PLATFORM=offscreen "$eval_tool" "${evalarg[@]}" --results "$dir" >"$dir/report.txt" 2>&1 || true
    done
  done
done

python3 - "$out" "${sets[@]}" <<'PY'
import os
import re
import sys

out, sets = sys.argv[1], sys.argv[2:]


def figures(path):
    """The summary figures of one cant-eval report, name -> text."""
    f = {}
    if not os.path.exists(path):
        return f
    text = open(path, encoding="utf-8").read()
    for name in ("noteheads", "notes", "rests", "dotted", "bars", "systems"):
        m = re.search(r"^  %s +truth +(\d+), found +(\d+), matched +(\d+): .*F1 +([0-9.]+)%%" % name, text, re.M)
        if m:
            f[name + " F1"] = "%s%% (%s of %s)" % (m.group(4), m.group(3), m.group(1))
    m = re.search(r"times right (\d+) of (\d+) \(([0-9.]+)%\), (\d+) false; clefs in force right (\d+) of (\d+)", text)
    if m:
        f["times right, false"] = "%s of %s, %s false" % (m.group(1), m.group(2), m.group(4))
        f["clefs in force"] = "%s of %s" % (m.group(5), m.group(6))
    for m in re.finditer(r"^  kinds (\S+): \d+ pages; noteheads F1 ([0-9.]+)%, notes F1 ([0-9.]+)%, rests F1 ([0-9.]+)%",
                         text, re.M):
        f["notes F1 " + m.group(1)] = m.group(3) + "%"
        f["rests F1 " + m.group(1)] = m.group(4) + "%"
    for m in re.finditer(r"^  table (\S+): (.*)$", text, re.M):
        for part in m.group(2).split("; ")[2:]:
            k = re.search(r" (\d+ of \d+.*)$", part)
            if k:
                f[part[:k.start()] + " " + m.group(1)] = k.group(1)
    for m in re.finditer(r"^  kind times (\S+): (\d+) printed, (\d+) read \([0-9.]+%\), (\d+) false", text, re.M):
        f["times read, false " + m.group(1)] = "%s of %s, %s false" % (m.group(3), m.group(2), m.group(4))
    return f


for s in sets:
    print("\n### %s\n" % s)
    print("| figure | old | new | old, 533 off | new, 533 off |")
    print("|---|---|---|---|---|")
    cols = [figures(os.path.join(out, side, "%s-%s" % (s, v), "report.txt"))
            for v in ("default", "533off") for side in ("old", "new")]
    names = []
    for c in cols:
        for k in c:
            if k not in names:
                names.append(k)
    for k in names:
        vals = [c.get(k, "") for c in cols]
        if all(v.startswith("0 of 0") for v in vals):
            continue  # a kind the set does not hold
        print("| %s | %s |" % (k, " | ".join(vals)))
PY
