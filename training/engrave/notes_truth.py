#!/usr/bin/python3
"""Adds the notes truth of a LilyPond source to its engraved page.

    notes_truth.py [--work DIR] PAGE.json...

For every page JSON made by engrave.py from a LilyPond source (source kind "lilypond"), the
source is run through LilyPond once more with the event listener Debian's lilypond ships
(ly/event-listener.ly) and two small engravers of ours: one writes where each measure
begins (score time, bar number, length), the other the clef and key of every staff at each
measure's start (read when the measure's first time step ends, so that a clef or key set at
the barline, and those the score starts with, are already in force). From the events the page gets corpus-truth/1 "parts" (one part per staff,
in the order the staves were made, which is their order down the page): every note and rest
in its measure with its onset and duration in whole notes and its MIDI pitch, grace notes
marked; a tablature staff's notes (TabVoice events) are keyed an octave up, as the program
keys fret numbers; the notes of a drum staff and of a one-line rhythm staff are "unpitched"
(onset and duration only) under a percussion clef. The measures go on the systems the page's SVG geometry already gave
("systems"); the page is marked measure_map "exact" when the measure counts agree.

Needs Debian package lilypond. Not run by CI.
"""

import argparse
import glob
import json
import os
import subprocess
import sys
from fractions import Fraction

LISTENER = r"""
\include "event-listener.ly"
#(define cant-staff-numbers '())
#(define (cant-staff-number context)
   (let ((entry (assq context cant-staff-numbers)))
     (if entry (cdr entry)
         (let ((n (length cant-staff-numbers)))
           (set! cant-staff-numbers (acons context n cant-staff-numbers))
           n))))
#(define (cant-staff-context context)
   (let ((staff (ly:context-find context 'Staff)))
     (if staff staff context)))
#(define (filename-from-staffname context)
   (string-append (ly:parser-output-name) "-staff"
                  (number->string (cant-staff-number (cant-staff-context context))) ".notes"))
#(define (cant-moment m)
   (string-append (number->string (ly:moment-main-numerator m)) "/"
                  (number->string (ly:moment-main-denominator m))
                  (if (zero? (ly:moment-grace-numerator m)) ""
                      (string-append " grace " (number->string (ly:moment-grace-numerator m)) "/"
                                     (number->string (ly:moment-grace-denominator m))))))
#(define (cant-write name line)
   (let ((p (open-file (string-append (ly:parser-output-name) name) "a")))
     (display line p) (newline p) (close p)))
#(define (cant-bar-engraver context)
   (make-engraver
    ((start-translation-timestep engraver)
     (let ((pos (ly:context-property context 'measurePosition))
           (len (ly:context-property context 'measureLength)))
       (if (and (ly:moment? pos) (zero? (ly:moment-main-numerator pos))
                (zero? (ly:moment-grace-numerator (ly:context-current-moment context))))
           (cant-write ".bars"
             (string-append (cant-moment (ly:context-current-moment context)) "\t"
                            (number->string (ly:context-property context 'currentBarNumber)) "\t"
                            (cant-moment len))))))))
#(define (cant-clef-engraver context)
   (make-engraver
    ((stop-translation-timestep engraver)
     (let ((pos (ly:context-property (ly:context-find context 'Score) 'measurePosition)))
       (if (or (and (ly:moment? pos) (zero? (ly:moment-main-numerator pos)))
               (zero? (ly:moment-main-numerator (ly:context-current-moment context))))
           (cant-write (string-append "-staff" (number->string (cant-staff-number context)) ".clefs")
             (string-append (cant-moment (ly:context-current-moment context)) "\t"
                            (format #f "~a" (ly:context-property context 'clefGlyph)) "\t"
                            (format #f "~a" (ly:context-property context 'clefPosition)) "\t"
                            (format #f "~a" (ly:context-property context 'clefTransposition)) "\t"
                            (format #f "~a" (ly:context-property context 'keyAlterations)))))))))
\layout {
  \context { \Score \consists #cant-bar-engraver }
  \context { \Staff \consists #cant-clef-engraver }
  \context { \DrumStaff \consists #cant-clef-engraver }
  \context { \TabStaff \consists #cant-clef-engraver }
  \context { \TabVoice \consists #event-listener-engraver }
}
"""


