#!/usr/bin/python3
"""Helpers of make-test-pages.sh.

    assemble.py corpus-geometry CORPUS_PAGE.json ENGRAVED.json OUT.json
        The corpus page with the geometry of our own engraving of the same LilyPond input
        added, after checking that both images are the same pixels.
    assemble.py index DATA_DIR
        Writes DATA_DIR/index.json listing every page JSON under DATA_DIR.
"""

import json
import os
import sys

import numpy as np
from PIL import Image


def ink(path):
    return np.array(Image.open(path).convert("L")) < 128


def layout_agrees(ink_img, geom):
    """Whether the SVG's geometry describes this raster of the PDF: LilyPond lays text out a
    little differently for its two backends, so the geometry is kept only where every staff
    line sits on the ink (median offset under half a pixel) and every barline stroke is ink.
    This decides only whether to keep the engraver's numbers; it never changes them."""
    h, w = ink_img.shape
    for st in geom["staves"]:
        for yl, _ in st["lines"]:
            offs = []
            for x in range(int(st["left"]) + 5, int(st["right"]) - 5, 7):
                r = int(yl)
                for dy in range(-3, 4):
                    if 0 < r + dy < h - 1 and ink_img[r + dy, x]:
                        t = b = r + dy
                        while t > 0 and ink_img[t - 1, x]:
                            t -= 1
                        while b < h - 1 and ink_img[b + 1, x]:
                            b += 1
                        if b - t + 1 <= st["thickness"] + 2.5:
                            offs.append((t + b + 1) / 2 - yl)
                        break
            if len(offs) < 5 or abs(float(np.median(offs))) > 0.5:
                return False
    for bl in geom["barlines"]:
        b = bl["box"]
        x = int((b[0] + b[2]) / 2)
        col = ink_img[int(b[1]) + 1:int(b[3]) - 1, x]
        if col.size == 0 or col.mean() < 0.95:
            return False
    return True


def corpus_geometry(corpus_json, engraved_json, out_json):
    with open(corpus_json, encoding="utf-8") as f:
        page = json.load(f)
    with open(engraved_json, encoding="utf-8") as f:
        ours = json.load(f)
    # The corpus image path is relative to the corpus's omr/ folder.
    a = ink(os.path.join(os.path.dirname(corpus_json), "..", page["image"]))
    b = ink(os.path.join(os.path.dirname(engraved_json), ours["image"]))
    # A few pixels may differ (Ghostscript's antialiasing of a glyph at another sub-pixel
    # offset); more would mean another layout.
    differ = int((a != b).sum()) if a.shape == b.shape else -1
    if differ < 0 or differ > 100:
        raise SystemExit("%s: our engraving differs from the corpus image (%s pixels)" % (
            corpus_json, "shape" if differ < 0 else differ))
    if not layout_agrees(a, ours["geometry"]):
        page.pop("geometry", None)
        page["geometry_note"] = "no geometry: LilyPond's SVG layout of this input differs from its PDF layout"
        print("%s: geometry left out (SVG and PDF layouts differ)" % os.path.basename(corpus_json))
    else:
        page["geometry"] = ours["geometry"]
        page["geometry"]["note"] = ("from re-engraving the corpus's LilyPond input (PDF raster differs from the "
                                    "corpus image in %d pixels)" % differ)
    with open(out_json, "w", encoding="utf-8") as f:
        json.dump(page, f, indent=1, ensure_ascii=False)
        f.write("\n")


def index(data_dir):
    pages = []
    for sub, root, kind in (("corpus/pages", "corpus", "corpus"), ("corpus/degraded", "corpus", "corpus-degraded"),
                            ("engraved", "engraved", "engraved"), ("engraved-kinds", "engraved-kinds", "engraved-kinds"),
                            ("degraded", "degraded", "degraded"),
                            ("synthetic", "synthetic", "synthetic")):
        d = os.path.join(data_dir, sub)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if name.endswith(".json") and name != "index.json":
                pages.append({"json": sub + "/" + name, "root": root, "kind": kind})
    with open(os.path.join(data_dir, "index.json"), "w", encoding="utf-8") as f:
        json.dump({"format": "test-pages-index/1",
                   "note": "image paths in each page JSON are relative to its root folder",
                   "pages": pages}, f, indent=1)
        f.write("\n")
    print("index: %d pages" % len(pages))


if __name__ == "__main__":
    if sys.argv[1] == "corpus-geometry":
        corpus_geometry(*sys.argv[2:5])
    elif sys.argv[1] == "index":
        index(sys.argv[2])
    else:
        raise SystemExit(__doc__)
