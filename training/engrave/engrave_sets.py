#!/usr/bin/python3
"""Engraves the seeded pieces of seeded.py into the two page sets: tune and held-out.

    engrave_sets.py --data tests/data/pages [--work DIR] [--set tune|heldout] [SEED...]

The sets (seeds below) are made the same way; only their use differs. Pages of the tune set
may be looked at while recognition is changed; the held-out pages are measured only, as the
summary figures of `cant-eval --set heldout`, never read one by one.

For every seed of a set, as engrave_kinds.py does for the kinds pieces:
  1. kinds.py writes DATA/sources/sets/SET/gen-SEED.xml from the piece, and its truth (kept in
     the work folder: it goes into the page JSONs).
  2. LilyPond: musicxml2ly and engrave.py: DATA/engraved-sets/SET/lp-gen-SEED-p1.{tif,json}.
  3. MuseScore 3: DATA/engraved-sets/SET/ms-gen-SEED-p1.{tif,json}.
  4. The truth goes to both page JSONs once each system holds the bars the piece breaks it
     into; a piece an engraver sets on more than one page or with other breaks is refused
     and left out (the script says so).
Then the index lists the sets' pages after all others, with kind `engraved-sets` and their set
(`"set": "tune"` or `"heldout"`); the other entries stay as they are.

Needs Debian packages lilypond, musescore3, librsvg2-bin, netpbm, python3-numpy, python3-pil.
Not run by CI.
"""

import argparse
import json
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import engrave  # noqa: E402
import engrave_kinds  # noqa: E402
import kinds  # noqa: E402
import seeded  # noqa: E402

# Seeds are tried in order until a set holds PAGES_PER_SET pieces both engravers set as asked.
SETS = {
    "tune": range(1, 60),
    "heldout": range(1001, 1060),
}
PAGES_PER_SET = 14


def make(seed, set_name, data, work_root, dpi):
    p = seeded.piece(seed)
    name = p["name"]
    src_dir = os.path.join(data, "sources", "sets", set_name)
    out_dir = os.path.join(data, "engraved-sets", set_name)
    os.makedirs(src_dir, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    work = os.path.join(work_root, set_name, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    xml = os.path.join(src_dir, name + ".xml")
    truth = os.path.join(work, name + ".truth.json")
    with open(xml, "w", encoding="utf-8") as f:
        f.write(kinds.musicxml(p))
    with open(truth, "w", encoding="utf-8") as f:
        json.dump(kinds.truth(p), f, indent=1, ensure_ascii=False)
        f.write("\n")
    meta = {name + ".xml": {"file": "sources/sets/%s/%s.xml" % (set_name, name),
                            "origin": "written for Cantorelle's test pages (training/engrave/seeded.py, seed %d)" % seed,
                            "licence": "same as Cantorelle"}}
    meta[name + ".ly"] = dict(meta[name + ".xml"])
    ly = os.path.join(work, name + ".ly")
    engrave_kinds.lilypond_source(xml, ly)
    made = []
    try:
        stems = engrave.engrave(os.path.abspath(ly), out_dir, os.path.join(work, "lp"), dpi, meta)
        if len(stems) != 1:
            raise SystemExit("LilyPond set %d pages" % len(stems))
        page = os.path.join(out_dir, stems[0] + ".json")
        engrave_kinds.check_systems(page, p)
        kinds.attach(page, truth)
        made.append(page)
        page, _ = engrave_kinds.musescore_page(os.path.abspath(xml), out_dir, work, dpi, p["staves"], meta)
        engrave_kinds.check_systems(page, p)
        kinds.attach(page, truth)
        made.append(page)
    except SystemExit as e:
        # Refused: remove what this seed wrote.
        for f in os.listdir(out_dir):
            if re.match(r"(lp|ms)-%s-p\d+\.(tif|json)$" % re.escape(name), f):
                os.remove(os.path.join(out_dir, f))
        os.remove(xml)
        print("%s seed %d: refused (%s)" % (set_name, seed, e))
        return False
    for page in made:
        with open(page, encoding="utf-8") as f:
            j = json.load(f)
        j["set"] = set_name
        j["seed"] = seed
        with open(page, "w", encoding="utf-8") as f:
            json.dump(j, f, indent=1, ensure_ascii=False)
            f.write("\n")
    print("%s seed %d: %s" % (set_name, seed, name))
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", default="/tmp/cant-engrave-sets")
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--set", choices=sorted(SETS), action="append")
    ap.add_argument("seeds", nargs="*", type=int)
    a = ap.parse_args()
    for set_name in a.set or sorted(SETS):
        made = 0
        for seed in SETS[set_name]:
            if made == PAGES_PER_SET:
                break
            if a.seeds and seed not in a.seeds:
                continue
            made += make(seed, set_name, a.data, a.work, a.dpi)
    write_index(a.data)


def write_index(data):
    write_set_index(data, "engraved-sets", "engraved-sets", ("tune", "heldout"))


def write_set_index(data, kind, folder, set_names):
    """Lists the pages of DATA/FOLDER/SET/ for each set after all other pages of the index, with
    `kind` and their set; the index's other entries stay as they are."""
    path = os.path.join(data, "index.json")
    with open(path, encoding="utf-8") as f:
        index = json.load(f)
    pages = [p for p in index["pages"] if p.get("kind") != kind]
    for set_name in set_names:
        sub = folder + "/" + set_name
        d = os.path.join(data, sub)
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                if name.endswith(".json"):
                    pages.append({"json": sub + "/" + name, "root": sub, "kind": kind, "set": set_name})
    index["pages"] = pages
    with open(path, "w", encoding="utf-8") as f:
        json.dump(index, f, indent=1)
        f.write("\n")
    print("index: %d pages" % len(pages))


if __name__ == "__main__":
    main()