def moment(text):
    """A moment of the listener ("a/b", or a decimal) and its grace part, as fractions."""
    parts = text.split(" grace ")
    main = Fraction(parts[0]) if "/" in parts[0] else Fraction(parts[0]).limit_denominator(1536)
    grace = Fraction(parts[1]) if len(parts) > 1 else Fraction(0)
    return main, grace


def listener_moment(text):
    """The event listener's own moment: a decimal, with "-g" for a grace part."""
    if "-" in text[1:]:
        main, grace = text.split("-", 1) if not text.startswith("-") else (text, "")
        return Fraction(main).limit_denominator(1536), -Fraction(grace).limit_denominator(1536)
    return Fraction(text).limit_denominator(1536), Fraction(0)


def fraction_text(f):
    return str(f.numerator) if f.denominator == 1 else "%d/%d" % (f.numerator, f.denominator)


def clef_of(glyph, position, transposition):
    sign = {"clefs.G": "G", "clefs.F": "F", "clefs.C": "C", "clefs.percussion": "percussion",
            "clefs.tab": "TAB"}.get(glyph.strip('"'), "G")
    try:
        pos = int(position)
    except ValueError:
        pos = -2
    clef = {"sign": sign, "line": pos // 2 + 3}
    try:
        t = int(transposition)
    except ValueError:
        t = 0
    if t:
        clef["octave_change"] = round(t / 7)
    return clef


def fifths_of(alterations):
    """Sharps count up, flats down, from LilyPond's key alteration list."""
    sharps = alterations.count(" . 1/2)")
    flats = alterations.count(" . -1/2)")
    return sharps - flats


def notes_truth(ly_path, work):
    name = "truth-" + os.path.splitext(os.path.basename(ly_path))[0]
    base = os.path.join(work, name)
    for old in glob.glob(base + "*"):
        os.remove(old)
    wrapper = base + ".ly"
    with open(ly_path, encoding="utf-8") as f:
        source = f.read()
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write('\\version "2.24.1"\n' + LISTENER + "\n" + source.replace('\\version "2.24.1"', ""))
    r = subprocess.run(["lilypond", "-s", "-dno-print-pages", "-dno-point-and-click", "-o", base, wrapper],
                       capture_output=True, text=True, cwd=work)
    if r.returncode != 0:
        raise SystemExit("lilypond failed on %s:\n%s" % (ly_path, r.stderr))
    bars = []
    with open(base + ".bars", encoding="utf-8") as f:
        for line in f:
            when, number, length = line.rstrip("\n").split("\t")
            start, _ = moment(when)
            if bars and bars[-1][0] == start:
                continue
            bars.append((start, number, moment(length)[0]))
    # The score's first measure begins before any engraver has a time step to see it.
    if not bars or bars[0][0] != 0:
        first = int(bars[0][1]) - 1 if bars and bars[0][1].lstrip("-").isdigit() else 1
        bars.insert(0, (Fraction(0), str(first), bars[0][0] if bars else Fraction(1)))
    staves = []
    k = 0
    while os.path.exists("%s-staff%d.notes" % (base, k)) or os.path.exists("%s-staff%d.clefs" % (base, k)):
        events = []
        path = "%s-staff%d.notes" % (base, k)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    cols = line.rstrip("\n").split("\t")
                    if cols[1] not in ("note", "rest", "type"):
                        continue
                    main, grace = listener_moment(cols[0])
                    if cols[1] == "type":
                        # A drum note: the listener names its drum instead of a pitch.
                        events.append({"main": main, "grace": grace, "kind": "unpitched",
                                       "dur": Fraction(cols[4]).limit_denominator(1536)})
                    elif cols[1] == "note":
                        events.append({"main": main, "grace": grace, "kind": "note", "midi": int(cols[2]),
                                       "dur": Fraction(cols[4]).limit_denominator(1536)})
                    else:
                        events.append({"main": main, "grace": grace, "kind": "rest",
                                       "dur": Fraction(cols[3]).limit_denominator(1536)})
        clefs = {}
        path = "%s-staff%d.clefs" % (base, k)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    cols = line.rstrip("\n").split("\t")
                    clefs[moment(cols[0])[0]] = (clef_of(cols[1], cols[2], cols[3]), fifths_of(cols[4]))
        # A tablature staff's notes are keyed as the program keys fret numbers without a
        # tablature clef of its own: six strings from E3 to E4 (the guitar as written), an
        # octave above LilyPond's guitar tuning, which the events sound in.
        if any(c[0]["sign"] == "TAB" for c in clefs.values()):
            for e in events:
                if e["kind"] == "note":
                    e["midi"] += 12
        staves.append((events, clefs))
        k += 1
    # The moment the music ends starts no measure.
    end = max((e["main"] + e["dur"] for events, _ in staves for e in events), default=Fraction(0))
    bars = [b for b in bars if b[0] < end or b[0] == 0]
    return bars, staves


def measure_of(bars, when):
    index = 0
    for i, (start, _, _) in enumerate(bars):
        if start <= when:
            index = i
    return index


def unpitched_staves(page, staves):
    """Staves whose notes have no pitch: a drum staff (its notes are drum notes, or its clef
    the percussion clef) and a one-line rhythm staff, whose notes LilyPond keys on a pitch
    that nothing on the page shows. The geometry lists the staves system by system."""
    lines = [len(s.get("lines", [])) for s in page.get("geometry", {}).get("staves", [])]
    out = set()
    for k, (events, clefs) in enumerate(staves):
        if any(e["kind"] == "unpitched" for e in events) or any(
                c[0]["sign"] == "percussion" for c in clefs.values()):
            out.add(k)
        elif k < len(lines) and lines[k] == 1:
            out.add(k)
    return out


def build_parts(bars, staves, unpitched=()):
    parts = []
    for s, (events, clefs) in enumerate(staves):
        measures = []
        clef, fifths = {"sign": "G", "line": 2}, 0
        for i, (start, number, length) in enumerate(bars):
            if start in clefs:
                clef, fifths = clefs[start]
            if s in unpitched:
                clef = {"sign": "percussion", "line": 3}
            measures.append({"index": i, "number": number, "clef": dict(clef), "key": {"fifths": fifths},
                             "notes": []})
        for e in events:
            i = measure_of(bars, e["main"])
            onset = e["main"] - bars[i][0]
            kind = "unpitched" if s in unpitched and e["kind"] == "note" else e["kind"]
            n = {"kind": kind, "onset": fraction_text(onset), "dur": fraction_text(e["dur"])}
            if kind == "note":
                n["midi"] = e["midi"]
            if e["grace"] != 0:
                n["grace"] = True
            measures[i]["notes"].append(n)
        parts.append({"id": "P%d" % (s + 1), "staff_count": 1, "staves": [{"staff": 1, "measures": measures}]})
    return parts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="/tmp/cant-notes-truth")
    ap.add_argument("pages", nargs="+")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for page_path in args.pages:
        with open(page_path, encoding="utf-8") as f:
            page = json.load(f)
        src = page.get("source", {})
        if src.get("kind") != "lilypond" or page.get("page_count", 1) != 1:
            print("%s: not a one-page LilyPond source, left alone" % page_path)
            continue
        ly = os.path.join(os.path.dirname(page_path), "..", src["file"])
        try:
            bars, staves = notes_truth(os.path.abspath(ly), args.work)
        except SystemExit as e:
            print("%s: %s" % (page_path, str(e).splitlines()[-1]))
            continue
        systems = page.get("systems", [])
        on_systems = sum(len(s.get("measures", [])) for s in systems)
        if on_systems != len(bars):
            print("%s: %d measures from the events, %d on the systems: left without notes truth" %
                  (page_path, len(bars), on_systems))
            continue
        page["format"] = page.get("format", "corpus-page/1")
        page["measures"] = list(range(len(bars)))
        page["parts"] = build_parts(bars, staves, unpitched_staves(page, staves))
        page["measure_map"] = "exact"
        with open(page_path, "w", encoding="utf-8") as f:
            json.dump(page, f, indent=1)
            f.write("\n")
        print("%s: %d staves, %d measures, %d notes and rests" % (
            page_path, len(staves), len(bars), sum(len(e) for e, _ in staves)))


if __name__ == "__main__":
    sys.exit(main())
