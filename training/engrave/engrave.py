#!/usr/bin/python3
"""Engraves music sources into 1-bit G4 TIFF test pages with their ground truth.

    engrave.py --out DIR [--work DIR] [--dpi 300] [--meta FILE.json] SOURCE...

SOURCE is a MusicXML file (.xml, converted by musicxml2ly) or a LilyPond file (.ly).
For every page of every source it writes DIR/lp-NAME-pK.tif and DIR/lp-NAME-pK.json
(format corpus-page/1 with a "geometry" object, page-geometry/1).

The geometry: the input engraved with LilyPond's SVG backend, with the grobs of interest
tagged through `output-attributes`, so that staff lines, barline strokes, span bars,
system-start bars, brackets, braces and noteheads are read from the engraver's own
coordinates, never measured on the image. The page's "text" truth comes from the same SVG:
every <text> element with the grob it belongs to (lyric syllables and their hyphens, stanza
numbers, instrument names, chord names, tempo marks, text scripts, bar numbers, rehearsal
marks; untagged text above the staves is the page header), its box the font's ink box at the
SVG's position shrunk to the ink drawn there. The page image: that same SVG -> rsvg-convert
8-bit grey at DPI -> threshold at 128 -> netpbm pamtotiff -g4. (--raster pdf draws the image
from LilyPond's PDF through Ghostscript instead, as the shared corpus did; LilyPond's PDF and
SVG layouts can differ by a pixel or two where text is measured, so the geometry is then only
trusted after a check.)

    engrave.py --degrade CLEAN.json --out DIR --variant rot|noise|blur|200dpi|scan [--seed N]

writes a degraded variant of an engraved page (corpus-degraded/1, with the geometry and the
text truth moved to the new pixels).

Needs Debian packages lilypond, librsvg2-bin, ghostscript, netpbm, python3-numpy, python3-pil.
Not run by CI.
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

SVG_NS = "{http://www.w3.org/2000/svg}"

TAGS = r"""
\header { tagline = ##f }
#(define (cant-staff grob)
  (let ((staff (ly:grob-object grob 'staff-symbol)))
    (if (ly:grob? staff) (number->string (object-address staff)) "")))
\layout { \context { \Score
  \override BarLine.output-attributes = #'((class . "cant-barline"))
  \override SpanBar.output-attributes = #'((class . "cant-spanbar"))
  \override StaffSymbol.output-attributes = #(lambda (grob)
    (list (cons 'class "cant-staff") (cons 'data-id (number->string (object-address grob)))))
  \override SystemStartBar.output-attributes = #'((class . "cant-startbar"))
  \override SystemStartBracket.output-attributes = #'((class . "cant-bracket"))
  \override SystemStartBrace.output-attributes = #'((class . "cant-brace"))
  \override NoteHead.output-attributes = #(lambda (grob)
    (let ((stem (ly:grob-object grob 'stem)))
      (list (cons 'class "cant-notehead")
            (cons 'data-log (number->string (ly:grob-property grob 'duration-log 2)))
            (cons 'data-style (symbol->string (ly:grob-property grob 'style 'default)))
            (cons 'data-size (number->string (ly:grob-property grob 'font-size 0)))
            (cons 'data-grace (if (eqv? 0 (ly:moment-grace (grob::when grob))) "0" "1"))
            (cons 'data-stem (if (ly:grob? stem) (number->string (object-address stem)) ""))
            (cons 'data-staff (cant-staff grob)))))
  \override Rest.output-attributes = #(lambda (grob)
    (list (cons 'class "cant-rest") (cons 'data-staff (cant-staff grob))))
  \override MultiMeasureRest.output-attributes = #(lambda (grob)
    (list (cons 'class "cant-rest") (cons 'data-staff (cant-staff grob))))
  \override LyricText.output-attributes = #(lambda (grob)
    (list (cons 'class "cant-lyric") (cons 'data-id (number->string (object-address grob)))))
  \override LyricHyphen.output-attributes = #(lambda (grob)
    (let ((left (ly:spanner-bound grob LEFT)))
      (list (cons 'class "cant-hyphen")
            (cons 'data-left (if (ly:grob? left) (number->string (object-address left)) "")))))
  \override LyricExtender.output-attributes = #'((class . "cant-extender"))
  \override StanzaNumber.output-attributes = #'((class . "cant-stanza"))
  \override InstrumentName.output-attributes = #'((class . "cant-instrument"))
  \override ChordName.output-attributes = #'((class . "cant-chord"))
  \override MetronomeMark.output-attributes = #'((class . "cant-tempo"))
  \override TextScript.output-attributes = #'((class . "cant-words"))
  \override BarNumber.output-attributes = #'((class . "cant-barnumber"))
  \override RehearsalMark.output-attributes = #'((class . "cant-rehearsal"))
  \override Stem.output-attributes = #(lambda (grob)
    (list (cons 'class "cant-stem")
          (cons 'data-stem (number->string (object-address grob)))
          (cons 'data-dir (number->string (ly:grob-property grob 'direction 0)))))
} }
"""


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.stderr.write(r.stdout + r.stderr)
        raise SystemExit("failed: " + " ".join(cmd))
    return r


def tagged_ly(ly_text):
    """The LilyPond input with the tagging block after its \\version line."""
    m = re.search(r'^\\version\s+"[^"]*"\s*$', ly_text, re.M)
    if m:
        return ly_text[: m.end()] + "\n" + TAGS + ly_text[m.end():]
    return TAGS + ly_text


# ---------------------------------------------------------------- SVG geometry

def mat_mul(m, n):
    a, b, c, d, e, f = m
    a2, b2, c2, d2, e2, f2 = n
    return (a * a2 + c * b2, b * a2 + d * b2, a * c2 + c * d2, b * c2 + d * d2,
            a * e2 + c * f2 + e, b * e2 + d * f2 + f)


def parse_transform(s):
    m = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
    for name, args in re.findall(r"(\w+)\s*\(([^)]*)\)", s or ""):
        v = [float(x) for x in re.split(r"[\s,]+", args.strip()) if x]
        if name == "translate":
            t = (1, 0, 0, 1, v[0], v[1] if len(v) > 1 else 0)
        elif name == "scale":
            t = (v[0], 0, 0, v[1] if len(v) > 1 else v[0], 0, 0)
        elif name == "rotate":
            r = math.radians(v[0])
            t = (math.cos(r), math.sin(r), -math.sin(r), math.cos(r), 0, 0)
            if len(v) == 3:
                t = mat_mul(mat_mul((1, 0, 0, 1, v[1], v[2]), t), (1, 0, 0, 1, -v[1], -v[2]))
        elif name == "matrix":
            t = tuple(v)
        else:
            continue
        m = mat_mul(m, t)
    return m


def apply(m, x, y):
    a, b, c, d, e, f = m
    return a * x + c * y + e, b * x + d * y + f


def path_points(d):
    """End and control points of an SVG path (absolute); enough for a bounding box."""
    toks = re.findall(r"[MmLlHhVvCcSsQqTtZzAa]|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d)
    pts, i, cmd = [], 0, None
    x = y = sx = sy = 0.0
    counts = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}
    while i < len(toks):
        t = toks[i]
        if re.match(r"[A-Za-z]", t):
            cmd = t
            i += 1
            if cmd in "Zz":
                x, y = sx, sy
                continue
        n = counts[cmd.upper()]
        if n == 0 or i + n > len(toks):
            break
        v = [float(u) for u in toks[i:i + n]]
        i += n
        rel = cmd.islower()
        up = cmd.upper()
        if up == "H":
            x = v[0] + (x if rel else 0)
            pts.append((x, y))
        elif up == "V":
            y = v[0] + (y if rel else 0)
            pts.append((x, y))
        elif up == "A":
            x, y = v[5] + (x if rel else 0), v[6] + (y if rel else 0)
            pts.append((x, y))
        else:
            for k in range(0, n, 2):
                px, py = v[k] + (x if rel else 0), v[k + 1] + (y if rel else 0)
                pts.append((px, py))
            x, y = pts[-1]
        if up == "M":
            sx, sy = x, y
            cmd = "l" if rel else "L"
    return pts


def svg_items(svg_path):
    """(class, kind, data) of every tagged stencil element, in page units."""
    root = ET.parse(svg_path).getroot()
    vb = [float(v) for v in root.get("viewBox").split()]
    width_mm = float(root.get("width").replace("mm", ""))
    height_mm = float(root.get("height").replace("mm", ""))
    out = []
    stencils = [0]
    attrs = {}  # stencil -> the tagged element's attributes

    def walk(el, m, cls):
        m = mat_mul(m, parse_transform(el.get("transform")))
        c = el.get("class")
        if c and c.startswith("cant-"):
            cls = c
            stencils[0] += 1
            attrs[stencils[0]] = dict(el.attrib)
        tag = el.tag.replace(SVG_NS, "")
        if cls and tag == "line":
            x1, y1 = apply(m, float(el.get("x1")), float(el.get("y1")))
            x2, y2 = apply(m, float(el.get("x2")), float(el.get("y2")))
            sw = float(el.get("stroke-width", "0")) * math.hypot(m[0], m[1])
            out.append((cls, "line", (x1, y1, x2, y2, sw, stencils[0])))
        elif cls and tag == "rect":
            x, y = float(el.get("x")), float(el.get("y"))
            w, h = float(el.get("width")), float(el.get("height"))
            ps = [apply(m, x, y), apply(m, x + w, y + h)]
            out.append((cls, "rect", (min(p[0] for p in ps), min(p[1] for p in ps),
                                      max(p[0] for p in ps), max(p[1] for p in ps), stencils[0])))
        elif cls and tag == "path":
            ps = [apply(m, px, py) for px, py in path_points(el.get("d", ""))]
            if ps:
                out.append((cls, "path", (min(p[0] for p in ps), min(p[1] for p in ps),
                                          max(p[0] for p in ps), max(p[1] for p in ps), stencils[0])))
        for ch in el:
            walk(ch, m, cls)

    walk(root, (1.0, 0.0, 0.0, 1.0, 0.0, 0.0), None)
    return out, vb, width_mm, height_mm, attrs


def notehead_kind(a):
    """black, half, whole, cross, grace or cue, from the tagged NoteHead's attributes."""
    if a.get("data-grace") == "1":
        return "grace"
    if a.get("data-style", "default") in ("cross", "xcircle", "harmonic-black", "harmonic-mixed"):
        return "cross"
    try:
        if float(a.get("data-size", "0")) < 0:
            return "cue"
        log = int(a.get("data-log", "2"))
    except ValueError:
        return "black"
    return "whole" if log <= 0 else "half" if log == 1 else "black"


def geometry_from_svg(svg_path, dpi):
    items, vb, width_mm, height_mm, attrs = svg_items(svg_path)
    s = width_mm / vb[2] / 25.4 * dpi  # page units -> pixels
    px = lambda v: v * s

    def box(b):
        return [round(px(b[0] - vb[0]), 3), round(px(b[1] - vb[1]), 3),
                round(px(b[2] - vb[0]), 3), round(px(b[3] - vb[1]), 3)]

    # Staves: the lines of one StaffSymbol stencil form one stave.
    by_stencil = {}
    for c, k, d in items:
        if c == "cant-staff" and k == "line":
            by_stencil.setdefault(d[5], []).append(d[:5])
    staves = []
    for key in sorted(by_stencil):
        lines = sorted(by_stencil[key], key=lambda l: (l[1] + l[3]) / 2)
        sw = lines[0][4]
        left = min(min(l[0], l[2]) for l in lines) - sw / 2  # round caps reach half a width out
        right = max(max(l[0], l[2]) for l in lines) + sw / 2
        ys = [(l[1] + l[3]) / 2 for l in lines]
        spacing = (ys[-1] - ys[0]) / (len(ys) - 1) if len(ys) > 1 else 0
        staves.append({
            "left": round(px(left - vb[0]), 3), "right": round(px(right - vb[0]), 3),
            "spacing": round(px(spacing), 3), "thickness": round(px(sw), 3),
            "lines": [[round(px(y - vb[1]), 3)] * 2 for y in ys],
            "_id": attrs.get(key, {}).get("data-id", ""),
        })
    staves.sort(key=lambda st: (st["lines"][0][0], st["left"]))

    def stave_extent(st):
        t = st["thickness"] / 2
        return st["lines"][0][0] - t, st["lines"][-1][0] + t

    def staves_overlapping(top, bottom, left=None, right=None):
        hit = []
        for i, st in enumerate(staves):
            a, b = stave_extent(st)
            if left is not None and (right < st["left"] - 2 or left > st["right"] + 2):
                continue
            if bottom > a + 0.5 and top < b - 0.5:
                hit.append(i)
        return hit

    # Systems: a system-start bar joins the staves of a multi-stave system.
    system_of = [None] * len(staves)
    starts = [box(d) for c, k, d in items if c == "cant-startbar" and k == "rect"]
    systems = []
    for b in sorted(starts, key=lambda b: b[1]):
        hit = [i for i in staves_overlapping(b[1], b[3], b[0], b[2] + 40) if system_of[i] is None]
        if hit:
            for i in hit:
                system_of[i] = len(systems)
            systems.append(hit)
    for i in range(len(staves)):
        if system_of[i] is None:
            system_of[i] = len(systems)
            systems.append([i])
    order = sorted(range(len(systems)), key=lambda r: min(staves[i]["lines"][0][0] for i in systems[r]))
    systems = [sorted(systems[r]) for r in order]
    for rank, sysm in enumerate(systems):
        for i in sysm:
            staves[i]["system"] = rank

    # Barline strokes: rects of BarLine and SpanBar stencils, joined vertically where a span
    # bar continues a barline through the gap between two staves.
    rects = [(c, box(d)) for c, k, d in items if c in ("cant-barline", "cant-spanbar") and k == "rect"]
    rects.sort(key=lambda r: (round(r[1][0], 1), r[1][1]))
    strokes = []
    for c, b in rects:
        for st in strokes:
            sb = st["box"]
            if (abs(sb[0] - b[0]) < 0.3 and abs(sb[2] - b[2]) < 0.3
                    and b[1] <= sb[3] + 1.0 and b[3] >= sb[1] - 1.0):
                sb[1], sb[3] = min(sb[1], b[1]), max(sb[3], b[3])
                break
        else:
            strokes.append({"box": list(b)})
    line_t = min((st["thickness"] for st in staves), default=2.0)
    barlines, dropped = [], 0
    for st in strokes:
        b = st["box"]
        hit = staves_overlapping(b[1], b[3], b[0], b[2])
        if not hit:
            dropped += 1
            continue
        st["staves"] = [min(hit), max(hit)]
        st["stroke"] = "thick" if (b[2] - b[0]) > 3.5 * line_t else "thin"
        barlines.append(st)
    for b in starts:
        hit = staves_overlapping(b[1], b[3], b[0], b[2] + 40)
        if hit:
            barlines.append({"box": b, "staves": [min(hit), max(hit)], "stroke": "thin", "style": "system-start"})

    dots = [box(d) for c, k, d in items if c == "cant-barline" and k == "path"]
    # Group the strokes of one barline (closer than a staff space) and name the style.
    barlines.sort(key=lambda b: (b["staves"][0], b["box"][0]))
    group = 0
    i = 0
    while i < len(barlines):
        if barlines[i].get("style") == "system-start":
            group += 1
            barlines[i]["group"] = group
            i += 1
            continue
        j = i + 1
        sp = staves[barlines[i]["staves"][0]]["spacing"]
        while (j < len(barlines) and barlines[j].get("style") != "system-start"
               and barlines[j]["staves"] == barlines[i]["staves"]
               and barlines[j]["box"][0] - barlines[j - 1]["box"][2] < sp):
            j += 1
        group += 1
        members = barlines[i:j]
        pattern = "".join("I" if m["stroke"] == "thick" else "i" for m in members)
        l, r = members[0]["box"][0], members[-1]["box"][2]
        t, btm = members[0]["box"][1], members[0]["box"][3]
        dl = any(d[2] <= l and d[2] > l - 1.5 * sp and d[1] >= t - 1 and d[3] <= btm + 1 for d in dots)
        dr = any(d[0] >= r and d[0] < r + 1.5 * sp and d[1] >= t - 1 and d[3] <= btm + 1 for d in dots)
        style = {"i": "single", "ii": "double", "iI": "final", "Ii": "start", "I": "thick"}.get(pattern, "other")
        if dl and dr:
            style = "repeat-both"
        elif dl:
            style = "repeat-end"
        elif dr:
            style = "repeat-start"
        for m in members:
            m["style"] = style
            m["group"] = group
        i = j
    for b in barlines:
        b.setdefault("style", "other")

    links = []
    for cls, kind in (("cant-bracket", "bracket"), ("cant-brace", "brace")):
        # One stencil (tagged group) per delimiter.
        by_stencil = {}
        for c, k, d in items:
            if c == cls:
                bb = box(d)
                ob = by_stencil.setdefault(d[4], list(bb))
                ob[:] = [min(ob[0], bb[0]), min(ob[1], bb[1]), max(ob[2], bb[2]), max(ob[3], bb[3])]
        boxes = [by_stencil[k] for k in sorted(by_stencil)]
        for bb in boxes:
            hit = staves_overlapping(bb[1] + 1, bb[3] - 1)
            if hit:
                links.append({"kind": kind, "box": bb, "staves": [min(hit), max(hit)]})

    # Drawn stems by the engraver's object they come from: box and direction.
    stems = {}
    for c, k, d in items:
        if c != "cant-stem":
            continue
        a = attrs.get(d[-1], {})
        key = a.get("data-stem", "")
        bb = box(d)
        if key in stems:
            ob = stems[key]["box"]
            ob[:] = [min(ob[0], bb[0]), min(ob[1], bb[1]), max(ob[2], bb[2]), max(ob[3], bb[3])]
        else:
            stems[key] = {"box": bb, "up": a.get("data-dir") == "1"}

    symbols = []
    for c, k, d in items:
        if c != "cant-notehead" or k != "path":
            continue
        bb = box(d)
        cy = (bb[1] + bb[3]) / 2
        best = None
        for i, st in enumerate(staves):
            if bb[2] < st["left"] - 60 or bb[0] > st["right"] + 60:
                continue
            dist = 0 if st["lines"][0][0] <= cy <= st["lines"][-1][0] else min(
                abs(cy - st["lines"][0][0]), abs(cy - st["lines"][-1][0]))
            if best is None or dist < best[0]:
                best = (dist, i)
        if best is None:
            continue
        st = staves[best[1]]
        step = (st["lines"][-1][0] - cy) / (st["spacing"] / 2) if st["spacing"] else 0
        head = {"name": "notehead", "stave": best[1], "step": round(step * 2) / 2,
                "origin": [bb[0], round(cy, 3)], "box": bb}
        a = attrs.get(d[-1], {})
        if a:
            head["kind"] = notehead_kind(a)
            stem = stems.get(a.get("data-stem", ""))
            if stem:
                head["stem"] = {"box": list(stem["box"]), "up": stem["up"]}
        symbols.append(head)

    # Measures, as a reader counts them: the stretches of each system between two of its
    # barlines (a barline drawn in pieces, one per bracket group or stave, counts once), and
    # the stretches before its first and after its last barline when they hold a note or rest
    # of the system's staves (by the staff symbol LilyPond put it on). So a courtesy signature
    # after a system's last barline, or the clef and key before a repeat sign at a system's
    # start, is no measure; a multi-bar rest is one. Numbered 0.. on the page, top system
    # first.
    system_of_staff = {st["_id"]: st["system"] for st in staves if st["_id"]}
    for st in staves:
        del st["_id"]
    content = [[] for _ in systems]  # x centres of the notes and rests of each system
    for c, k, d in items:
        if c in ("cant-notehead", "cant-rest"):
            a = attrs.get(d[-1], {})
            if a.get("data-staff") in system_of_staff:
                bb = box(d)
                content[system_of_staff[a["data-staff"]]].append((bb[0] + bb[2]) / 2)
    measures, count = [], 0
    for rank, sysm in enumerate(systems):
        sp = staves[sysm[0]]["spacing"]
        xs = sorted((b["box"][0] + b["box"][2]) / 2 for b in barlines
                    if b.get("style") != "system-start" and sysm[0] <= b["staves"][0] <= sysm[-1])
        cuts = []
        for x in xs:
            if not cuts or x - cuts[-1] > sp:
                cuts.append(x)
        bounds = [-math.inf] + cuts + [math.inf]
        mine = []
        for left, right in zip(bounds, bounds[1:]):
            if (math.isfinite(left) and math.isfinite(right)) or any(left <= x < right for x in content[rank]):
                mine.append(count)
                count += 1
        measures.append(mine)

    geom = {
        "format": "page-geometry/1",
        "origin": "lilypond-svg",
        "units": "page pixels; pixel (x, y) covers [x, x+1) x [y, y+1); boxes [left, top, right, bottom)",
        "staves": staves,
        "systems": systems,
        "barlines": barlines,
        "links": links,
        "symbols": symbols,
    }
    return geom, dropped, measures


# ---------------------------------------------------------------- text

# Text kinds of the tagged grobs; untagged text above the first stave is the page header.
TEXT_KINDS = {"cant-lyric": "lyric", "cant-stanza": "stanza", "cant-instrument": "instrument",
              "cant-chord": "chord", "cant-tempo": "tempo", "cant-words": "words",
              "cant-barnumber": "barnumber", "cant-rehearsal": "rehearsal"}

_font_files = {}


def font_file(family, bold, italic):
    """The font file fontconfig gives for an SVG text's family and style (what rsvg draws)."""
    key = (family, bold, italic)
    if key not in _font_files:
        pattern = family + (":bold" if bold else "") + (":italic" if italic else "")
        _font_files[key] = run(["fc-match", "-f", "%{file}", pattern]).stdout.strip()
    return _font_files[key]


def svg_texts(svg_path):
    """Every <text> of the SVG: (class, stencil, attributes, x, y, size, family, bold, italic,
    anchor, text) in page units; the tagged lyric hyphens as {left syllable id}; and the count
    of shapes other than text in each tagged stencil."""
    root = ET.parse(svg_path).getroot()
    out, hyphen_of = [], set()
    drawings = {}  # stencil -> its drawn shapes that are no text (music glyphs, lines)
    counter = [0]

    def walk(el, m, cls, stencil, attrs):
        m = mat_mul(m, parse_transform(el.get("transform")))
        c = el.get("class")
        if c and c.startswith("cant-"):
            cls, attrs = c, dict(el.attrib)
            counter[0] += 1
            stencil = counter[0]
            if c == "cant-hyphen" and el.get("data-left"):
                hyphen_of.add(el.get("data-left"))
        tag = el.tag.replace(SVG_NS, "")
        if stencil and tag in ("path", "line", "rect", "polygon", "polyline", "circle", "ellipse"):
            drawings[stencil] = drawings.get(stencil, 0) + 1
        if tag == "text":
            x, y = apply(m, float(el.get("x", "0")), float(el.get("y", "0")))
            size = float(el.get("font-size", "0")) * math.hypot(m[0], m[1])
            text = "".join(el.itertext()).strip()
            if text:
                out.append((cls, stencil, attrs, x, y, size, el.get("font-family", "serif"),
                            el.get("font-weight") == "bold", el.get("font-style") == "italic",
                            el.get("text-anchor", "start"), text))
            return
        for ch in el:
            walk(ch, m, cls, stencil, attrs)

    walk(root, (1.0, 0.0, 0.0, 1.0, 0.0, 0.0), None, 0, {})
    return out, hyphen_of, drawings


def text_from_svg(svg_path, dpi, grey, geom):
    """The page's text truth: one item per grob (a syllable, a chord name, an instrument name,
    a header line ...), its text, its box in page pixels (the font's ink box at the SVG's
    position, shrunk to the ink drawn there) and its baseline; items on one baseline of one
    kind family share a line number."""
    from PIL import ImageFont
    root = ET.parse(svg_path).getroot()
    vb = [float(v) for v in root.get("viewBox").split()]
    s = float(root.get("width").replace("mm", "")) / vb[2] / 25.4 * dpi
    texts, hyphen_of, drawings = svg_texts(svg_path)
    ink = grey < 128
    h, w = ink.shape
    pieces = []
    for cls, stencil, attrs, x, y, size, family, bold, italic, anchor, text in texts:
        px, py, size_px = (x - vb[0]) * s, (y - vb[1]) * s, size * s
        scale = 8  # measure at eight times the size: PIL wants whole pixel sizes
        font = ImageFont.truetype(font_file(family, bold, italic), max(1, round(size_px * scale)))
        l, t, r, b = font.getbbox(text, anchor="ls")
        adv = font.getlength(text)
        dx = {"middle": -adv / 2, "end": -adv}.get(anchor, 0.0)
        box = [px + (l + dx) / scale, py + t / scale, px + (r + dx) / scale, py + b / scale]
        # Shrink to the ink inside the box (one pixel of slack), never grow.
        x0, y0 = max(0, math.floor(box[0]) - 1), max(0, math.floor(box[1]) - 1)
        x1, y1 = min(w, math.ceil(box[2]) + 1), min(h, math.ceil(box[3]) + 1)
        sub = ink[y0:y1, x0:x1]
        if sub.any():
            rows, cols = np.nonzero(sub.any(axis=1))[0], np.nonzero(sub.any(axis=0))[0]
            box = [x0 + int(cols[0]), y0 + int(rows[0]), x0 + int(cols[-1]) + 1, y0 + int(rows[-1]) + 1]
        else:
            box = [round(v, 3) for v in box]
        pieces.append({"cls": cls, "stencil": stencil, "attrs": attrs, "text": text, "box": box,
                       "baseline": round(py, 3), "size": size_px, "bold": bold})
    # One item per tagged grob: its texts in x order, a space where they stand apart.
    items, by_grob = [], {}
    for p in pieces:
        if p["cls"] in TEXT_KINDS:
            key = (p["cls"], p["stencil"])
            if key in by_grob:
                by_grob[key].append(p)
                continue
            by_grob[key] = [p]
        items.append([p])
    top = min((st["lines"][0][0] for st in geom["staves"]), default=h)
    header_sizes = [p[0]["size"] for p in items if p[0]["cls"] not in TEXT_KINDS and p[0]["box"][3] <= top]
    out = []
    for group in items:
        group = by_grob.get((group[0]["cls"], group[0]["stencil"]), group) if group[0]["cls"] in TEXT_KINDS else group
        group.sort(key=lambda p: p["box"][0])
        # A chord name's pieces (root, quality, raised extensions) make one word.
        joined = group[0]["cls"] == "cant-chord"
        text = group[0]["text"]
        for a, b in zip(group, group[1:]):
            text += (" " if not joined and b["box"][0] - a["box"][2] > 0.2 * a["size"] else "") + b["text"]
        box = [min(p["box"][0] for p in group), min(p["box"][1] for p in group),
               max(p["box"][2] for p in group), max(p["box"][3] for p in group)]
        first = group[0]
        kind = TEXT_KINDS.get(first["cls"])
        if kind is None:
            if box[3] > top:
                kind = "other"
            elif first["bold"] and first["size"] >= max(header_sizes):
                kind = "title"
            else:
                centre = (box[0] + box[2]) / 2
                kind = ("subtitle" if abs(centre - w / 2) < 0.1 * w else
                        "composer" if centre > w / 2 else "poet")
        shapes = drawings.get(first["stencil"], 0) if first["cls"] in TEXT_KINDS else 0
        if kind == "words" and shapes:
            kind = "diagram"  # the letters of a drawing (a fret diagram's open and muted strings)
        item = {"kind": kind, "text": text, "box": box, "baseline": first["baseline"],
                "size": round(first["size"], 3)}
        if shapes and kind != "diagram":
            item["glyphs"] = shapes  # music glyphs inside it (a chord name's accidentals), not in "text"
        if kind == "lyric":
            item["hyphen"] = first["attrs"].get("data-id", "") in hyphen_of
        out.append(item)
    # Lines: items of one family (lyrics apart from other text) whose baselines agree.
    out.sort(key=lambda it: (it["baseline"], it["box"][0]))
    lines = []  # (family, baseline, size) of each line
    for it in out:
        fam = it["kind"] == "lyric"
        for k, (f, bl, sz) in enumerate(lines):
            if f == fam and abs(bl - it["baseline"]) < 0.2 * sz:
                it["line"] = k
                break
        else:
            it["line"] = len(lines)
            lines.append((fam, it["baseline"], it["size"]))
    out.sort(key=lambda it: (it["line"], it["box"][0]))
    return {"format": "page-text/1", "origin": "lilypond-svg",
            "units": "page pixels; boxes [left, top, right, bottom) of the ink; baseline y",
            "items": out}


# ---------------------------------------------------------------- images

def raster_pages(pdf, dpi, work, stem):
    out = os.path.join(work, stem + "-%d.pgm")
    run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw", "-r%d" % dpi,
         "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out, pdf])
    pages, k = [], 1
    while os.path.exists(out % k):
        pages.append(out % k)
        k += 1
    return pages


def raster_svg(svg, dpi):
    """Grey raster of an SVG page through rsvg-convert, cut to the page's whole pixels."""
    png = svg[:-4] + ".png"
    run(["rsvg-convert", "-d", str(dpi), "-p", str(dpi), "-b", "white", "-o", png, svg])
    root = ET.parse(svg).getroot()
    w = round(float(root.get("width").replace("mm", "")) / 25.4 * dpi)
    h = round(float(root.get("height").replace("mm", "")) / 25.4 * dpi)
    grey = np.array(Image.open(png).convert("L"))
    return grey[:h, :w]


def write_g4(grey, path, dpi):
    """grey: uint8 array (0 black); threshold at 128 and write a G4 TIFF through netpbm."""
    ink = grey < 128
    h, w = ink.shape
    pbm = path + ".pbm"
    with open(pbm, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(np.packbits(ink, axis=1).tobytes())
    # pamtotiff names its input in the DocumentName tag: give it the bare file name so that
    # the TIFF does not depend on the folder it was made in.
    with open(path, "wb") as f:
        subprocess.run(["pamtotiff", "-g4", "-xresolution", str(dpi), "-yresolution", str(dpi),
                        "-resolutionunit", "inch", os.path.basename(pbm)], stdout=f, check=True,
                       cwd=os.path.dirname(os.path.abspath(pbm)))
    os.remove(pbm)


def engrave(src, out_dir, work, dpi, meta, raster="svg", allow_errors=False):
    name = os.path.splitext(os.path.basename(src))[0]
    os.makedirs(work, exist_ok=True)
    if src.endswith(".xml") or src.endswith(".musicxml"):
        ly = os.path.join(work, name + ".ly")
        run(["musicxml2ly", "--no-beaming", "-o", ly, src])
        kind = "musicxml"
    else:
        ly = src
        kind = "lilypond"
    with open(ly, encoding="utf-8") as f:
        text = f.read()
    tagged = os.path.join(work, name + ".tagged.ly")
    with open(tagged, "w", encoding="utf-8") as f:
        f.write(tagged_ly(text))
    base = os.path.join(work, name)
    # LilyPond reports some input errors (e.g. an unknown key mode) and still engraves the
    # rest; with --allow-errors such a run counts when it wrote its output (the corpus's own
    # pages were made that way), otherwise the source is refused: what it shows is not what
    # the source says.
    backends = (["-dbackend=svg"],) if raster == "svg" else (["--pdf"], ["-dbackend=svg"])
    for extra in backends:
        r = subprocess.run(["lilypond", "-dno-point-and-click"] + extra + ["-o", base, tagged],
                           capture_output=True, text=True)
        if r.returncode != 0:
            wrote = (os.path.exists(base + ".svg") or os.path.exists(base + "-1.svg") or
                     (extra[0] == "--pdf" and os.path.exists(base + ".pdf")))
            if allow_errors and wrote:
                print("%s: lilypond reported errors but wrote its output" % name)
            else:
                sys.stderr.write(r.stdout + r.stderr)
                raise SystemExit("failed: lilypond " + " ".join(extra) + " " + tagged)
    svgs = [base + ".svg"] if os.path.exists(base + ".svg") else []
    k = 1
    while not os.path.exists(base + ".svg") and os.path.exists("%s-%d.svg" % (base, k)):
        svgs.append("%s-%d.svg" % (base, k))
        k += 1
    if raster == "svg":
        # The image is drawn from the very SVG the geometry comes from: LilyPond's PDF and SVG
        # layouts differ by a pixel or two wherever text is measured (titles, lyrics), and
        # more when the input has errors.
        pgms = [raster_svg(svg, dpi) for svg in svgs]
    else:
        pgms = raster_pages(base + ".pdf", dpi, work, name)
    if len(svgs) != len(pgms) or not svgs:
        raise SystemExit("%s: %d raster pages but SVG pages %s" % (src, len(pgms), svgs))
    info = meta.get(os.path.basename(src), {})
    results = []
    for k, (pgm, svg) in enumerate(zip(pgms, svgs), start=1):
        grey = pgm if isinstance(pgm, np.ndarray) else np.array(Image.open(pgm).convert("L"))
        stem = "lp-%s-p%d" % (name, k)
        write_g4(grey, os.path.join(out_dir, stem + ".tif"), dpi)
        geom, dropped, measures = geometry_from_svg(svg, dpi)
        if dropped:
            print("%s: %d barline pieces outside every stave left out" % (stem, dropped))
        page = {
            "format": "corpus-page/1",
            "image": stem + ".tif",
            "engraver": "GNU LilyPond %s%s" % (lilypond_version(), " via musicxml2ly" if kind == "musicxml" else ""),
            "raster": ("LilyPond SVG -> rsvg-convert %d dpi grey" if raster == "svg" else
                       "LilyPond PDF -> Ghostscript %d dpi grey") % dpi + " -> threshold 128 -> pamtotiff -g4",
            "source": {"kind": kind, "file": info.get("file", os.path.basename(src)),
                       "origin": info.get("origin", ""), "licence": info.get("licence", "")},
            "dpi": dpi, "width_px": int(grey.shape[1]), "height_px": int(grey.shape[0]),
            "page": k, "page_count": len(pgms),
            "staves_per_system": max((len(s) for s in geom["systems"]), default=0),
            "systems": [{"rank": r, "measures": m} for r, m in enumerate(measures)],
            "measure_map": "none",
            "geometry": geom,
            "text": text_from_svg(svg, dpi, grey, geom),
        }
        with open(os.path.join(out_dir, stem + ".json"), "w", encoding="utf-8") as f:
            json.dump(page, f, indent=1)
            f.write("\n")
        results.append(stem)
        print("%s: %d staves, %d systems, %d barline strokes, %d noteheads" % (
            stem, len(geom["staves"]), len(geom["systems"]), len(geom["barlines"]), len(geom["symbols"])))
    return results


_lp_version = None


def lilypond_version():
    global _lp_version
    if _lp_version is None:
        out = run(["lilypond", "--version"]).stdout
        m = re.search(r"LilyPond (\S+)", out)
        _lp_version = m.group(1) if m else "?"
    return _lp_version


# ---------------------------------------------------------------- degraded variants

def map_geometry(geom, fn_point, scale_len):
    """Moves every coordinate of a geometry through fn_point (x, y) -> (x, y)."""
    g = json.loads(json.dumps(geom))

    def mbox(b):
        ps = [fn_point(b[0], b[1]), fn_point(b[2], b[1]), fn_point(b[0], b[3]), fn_point(b[2], b[3])]
        return [round(min(p[0] for p in ps), 3), round(min(p[1] for p in ps), 3),
                round(max(p[0] for p in ps), 3), round(max(p[1] for p in ps), 3)]

    for st in g["staves"]:
        l, r = st["left"], st["right"]
        new_lines = []
        for yl, yr in st["lines"]:
            x0, y0 = fn_point(l, yl)
            x1, y1 = fn_point(r, yr)
            new_lines.append([round(y0, 3), round(y1, 3)])
        st["left"], st["right"] = round(x0, 3), round(x1, 3)
        st["lines"] = new_lines
        st["spacing"] = round(st["spacing"] * scale_len, 3)
        st["thickness"] = round(st["thickness"] * scale_len, 3)
    for b in g["barlines"]:
        b["box"] = mbox(b["box"])
    for l in g["links"]:
        l["box"] = mbox(l["box"])
    for s in g["symbols"]:
        s["box"] = mbox(s["box"])
        if "stem" in s:
            s["stem"]["box"] = mbox(s["stem"]["box"])
        x, y = fn_point(*s["origin"])
        s["origin"] = [round(x, 3), round(y, 3)]
    return g


def map_text(text, fn_point):
    """Moves the boxes and baselines of a page's text truth through fn_point."""
    t = json.loads(json.dumps(text))
    for it in t["items"]:
        b = it["box"]
        ps = [fn_point(b[0], b[1]), fn_point(b[2], b[1]), fn_point(b[0], b[3]), fn_point(b[2], b[3])]
        it["box"] = [round(min(p[0] for p in ps), 3), round(min(p[1] for p in ps), 3),
                     round(max(p[0] for p in ps), 3), round(max(p[1] for p in ps), 3)]
        it["baseline"] = round(fn_point(b[0], it["baseline"])[1], 3)
    return t


def degrade(clean_json, out_dir, variant, seed):
    with open(clean_json, encoding="utf-8") as f:
        clean = json.load(f)
    src_tif = os.path.join(os.path.dirname(clean_json), clean["image"])
    im = Image.open(src_tif).convert("L")  # ink 0, paper 255
    grey = np.array(im).astype(np.float64)
    h, w = grey.shape
    dpi = clean["dpi"]
    rng = np.random.default_rng(seed)
    geom = clean["geometry"]
    text = clean.get("text")
    deg = {}
    steps = {"rot": ["rot"], "noise": ["noise"], "blur": ["blur"], "200dpi": ["200dpi"],
             "scan": ["rot", "blur", "noise"]}[variant]
    for step in steps:
        if step == "rot":
            angle = float(rng.uniform(0.5, 1.5)) * (1 if rng.random() < 0.5 else -1)
            deg["rotate_degrees_counterclockwise"] = round(angle, 3)
            img = Image.fromarray(grey.astype(np.uint8)).rotate(
                angle, resample=Image.BILINEAR, center=(w / 2, h / 2), fillcolor=255)
            grey = (np.array(img) >= 128).astype(np.float64) * 255
            a = math.radians(angle)
            cx, cy, c, s = w / 2, h / 2, math.cos(a), math.sin(a)
            turn = lambda x, y: (cx + (x - cx) * c + (y - cy) * s, cy - (x - cx) * s + (y - cy) * c)
            geom = map_geometry(geom, turn, 1.0)
            if text:
                text = map_text(text, turn)
        elif step == "blur":
            from PIL import ImageFilter
            deg["blur_radius_px"] = 1.3
            img = Image.fromarray(grey.astype(np.uint8)).filter(ImageFilter.GaussianBlur(1.3))
            grey = (np.array(img) >= 128).astype(np.float64) * 255
        elif step == "noise":
            deg["noise_black_fraction_of_pixels"] = 0.0015
            deg["noise_white_fraction_of_ink"] = 0.02
            ink = grey < 128
            u = rng.random(grey.shape)
            ink = np.where(ink, u >= 0.02, u < 0.0015)
            grey = np.where(ink, 0.0, 255.0)
        elif step == "200dpi":
            nw, nh = round(w * 200 / dpi), round(h * 200 / dpi)
            img = Image.fromarray(grey.astype(np.uint8)).resize((nw, nh), Image.BILINEAR)
            grey = (np.array(img) >= 128).astype(np.float64) * 255
            k = 200 / dpi
            geom = map_geometry(geom, lambda x, y: (x * k, y * k), k)
            if text:
                text = map_text(text, lambda x, y: (x * k, y * k))
            dpi = 200
            deg["resampled_dpi"] = 200
    stem = os.path.splitext(os.path.basename(clean_json))[0] + "-" + variant
    write_g4(grey.astype(np.uint8), os.path.join(out_dir, stem + ".tif"), dpi)
    page = {
        "format": "corpus-degraded/1",
        "image": stem + ".tif",
        "variant": variant,
        "dpi": dpi, "width_px": int(grey.shape[1]), "height_px": int(grey.shape[0]),
        "degradation": deg,
        "seed": seed,
        "clean_page": os.path.relpath(clean_json, out_dir),
        "staves_per_system": clean.get("staves_per_system", 0),
        "systems": clean.get("systems", []),
        "geometry": geom,
    }
    if text:
        page["text"] = text
    with open(os.path.join(out_dir, stem + ".json"), "w", encoding="utf-8") as f:
        json.dump(page, f, indent=1)
        f.write("\n")
    print("%s: %s" % (stem, deg))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--work", default="/tmp/cant-engrave")
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--meta", help="JSON: source file name -> {file, origin, licence}")
    ap.add_argument("--degrade", help="clean page JSON to degrade")
    ap.add_argument("--variant", choices=["rot", "noise", "blur", "200dpi", "scan"])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--raster", choices=["svg", "pdf"], default="svg",
                    help="draw the page image from the SVG (default) or from LilyPond's PDF")
    ap.add_argument("--allow-errors", action="store_true",
                    help="keep pages of an input LilyPond reports errors in")
    ap.add_argument("sources", nargs="*")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if a.degrade:
        degrade(a.degrade, a.out, a.variant, a.seed)
        return
    meta = {}
    if a.meta:
        with open(a.meta, encoding="utf-8") as f:
            meta = json.load(f)
    for src in a.sources:
        engrave(os.path.abspath(src), a.out, os.path.join(a.work, os.path.splitext(os.path.basename(src))[0]),
                a.dpi, meta, a.raster, a.allow_errors)


if __name__ == "__main__":
    main()
