#!/usr/bin/python3
"""Writes the recognition results the evaluator's kinds check reads (tests/data/pages/kinds-results).

    kinds_results.py DATA_DIR

For every LilyPond kinds page (DATA_DIR/engraved-kinds/lp-kinds-*-p1.json) a result in
cant-recognize's JSON form: the page's truth, its measures renumbered 0.. and grouped into
the page's systems (what a perfect recogniser writes), with these faults on purpose on four
pages (the other pages' results are their truth):
  cross-staff   the notes of the beams between the staves that stand on the bass staff are
                listed on the treble staff, as a recogniser that keeps a beam's notes together
                writes them: the per-kind figure must still count them (either staff)
  octave-lines  the notes under the first 8va line read an octave low (the line not applied)
  tuplets       the first triplet's three eighths read as plain eighths (duration 1/8)
  two-four      a 3/4 time read in the fifth bar, 2/4 again in the sixth, and 4/4 from the
                ninth bar on: two false time signatures (the return to the printed time is
                none; the 4/4 is false in the bar it is read, not in the bars it is in force)
Not run by CI.
"""

import glob
import json
import os
import sys


def as_result(page):
    order = {m: k for k, m in enumerate(page["measures"])}
    systems = [{"measures": [order[m] for m in s["measures"]]} for s in page["systems"]]
    parts = json.loads(json.dumps(page["parts"]))
    for p in parts:
        for st in p["staves"]:
            for m in st["measures"]:
                m["index"] = order[m["index"]]
    return {"format": "corpus-truth/1", "measures": [{"index": k} for k in range(len(order))],
            "systems": systems, "parts": parts}


def main():
    data = sys.argv[1]
    out = os.path.join(data, "kinds-results")
    os.makedirs(out, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(data, "engraved-kinds", "lp-kinds-*-p1.json"))):
        with open(path, encoding="utf-8") as f:
            page = json.load(f)
        r = as_result(page)
        name = os.path.basename(path)
        staves = r["parts"][0]["staves"]
        if name == "lp-kinds-cross-staff-p1.json":
            for upper, lower in zip(staves[0]["measures"], staves[1]["measures"]):
                moved = [n for n in lower["notes"] if n.get("tag") == "cross-staff" and n["voice"] == "1"]
                lower["notes"] = [n for n in lower["notes"] if n not in moved]
                upper["notes"].extend(moved)
        elif name == "lp-kinds-octave-lines-p1.json":
            first = min(n["tag_group"] for m in staves[0]["measures"] for n in m["notes"] if "tag_group" in n)
            for m in staves[0]["measures"]:
                for n in m["notes"]:
                    if n.get("tag_group") == first:
                        n["midi"] -= 12
        elif name == "lp-kinds-tuplets-p1.json":
            for n in staves[0]["measures"][0]["notes"][:3]:
                n["dur"] = "1/8"
        elif name == "lp-kinds-two-four-p1.json":
            staves[0]["measures"][4]["time"] = {"beats": "3", "beat_type": "4"}
            staves[0]["measures"][5]["time"] = {"beats": "2", "beat_type": "4"}
            staves[0]["measures"][8]["time"] = {"beats": "4", "beat_type": "4"}
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(r, f, indent=1, ensure_ascii=False)
            f.write("\n")
        print(name)


if __name__ == "__main__":
    main()
