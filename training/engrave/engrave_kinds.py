#!/usr/bin/python3
"""Engraves the pieces of kinds.py with LilyPond and with MuseScore into test pages.

    engrave_kinds.py --data tests/data/pages [--work DIR] [NAME...]

For every piece (all, or those named):
  1. kinds.py writes DATA/sources/kinds/NAME.xml and NAME.truth.json.
  2. LilyPond: musicxml2ly (keeping the MusicXML's beams: the cross-staff beams are the
     point of one page) writes DATA/sources/kinds/NAME.ly, where a verse's first syllable
     "1. La" becomes LilyPond's stanza number "1." and the syllable "La"; engrave.py engraves
     it into DATA/engraved-kinds/lp-NAME-p1.{tif,json} (geometry and text from its SVG).
  3. MuseScore 3 (mscore3, headless) engraves the same MusicXML as SVG; the SVG, rendered by
     rsvg-convert at 300 dpi (MuseScore's SVG has 360 units an inch), thresholded at 128 and
     written by pamtotiff -g4, is DATA/engraved-kinds/ms-NAME-p1.tif; its JSON gets the
     geometry read from the same SVG (staves, systems, barline strokes, the grand staff's
     brace; no noteheads) and the measures of each system counted from its barlines.
  4. kinds.py attach adds the truth to both page JSONs, after checking that each system
     holds the measures the piece breaks it into.

Needs Debian packages lilypond, musescore3, librsvg2-bin, netpbm, python3-numpy, python3-pil.
Not run by CI.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import engrave  # noqa: E402
import kinds  # noqa: E402

SVG_NS = "{http://www.w3.org/2000/svg}"
MS_UNITS_PER_INCH = 360.0


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.stderr.write(r.stdout + r.stderr)
        raise SystemExit("failed: " + " ".join(cmd))
    return r


# ---------------------------------------------------------------- LilyPond

def lilypond_source(xml, ly):
    run(["musicxml2ly", "-o", ly, xml])
    with open(ly, encoding="utf-8") as f:
        text = f.read()
    # musicxml2ly names the file it converted: keep the name alone, not the folder.
    text = text.replace("from " + xml, "from " + os.path.basename(xml))
    # A verse's first syllable "N. Text" of the MusicXML: musicxml2ly sets the stanza number N.
    # from the lyric's number already, so the syllable keeps its text alone.
    text = re.sub(r'"\d+\. ([^"]*)"', r'"\1"', text)
    with open(ly, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- MuseScore

def polyline(el):
    pts = [tuple(float(v) for v in p.split(",")) for p in el.get("points").split()]
    return pts, float(el.get("stroke-width", "0"))


def ms_geometry(svg, dpi, staves_per_system):
    root = ET.parse(svg).getroot()
    s = dpi / MS_UNITS_PER_INCH
    lines, bars, braces = [], [], []
    for el in root.iter():
        cls = el.get("class")
        tag = el.tag.replace(SVG_NS, "")
        if cls == "StaffLines" and tag == "polyline":
            pts, w = polyline(el)
            lines.append((min(p[0] for p in pts), max(p[0] for p in pts), pts[0][1], w))
        elif cls == "BarLine" and tag == "polyline":
            pts, w = polyline(el)
            bars.append((pts[0][0], min(p[1] for p in pts), max(p[1] for p in pts), w))
        elif cls == "Bracket" and tag == "path":
            m = engrave.parse_transform(el.get("transform"))
            ps = [engrave.apply(m, x, y) for x, y in engrave.path_points(el.get("d", ""))]
            braces.append((min(p[0] for p in ps), min(p[1] for p in ps), max(p[0] for p in ps), max(p[1] for p in ps)))
    lines.sort(key=lambda l: (l[2], l[0]))
    staves = []
    for l in lines:
        st = staves[-1] if staves else None
        if st and len(st["_ys"]) < 5 and abs(st["_x"][0] - l[0]) < 1 and abs(st["_x"][1] - l[1]) < 1:
            st["_ys"].append(l[2])
        else:
            staves.append({"_x": (l[0], l[1]), "_ys": [l[2]], "_w": l[3]})
    out = []
    for st in staves:
        ys, w = st["_ys"], st["_w"]
        if len(ys) != 5:
            raise SystemExit("%s: a stave of %d lines" % (svg, len(ys)))
        out.append({"left": round(st["_x"][0] * s, 3), "right": round(st["_x"][1] * s, 3),
                    "spacing": round((ys[-1] - ys[0]) / 4 * s, 3), "thickness": round(w * s, 3),
                    "lines": [[round(y * s + 0.0, 3)] * 2 for y in ys]})
    systems = [list(range(k, k + staves_per_system)) for k in range(0, len(out), staves_per_system)]
    for rank, sysm in enumerate(systems):
        for i in sysm:
            out[i]["system"] = rank

    def staves_of(top, bottom):
        return [i for i, st in enumerate(out)
                if bottom > st["lines"][0][0] - st["thickness"] / 2 + 0.5 and top < st["lines"][-1][0] + st["thickness"] / 2 - 0.5]

    thin = min((b[3] for b in bars), default=1)
    strokes = []
    for x, top, bottom, w in bars:
        box = [round((x - w / 2) * s, 3), round(top * s, 3), round((x + w / 2) * s, 3), round(bottom * s, 3)]
        hit = staves_of(box[1], box[3])
        if not hit:
            continue
        strokes.append({"box": box, "staves": [min(hit), max(hit)], "stroke": "thick" if w > 1.8 * thin else "thin"})
    strokes.sort(key=lambda b: (b["staves"][0], b["box"][0]))
    group, i, barlines = 0, 0, []
    while i < len(strokes):
        first = strokes[i]
        st = out[first["staves"][0]]
        j = i + 1
        while (j < len(strokes) and strokes[j]["staves"] == first["staves"]
               and strokes[j]["box"][0] - strokes[j - 1]["box"][2] < st["spacing"]):
            j += 1
        group += 1
        members = strokes[i:j]
        pattern = "".join("I" if m["stroke"] == "thick" else "i" for m in members)
        style = {"i": "single", "ii": "double", "iI": "final", "Ii": "start", "I": "thick"}.get(pattern, "other")
        # The bar at a system's left end joins its staves.
        if abs(members[0]["box"][0] - st["left"]) < st["spacing"] and len(members) == 1:
            style = "system-start"
        for m in members:
            m["style"], m["group"] = style, group
            barlines.append(m)
        i = j
    links = []
    for b in braces:
        box = [round(v * s, 3) for v in b]
        hit = staves_of(box[1] + 1, box[3] - 1)
        if hit:
            links.append({"kind": "brace", "box": box, "staves": [min(hit), max(hit)]})
    # Measures per system: the barline groups of its first stave that are not its start bar.
    bars_per_system = []
    for sysm in systems:
        n = len({b["group"] for b in barlines if b["staves"][0] == sysm[0] and b["style"] != "system-start"})
        bars_per_system.append(n)
    geom = {"format": "page-geometry/1", "origin": "musescore-svg",
            "units": "page pixels; pixel (x, y) covers [x, x+1) x [y, y+1); boxes [left, top, right, bottom)",
            "staves": out, "systems": systems, "barlines": barlines, "links": links, "symbols": []}
    return geom, bars_per_system


_ms_version = None


def musescore_version():
    global _ms_version
    if _ms_version is None:
        r = subprocess.run(["mscore3", "--long-version"], capture_output=True, text=True,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        m = re.search(r"(\d+\.\d+\.\d+)", r.stdout + r.stderr)
        _ms_version = m.group(1) if m else "3"
    return _ms_version


def musescore_page(xml, out_dir, work, dpi, staves_per_system, meta):
    name = os.path.splitext(os.path.basename(xml))[0]
    svg_base = os.path.join(work, "ms-" + name + ".svg")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run(["mscore3", "-o", svg_base, xml], env=env)
    svgs = sorted(f for f in os.listdir(work) if re.match(r"ms-%s-\d+\.svg$" % re.escape(name), f))
    if len(svgs) != 1:
        raise SystemExit("%s: MuseScore made %d pages" % (name, len(svgs)))
    svg = os.path.join(work, svgs[0])
    png = svg[:-4] + ".png"
    run(["rsvg-convert", "-z", "%.6f" % (dpi / MS_UNITS_PER_INCH), "-b", "white", "-o", png, svg])
    grey = np.array(Image.open(png).convert("L"))
    root = ET.parse(svg).getroot()
    w = round(float(root.get("width").replace("px", "")) / MS_UNITS_PER_INCH * dpi)
    h = round(float(root.get("height").replace("px", "")) / MS_UNITS_PER_INCH * dpi)
    grey = grey[:h, :w]
    stem = "ms-%s-p1" % name
    engrave.write_g4(grey, os.path.join(out_dir, stem + ".tif"), dpi)
    geom, bars = ms_geometry(svg, dpi, staves_per_system)
    systems, k = [], 0
    for rank, n in enumerate(bars):
        systems.append({"rank": rank, "measures": list(range(k, k + n))})
        k += n
    info = meta.get(os.path.basename(xml), {})
    page = {
        "format": "corpus-page/1",
        "image": stem + ".tif",
        "engraver": "MuseScore %s" % musescore_version(),
        "raster": "MuseScore SVG -> rsvg-convert %d dpi grey -> threshold 128 -> pamtotiff -g4" % dpi,
        "source": {"kind": "musicxml", "file": info.get("file", os.path.basename(xml)),
                   "origin": info.get("origin", ""), "licence": info.get("licence", "")},
        "dpi": dpi, "width_px": int(grey.shape[1]), "height_px": int(grey.shape[0]),
        "page": 1, "page_count": 1,
        "staves_per_system": staves_per_system,
        "systems": systems,
        "measure_map": "none",
        "geometry": geom,
    }
    path = os.path.join(out_dir, stem + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(page, f, indent=1)
        f.write("\n")
    return path, bars


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", default="/tmp/cant-engrave-kinds")
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    src_dir = os.path.join(a.data, "sources", "kinds")
    out_dir = os.path.join(a.data, "engraved-kinds")
    os.makedirs(src_dir, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    meta_path = os.path.join(src_dir, "meta.json")
    meta = {}
    for p in kinds.PIECES:
        for ext in (".xml", ".ly"):
            meta[p["name"] + ext] = {"file": "sources/kinds/" + p["name"] + ext,
                                     "origin": "written for Cantorelle's test pages (training/engrave/kinds.py)",
                                     "licence": "same as Cantorelle"}
    with open(meta_path, "w", encoding="utf-8") as f:
        json.dump(meta, f, indent=1)
        f.write("\n")
    for p in kinds.PIECES:
        name = p["name"]
        if a.names and name not in a.names:
            continue
        work = os.path.join(a.work, name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        xml = os.path.join(src_dir, name + ".xml")
        truth = os.path.join(src_dir, name + ".truth.json")
        with open(xml, "w", encoding="utf-8") as f:
            f.write(kinds.musicxml(p))
        with open(truth, "w", encoding="utf-8") as f:
            json.dump(kinds.truth(p), f, indent=1, ensure_ascii=False)
            f.write("\n")
        ly = os.path.join(src_dir, name + ".ly")
        lilypond_source(xml, ly)
        # engrave.py names the page after its source: lp-NAME-p1.
        for stem in engrave.engrave(os.path.abspath(ly), out_dir, os.path.join(work, "lp"), a.dpi, meta):
            page = os.path.join(out_dir, stem + ".json")
            check_systems(page, p)
            kinds.attach(page, truth)
        if "musescore" in p.get("engravers", ("lilypond", "musescore")):
            page, bars = musescore_page(os.path.abspath(xml), out_dir, work, a.dpi, p["staves"], meta)
            check_systems(page, p)
            kinds.attach(page, truth)
        print("%s: done" % name)


def check_systems(page_path, p):
    with open(page_path, encoding="utf-8") as f:
        page = json.load(f)
    got = [len(s["measures"]) for s in page["systems"]]
    if got != kinds.printed_systems(p):
        raise SystemExit("%s: measures per system %s, the piece breaks into %s" % (page_path, got, p["systems"]))


if __name__ == "__main__":
    main()
