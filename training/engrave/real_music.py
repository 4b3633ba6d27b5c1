#!/usr/bin/python3
"""Music written by others, read from its LilyPond source, as one page of MusicXML and its truth.

    real_music.py extract SOURCE.ly OUT.json      the source's music as events (below)
    real_music.py excerpt EVENTS.json BARS SYSTEMS OUT.xml OUT.truth.json

The source is engraved once by LilyPond with listeners of ours (LISTENER): they write every
note, rest and measure rest of every voice with its score time, pitch (step, alteration,
octave), written value (duration log, dots, tuplet factor), the staff it is printed on and the
voice it belongs to; the ties, slurs, tuplet brackets, articulations and dynamics of the voice;
the beam each head's stem belongs to; every lyric syllable with the voice it is sung to; and per
staff its clef, key and time whenever one changes, with the staff group it stands in
(a piano's two staves become one part). Nothing is measured on a page: the events are what
LilyPond read from the source.

From the events `excerpt` writes the first BARS measures as MusicXML 3.1 with a system break
every so many measures (SYSTEMS: measures per system, e.g. "4,4,4,3"), one part per staff group,
and the truth of those measures in the form of kinds.py (corpus-truth/1: per staff and measure
every printed note and rest with onset, duration, MIDI key, type, dots, voice, tuplet, lyrics;
the clef, key and time in force). A gap in a voice becomes a rest that is not printed, so that
neither engraver prints a rest the source does not have.

Needs Debian package lilypond (convert-ly). Not run by CI.
"""

import json
import os
import re
import shutil
import subprocess
import sys
from fractions import Fraction
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kinds  # noqa: E402
from notes_truth import clef_of, fifths_of  # noqa: E402

LISTENER = r"""
#(define cant-staff-numbers '())
#(define cant-serial 0)
#(define cant-serials (make-hash-table))
#(define cant-stems '())
#(define cant-port #f)
#(define (cant-line . items)
   (if (not cant-port)
       (set! cant-port (open-file (string-append (ly:parser-output-name) ".events") "w")))
   (display (string-join (map (lambda (x) (if (string? x) x (format #f "~a" x))) items) "\t") cant-port)
   (newline cant-port)
   (force-output cant-port))
#(define (cant-staff-number staff)
   (if (not staff) -1
     (let ((entry (assq staff cant-staff-numbers)))
       (if entry (cdr entry)
           (let ((n (length cant-staff-numbers)))
             (set! cant-staff-numbers (acons staff n cant-staff-numbers))
             n)))))
#(define (cant-moment m)
   (string-append (number->string (ly:moment-main-numerator m)) "/"
                  (number->string (ly:moment-main-denominator m)) " "
                  (number->string (ly:moment-grace-numerator m)) "/"
                  (number->string (ly:moment-grace-denominator m))))
#(define (cant-now context) (cant-moment (ly:context-current-moment context)))
#(define (cant-voice-id context) (number->string (object-address context)))
#(define (cant-staff-of context) (cant-staff-number (ly:context-find context 'Staff)))
#(define (cant-rhythmic context event kind)
   (let* ((d (ly:event-property event 'duration))
          (len (ly:duration-length d))
          (f (ly:duration-factor d))
          (p (ly:event-property event 'pitch #f)))
     (set! cant-serial (1+ cant-serial))
     (hashq-set! cant-serials event cant-serial)
     (cant-line kind cant-serial (cant-now context) (cant-voice-id context) (cant-staff-of context)
                (if (ly:pitch? p) (+ 60 (ly:pitch-semitones p)) "")
                (if (ly:pitch? p) (ly:pitch-notename p) "")
                (if (ly:pitch? p) (ly:pitch-alteration p) "")
                (if (ly:pitch? p) (ly:pitch-octave p) "")
                (ly:duration-log d) (ly:duration-dot-count d)
                (ly:moment-main-numerator len) (ly:moment-main-denominator len)
                (car f) (cdr f))
     (for-each (lambda (a) (cant-mark context a)) (ly:event-property event 'articulations '()))))
#(define (cant-mark context event)
   (let ((v (cant-voice-id context)) (now (cant-now context)))
     (cond
      ((memq 'tie-event (ly:event-property event 'class)) (cant-line "tie" now v))
      ((memq 'slur-event (ly:event-property event 'class))
       (cant-line "slur" now v (ly:event-property event 'span-direction)))
      ((memq 'tuplet-span-event (ly:event-property event 'class))
       (cant-line "tuplet" now v (ly:event-property event 'span-direction)))
      ((memq 'articulation-event (ly:event-property event 'class))
       (cant-line "art" now v (ly:event-property event 'articulation-type)))
      ((memq 'absolute-dynamic-event (ly:event-property event 'class))
       (cant-line "dyn" now v (ly:event-property event 'text))))))
#(define (cant-voice-engraver context)
   (make-engraver
    (listeners
     ((note-event engraver event) (cant-rhythmic context event "note"))
     ((rest-event engraver event) (cant-rhythmic context event "rest"))
     ((multi-measure-rest-event engraver event) (cant-rhythmic context event "mmrest"))
     ((tie-event engraver event) (cant-mark context event))
     ((slur-event engraver event) (cant-mark context event))
     ((tuplet-span-event engraver event) (cant-mark context event))
     ((articulation-event engraver event) (cant-mark context event))
     ((absolute-dynamic-event engraver event) (cant-mark context event)))
    (acknowledgers
     ((stem-interface engraver grob source-engraver) (set! cant-stems (cons grob cant-stems))))))
#(define (cant-lyric-mark context kind)
   (cant-line kind (cant-now context) (number->string (object-address context))))
#(define (cant-lyrics-engraver context)
   (make-engraver
    (listeners
     ((lyric-event engraver event)
      (let ((v (ly:context-property context 'associatedVoiceContext #f))
            (t (ly:event-property event 'text)))
        (cant-line "lyric" (cant-now context) (number->string (object-address context))
                   (if (ly:context? v) (cant-voice-id v) "")
                   (if (string? t) t (markup->string t)))
        (for-each (lambda (a)
                    (cond ((memq 'hyphen-event (ly:event-property a 'class)) (cant-lyric-mark context "hyphen"))
                          ((memq 'extender-event (ly:event-property a 'class)) (cant-lyric-mark context "extender"))))
                  (ly:event-property event 'articulations '()))))
     ((hyphen-event engraver event) (cant-lyric-mark context "hyphen"))
     ((extender-event engraver event) (cant-lyric-mark context "extender")))))
#(define (cant-staff-engraver context)
   (let ((last #f))
     (make-engraver
      ;; Staves are numbered as they are made: their order down the page.
      ((initialize engraver) (cant-staff-number context))
      ((stop-translation-timestep engraver)
       (let* ((parent (ly:context-parent context))
              (s (format #f "~a\t~a\t~a\t~a\t~a\t~a\t~a" (ly:context-property context 'clefGlyph)
                         (ly:context-property context 'clefPosition)
                         (ly:context-property context 'clefTransposition)
                         (ly:context-property context 'keyAlterations)
                         (ly:context-property context 'timeSignatureFraction)
                         (ly:context-name parent) (object-address parent))))
         (if (not (equal? s last))
             (begin (set! last s)
                    (cant-line "staff" (cant-now context) (cant-staff-number context) s))))))))
#(define (cant-bar-engraver context)
   (make-engraver
    ((start-translation-timestep engraver)
     (let ((pos (ly:context-property context 'measurePosition))
           (len (ly:context-property context 'measureLength)))
       (if (and (ly:moment? pos) (zero? (ly:moment-main-numerator pos))
                (zero? (ly:moment-grace-numerator (ly:context-current-moment context))))
           (cant-line "bar" (cant-now context) (ly:context-property context 'currentBarNumber)
                      (ly:moment-main-numerator len) (ly:moment-main-denominator len)))))
    ((finalize engraver)
     (for-each
      (lambda (stem)
        (let ((beam (ly:grob-object stem 'beam))
              (heads (ly:grob-object stem 'note-heads)))
          (if (and (ly:grob? beam) (ly:grob-array? heads))
              (for-each (lambda (h)
                          (let* ((ev (event-cause h))
                                 (s (and ev (hashq-ref cant-serials ev #f))))
                            (if s (cant-line "beam" s (object-address beam)))))
                        (ly:grob-array->list heads)))))
      cant-stems)
     (if cant-port (close-port cant-port)))))
\layout {
  \context { \Score \consists #cant-bar-engraver }
  \context { \Staff \consists #cant-staff-engraver }
  \context { \Voice \consists #cant-voice-engraver }
  \context { \Lyrics \consists #cant-lyrics-engraver }
}
"""

STEP_NAMES = "CDEFGAB"
TYPES = {-2: "long", -1: "breve", 0: "whole", 1: "half", 2: "quarter", 3: "eighth", 4: "16th", 5: "32nd",
         6: "64th", 7: "128th"}
ART = {"staccato": "staccato", "accent": "accent", "tenuto": "tenuto", "staccatissimo": "staccatissimo",
       "marcato": "strong-accent", "portato": "detached-legato"}
ORN = {"trill": "trill-mark", "prall": "inverted-mordent", "mordent": "mordent", "turn": "turn"}
DIV = 960


def frac(text):
    n, d = text.split("/")
    return Fraction(int(n), int(d))


def moment(text):
    main, grace = text.split(" ")
    return frac(main), frac(grace)


# ---------------------------------------------------------------- extract

def extract(ly_path, work):
    """Runs LilyPond with the listeners over the source; returns the events as a dict."""
    os.makedirs(work, exist_ok=True)
    base = os.path.join(work, "events")
    src = os.path.join(work, "source.ly")
    shutil.copy(ly_path, src)
    subprocess.run(["convert-ly", "-e", src], capture_output=True, text=True)
    with open(src, encoding="utf-8") as f:
        text = f.read()
    # The source's own \midi blocks and paper settings play no part; the listeners follow the
    # version line (or stand first).
    m = re.search(r'\\version\s+"[^"]*"', text)
    at = m.end() if m else 0
    text = text[:at] + "\n" + LISTENER + "\n" + text[at:]
    with open(base + ".ly", "w", encoding="utf-8") as f:
        f.write(text)
    if os.path.exists(base + ".events"):
        os.remove(base + ".events")
    r = subprocess.run(["lilypond", "-s", "-dno-print-pages", "-dno-point-and-click", "-o", base, base + ".ly"],
                       capture_output=True, text=True, cwd=os.path.dirname(os.path.abspath(ly_path)))
    if r.returncode != 0 or not os.path.exists(base + ".events"):
        raise SystemExit("lilypond failed on %s:\n%s" % (ly_path, r.stderr[-3000:]))
    return parse_events(base + ".events")


def parse_events(path):
    notes, marks, lyrics, staves, bars, beams = [], [], [], [], [], {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            k = c[0]
            if k in ("note", "rest", "mmrest"):
                main, grace = moment(c[2])
                e = {"kind": k, "serial": int(c[1]), "main": main, "grace": grace, "voice": c[3],
                     "staff": int(c[4]), "log": int(c[9]), "dots": int(c[10]),
                     "len": Fraction(int(c[11]), int(c[12])), "factor": Fraction(int(c[13]), int(c[14]))}
                if k == "note":
                    e.update(midi=int(c[5]), step=int(c[6]), alter=Fraction(c[7]), octave=int(c[8]) + 4)
                notes.append(e)
            elif k in ("tie", "slur", "tuplet", "art", "dyn"):
                main, grace = moment(c[1])
                marks.append({"kind": k, "main": main, "grace": grace, "voice": c[2], "value": c[3] if len(c) > 3 else ""})
            elif k in ("lyric", "hyphen", "extender"):
                main, grace = moment(c[1])
                lyrics.append({"kind": k, "main": main, "grace": grace, "lyrics": c[2],
                               "voice": c[3] if len(c) > 3 else "", "text": c[4] if len(c) > 4 else ""})
            elif k == "staff":
                main, grace = moment(c[1])
                staves.append({"main": main, "grace": grace, "staff": int(c[2]), "glyph": c[3], "position": c[4],
                               "transposition": c[5], "key": c[6], "time": c[7], "group": c[8], "group_id": c[9]})
            elif k == "bar":
                main, _ = moment(c[1])
                bars.append({"start": main, "number": c[2], "length": Fraction(int(c[3]), int(c[4]))})
            elif k == "beam":
                beams[int(c[1])] = c[2]
    for e in notes:
        e["beam"] = beams.get(e["serial"])
    return {"notes": notes, "marks": marks, "lyrics": lyrics, "staves": staves, "bars": bars}


# ---------------------------------------------------------------- the music as measures

def time_of(text):
    m = re.match(r"\((\d+) \. (\d+)\)", text)
    return (int(m.group(1)), int(m.group(2))) if m else None


class Music:
    """The events of a source as staves, parts and measures."""

    def __init__(self, ev):
        self.ev = ev
        bars = [(b["start"], b["number"], b["length"]) for b in ev["bars"]]
        dedup = []
        for b in bars:
            if not dedup or dedup[-1][0] != b[0]:
                dedup.append(b)
        bars = dedup
        if not bars or bars[0][0] != 0:
            first = int(bars[0][1]) - 1 if bars and bars[0][1].lstrip("-").isdigit() else 1
            bars.insert(0, (Fraction(0), str(first), bars[0][0] if bars else Fraction(1)))
        # The moment the music ends starts no measure.
        end = max((n["main"] + n["len"] for n in ev["notes"]), default=Fraction(0))
        bars = [b for b in bars if b[0] < end or b[0] == 0]
        # A measure's length is the distance to the next (a pickup is shorter than its time).
        out = []
        for i, (start, number, length) in enumerate(bars):
            if i + 1 < len(bars):
                length = bars[i + 1][0] - start
            out.append((start, number, length))
        if bars:
            out[-1] = (out[-1][0], out[-1][1], max(out[-1][2], end - out[-1][0]))
        self.bars = out
        self.nstaves = 1 + max([s["staff"] for s in ev["staves"]] + [n["staff"] for n in ev["notes"]])
        self.staff_states = {}
        for s in ev["staves"]:
            self.staff_states.setdefault(s["staff"], []).append(s)
        # Staff groups: the staves of one piano (or grand) staff are one part.
        parts, seen = [], {}
        for k in range(self.nstaves):
            st = self.staff_states.get(k, [{}])[0]
            g = st.get("group", "Score")
            gid = st.get("group_id", "")
            if g in ("PianoStaff", "GrandStaff") and gid in seen:
                parts[seen[gid]].append(k)
            else:
                if g in ("PianoStaff", "GrandStaff"):
                    seen[gid] = len(parts)
                parts.append([k])
        self.parts = parts
        self.brackets = []
        groups = {}
        for pi, p in enumerate(parts):
            st = self.staff_states.get(p[0], [{}])[0]
            if st.get("group") in ("ChoirStaff", "StaffGroup"):
                groups.setdefault(st["group_id"], []).append(pi)
        self.brackets = [g for g in groups.values() if len(g) > 1]

    def measure_of(self, when):
        idx = 0
        for i, (start, _, _) in enumerate(self.bars):
            if start <= when:
                idx = i
        return idx

    def state(self, staff, when, grace=Fraction(0)):
        """The staff's clef, key and time in force at a time."""
        cur = None
        for s in self.staff_states.get(staff, []):
            if (s["main"], s["grace"]) <= (when, grace):
                cur = s
        if cur is None:
            states = self.staff_states.get(staff, [])
            cur = states[0] if states else {"glyph": "clefs.G", "position": "-2", "transposition": "0",
                                            "key": "()", "time": "(4 . 4)"}
        return clef_of(cur["glyph"], cur["position"], cur["transposition"]), fifths_of(cur["key"]), time_of(cur["time"])


def spelled(e):
    step = STEP_NAMES[e["step"]]
    alter = e["alter"] * 2
    return step, int(alter), e["octave"]


def type_of(e):
    return TYPES.get(e["log"])


def excerpt(ev, nbars, systems, title, composer, first=0, last=True):
    """MusicXML and truth of nbars measures from measure index first (a later page of the
    piece: the clef, key and time in force are printed at its start); last: the excerpt ends
    with a final barline."""
    mu = Music(ev)
    if first + nbars > len(mu.bars):
        raise SystemExit("the piece has %d measures" % len(mu.bars))
    bars = mu.bars[first:first + nbars]
    begin = bars[0][0]
    end = bars[-1][0] + bars[-1][2]

    def measure_of(when):
        return mu.measure_of(when) - first

    # A grace note before the first barline of the excerpt belongs to its first measure.
    notes = [n for n in ev["notes"] if n["main"] < end and (
        n["main"] >= begin or (n["kind"] == "mmrest" and n["main"] + n["len"] > begin))]
    for n in notes:
        if n["kind"] == "note" and type_of(n) is None:
            raise SystemExit("a value of duration log %d" % n["log"])
        if n["kind"] != "mmrest" and n["grace"] == 0:
            i = measure_of(n["main"])
            if n["main"] + n["len"] > bars[i][0] + bars[i][2] and n["len"] > 0:
                raise SystemExit("a note across the barline of measure %s" % bars[i][1])
    marks = {}
    for m in ev["marks"]:
        marks.setdefault((m["voice"], m["main"], m["grace"]), []).append(m)
    # A tuplet bracket stops at the time after its last note: mark that note.
    tuplet_stops = set()
    by_voice = {}
    for n in notes:
        if n["grace"] == 0 and n["kind"] != "mmrest":
            by_voice.setdefault(n["voice"], []).append(n["main"])
    for m in ev["marks"]:
        if m["kind"] == "tuplet" and m["value"] == "1":
            before = [t for t in by_voice.get(m["voice"], []) if t < m["main"]]
            if before:
                tuplet_stops.add((m["voice"], max(before)))
    # Lyrics per voice, the verses in the order their contexts first sing.
    verse_of, lyr = {}, {}
    lyric_events = sorted(ev["lyrics"], key=lambda l: (l["main"], l["kind"] != "lyric"))
    last_syl = {}
    for l in lyric_events:
        if l["kind"] == "lyric":
            if l["voice"] == "" or l["main"] >= end or l["main"] < begin:
                continue
            vs = verse_of.setdefault(l["voice"], [])
            if l["lyrics"] not in vs:
                vs.append(l["lyrics"])
            syl = {"number": vs.index(l["lyrics"]) + 1, "text": l["text"].strip(), "hyphen": False, "extend": False}
            if not syl["text"] or syl["text"] == "_":
                continue
            lyr.setdefault((l["voice"], l["main"]), []).append(syl)
            last_syl[l["lyrics"]] = (l["main"], syl)
        else:
            prev = last_syl.get(l["lyrics"])
            if prev and prev[0] == l["main"]:
                prev[1]["hyphen" if l["kind"] == "hyphen" else "extend"] = True

    syllabify(lyr)

    # Voices per part in the order they first sound.
    part_of = {}
    for pi, p in enumerate(mu.parts):
        for s in p:
            part_of[s] = pi
    voices = {}
    for n in sorted(notes, key=lambda n: (n["main"], n["grace"], n["serial"])):
        pi = part_of[n["staff"]]
        vs = voices.setdefault(pi, [])
        if n["voice"] not in vs:
            vs.append(n["voice"])

    # Per part, measure and voice: the events (chords joined) in time order.
    cells = {}
    for n in notes:
        pi = part_of[n["staff"]]
        if n["kind"] == "mmrest":
            # One measure rest per measure the event spans.
            t = max(n["main"], begin)
            while t < min(end, n["main"] + n["len"]):
                i = measure_of(t)
                cells.setdefault((pi, i, n["voice"]), []).append(dict(n, kind="mrest", main=t, len=bars[i][2]))
                t = bars[i][0] + bars[i][2]
            continue
        i = measure_of(n["main"])
        cells.setdefault((pi, i, n["voice"]), []).append(n)

    # Tuplet brackets: the notes where each bracket starts and stops.
    open_slur = {}
    xml = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
           '"http://www.musicxml.org/dtds/partwise.dtd">',
           '<score-partwise version="3.1">',
           "<work><work-title>%s</work-title></work>" % escape(title),
           "<identification><creator type=\"composer\">%s</creator></identification>" % escape(composer),
           "<defaults><scaling><millimeters>7</millimeters><tenths>40</tenths></scaling>"
           "<page-layout><page-height>1697.14</page-height><page-width>1200</page-width>"
           '<page-margins type="both"><left-margin>85.7143</left-margin><right-margin>85.7143</right-margin>'
           "<top-margin>85.7143</top-margin><bottom-margin>85.7143</bottom-margin></page-margins></page-layout></defaults>",
           '<credit page="1"><credit-type>title</credit-type><credit-words default-x="600" default-y="1600" '
           'justify="center" valign="top" font-size="20">%s</credit-words></credit>' % escape(title),
           '<credit page="1"><credit-type>composer</credit-type><credit-words default-x="1114" default-y="1530" '
           'justify="right" valign="bottom">%s</credit-words></credit>' % escape(composer),
           "<part-list>"]
    for pi, p in enumerate(mu.parts):
        for g in mu.brackets:
            if g[0] == pi:
                xml.append('<part-group type="start" number="%d"><group-symbol>bracket</group-symbol>'
                           "<group-barline>yes</group-barline></part-group>" % (mu.brackets.index(g) + 1))
        xml.append('<score-part id="P%d"><part-name print-object="no"></part-name></score-part>' % (pi + 1))
        for g in mu.brackets:
            if g[-1] == pi:
                xml.append('<part-group type="stop" number="%d"/>' % (mu.brackets.index(g) + 1))
    xml.append("</part-list>")

    breaks, acc = set(), 0
    for n in systems[:-1]:
        acc += n
        breaks.add(acc)
    if sum(systems) != nbars:
        raise SystemExit("systems %s hold %d measures, not %d" % (systems, sum(systems), nbars))

    truth_cells = {s: [] for s in range(mu.nstaves)}
    voice_numbers = {}
    for pi, p in enumerate(mu.parts):
        xml.append('<part id="P%d">' % (pi + 1))
        prev = {s: (None, None, None) for s in p}
        tied_open = {}
        for i, (start, number, length) in enumerate(bars):
            xml.append('<measure number="%d"%s>' % (first + i + 1, ' implicit="yes"' if i == 0 and length != mu.state(p[0], start)[2][0] / Fraction(mu.state(p[0], start)[2][1]) else ""))
            if i in breaks and pi == 0:
                xml.append('<print new-system="yes"/>')
            attrs = []
            if i == 0:
                attrs.append("<divisions>%d</divisions>" % DIV)
            st0 = {s: mu.state(s, start) for s in p}
            clef0, key0, time0 = st0[p[0]]
            if key0 != prev[p[0]][1]:
                attrs.append("<key><fifths>%d</fifths></key>" % key0)
            if time0 != prev[p[0]][2]:
                sym = ' symbol="common"' if time0 == (4, 4) else (' symbol="cut"' if time0 == (2, 2) else "")
                attrs.append("<time%s><beats>%d</beats><beat-type>%d</beat-type></time>" % ((sym,) + time0))
            if i == 0 and len(p) > 1:
                attrs.append("<staves>%d</staves>" % len(p))
            for k, s in enumerate(p):
                if st0[s][0] != prev[s][0]:
                    attrs.append(kinds.clef_xml(st0[s][0], k + 1 if len(p) > 1 else None))
            if attrs:
                xml.append("<attributes>%s</attributes>" % "".join(attrs))
            for s in p:
                prev[s] = st0[s]
                cell = {"index": i, "number": number, "clef": dict(st0[s][0]), "key": {"fifths": st0[s][1]}, "notes": []}
                if i == 0 or mu.state(s, bars[i - 1][0])[2] != st0[s][2]:
                    cell["time"] = {"beats": str(st0[s][2][0]), "beat_type": str(st0[s][2][1])}
                truth_cells[s].append(cell)
            # Clef changes inside the measure, per staff: (time, clef).
            changes = []
            for s in p:
                for stt in mu.staff_states.get(s, []):
                    if start < stt["main"] < start + length:
                        c = clef_of(stt["glyph"], stt["position"], stt["transposition"])
                        changes.append((stt["main"], stt["grace"], s, c))
            changes.sort(key=lambda c: (c[0], c[1]))
            done_changes = set()
            first_voice = True
            # MusicXML voice numbers: 1-4 for the part's first staff, 5-8 for its second, ...;
            # a voice keeps its number from measure to measure while it is free.
            taken, numbering = set(), []
            for v in voices.get(pi, []):
                evs = cells.get((pi, i, v))
                if not evs:
                    continue
                home = p.index(min(evs, key=lambda e: (e["main"], e["grace"]))["staff"])
                pool = range(4 * home + 1, 4 * home + 5)
                vn = voice_numbers.get((pi, v))
                if vn not in pool or vn in taken:
                    free = [k for k in pool if k not in taken]
                    if not free:
                        raise SystemExit("measure %s: more than four voices on a staff" % number)
                    vn = free[0]
                voice_numbers[(pi, v)] = vn
                taken.add(vn)
                numbering.append((vn, v))
            for vn, v in sorted(numbering):
                evs = cells.get((pi, i, v))
                if not first_voice:
                    xml.append("<backup><duration>%d</duration></backup>" % round(length * 4 * DIV))
                first_voice = False
                # Chords: notes of one voice at one time.
                groups = {}
                for e in evs:
                    groups.setdefault((e["main"], e["grace"], e["kind"] == "note"), []).append(e)
                order = sorted(groups, key=lambda g: (g[0], g[1]))
                cursor = start
                beam_ids = []
                flat = []
                for g in order:
                    flat.append(sorted(groups[g], key=lambda e: -e.get("midi", 0)))
                beams = beam_marks(flat)
                for gi, chord in enumerate(flat):
                    e0 = chord[0]
                    if e0["grace"] == 0 and e0["main"] > cursor:
                        xml.append(hidden_rest(e0["main"] - cursor, vn, e0["staff"], p))
                        cursor = e0["main"]
                    elif e0["grace"] == 0 and e0["main"] < cursor:
                        raise SystemExit("measure %s: voice events overlap" % number)
                    for ct in changes:
                        key = (ct[0], ct[1], ct[2])
                        if key not in done_changes and (ct[0], ct[1]) <= (e0["main"], e0["grace"]):
                            done_changes.add(key)
                            xml.append("<attributes>%s</attributes>" % kinds.clef_xml(ct[3], p.index(ct[2]) + 1 if len(p) > 1 else None))
                    mk = marks.get((v, e0["main"], e0["grace"]), [])
                    for m in mk:
                        if m["kind"] == "dyn" and re.fullmatch(r"[pmfsz]+", m["value"] or ""):
                            xml.append('<direction placement="below"><direction-type><dynamics><%s/></dynamics>'
                                       "</direction-type>%s</direction>" % (
                                           m["value"], "<staff>%d</staff>" % (p.index(e0["staff"]) + 1) if len(p) > 1 else ""))
                    lyr_here = lyr.get((v, e0["main"]), []) if e0["grace"] == 0 else []
                    for h, e in enumerate(chord):
                        xml.append(note_xml(e, h > 0, vn, p, beams[gi] if h == 0 else [], mk, lyr_here if h == 0 else [],
                                            tied_open, open_slur, v, length,
                                            e0["grace"] == 0 and (v, e0["main"]) in tuplet_stops))
                        add_truth(truth_cells, e, start, vn, lyr_here if h == 0 else [], h > 0)
                    if e0["grace"] == 0:
                        cursor += e0["len"]
                if cursor < start + length:
                    xml.append(hidden_rest(start + length - cursor, vn, p[0], p))
            if i == len(bars) - 1 and last:
                xml.append('<barline location="right"><bar-style>light-heavy</bar-style></barline>')
            xml.append("</measure>")
        xml.append("</part>")
    xml.append("</score-partwise>")
    text = "\n".join(xml) + "\n"
    # Slurs that the excerpt cuts open are left out.
    for key, (mark_id, _) in list(open_slur.items()):
        text = text.replace('<slur type="start" number="1" id="%s"/>' % mark_id, "")
    text = re.sub(r' id="s\d+"', "", text)
    truth = {"format": "corpus-truth/1", "source": title, "title": title, "measure_count": len(bars),
             "measures": [{"index": i, "number": b[1], "start": kinds.frac_text(b[0]), "length": kinds.frac_text(b[2])}
                          for i, b in enumerate(bars)],
             "parts": []}
    for s in range(mu.nstaves):
        for c in truth_cells[s]:
            c["notes"].sort(key=lambda n: (Fraction(n["onset"]), n["voice"], n.get("grace", False) is False))
        truth["parts"].append({"id": "P%d" % (s + 1), "name": "", "staff_count": 1,
                               "staves": [{"staff": 1, "measures": truth_cells[s]}]})
    return text, truth


def beam_marks(chords):
    """MusicXML beams per chord from LilyPond's beams (the first note of each chord stands for
    it; grace notes are left out of beams)."""
    return kinds.beam_marks([{"beam": c[0].get("beam") if c[0]["grace"] == 0 else None,
                              "rest": c[0]["kind"] != "note", "type": type_of(c[0])} for c in chords])


def hidden_rest(dur, voice, staff, p):
    return ('<note print-object="no"><rest/><duration>%d</duration><voice>%d</voice>%s</note>' % (
        round(dur * 4 * DIV), voice, "<staff>%d</staff>" % (p.index(staff) + 1) if len(p) > 1 else ""))


_slur_ids = [0]


def note_xml(e, chord, voice, p, beams, marks, lyr, tied_open, open_slur, vkey, length, tuplet_stop):
    x = ["<note>"]
    if e["grace"] != 0:
        x.append('<grace slash="no"/>' if e["log"] >= 3 else "<grace/>")
    if chord:
        x.append("<chord/>")
    if e["kind"] in ("rest", "mrest"):
        x.append('<rest measure="yes"/>' if e["kind"] == "mrest" else "<rest/>")
    else:
        step, alter, octave = spelled(e)
        x.append("<pitch><step>%s</step>%s<octave>%d</octave></pitch>" % (
            step, "<alter>%d</alter>" % alter if alter else "", octave))
    if e["grace"] == 0:
        x.append("<duration>%d</duration>" % round(e["len"] * 4 * DIV))
    tie_start = any(m["kind"] == "tie" for m in marks) and e["kind"] == "note"
    tie_stop = e["kind"] == "note" and tied_open.pop((vkey, e["midi"]), False)
    if tie_stop:
        x.append('<tie type="stop"/>')
    if tie_start:
        x.append('<tie type="start"/>')
    x.append("<voice>%d</voice>" % voice)
    if e["kind"] != "mrest":
        x.append("<type>%s</type>" % type_of(e))
        x.extend(["<dot/>"] * e["dots"])
    if e["factor"] != 1 and e["kind"] != "mrest":
        x.append("<time-modification><actual-notes>%d</actual-notes><normal-notes>%d</normal-notes></time-modification>"
                 % (e["factor"].denominator, e["factor"].numerator))
    if len(p) > 1:
        x.append("<staff>%d</staff>" % (p.index(e["staff"]) + 1))
    for lev, s in beams:
        x.append('<beam number="%d">%s</beam>' % (lev, s))
    nots = []
    if tie_stop:
        nots.append('<tied type="stop"/>')
    if tie_start:
        nots.append('<tied type="start"/>')
        tied_open[(vkey, e["midi"])] = True
    if not chord:
        for m in marks:
            if m["kind"] == "tuplet" and e["factor"] != 1 and e["grace"] == 0:
                if m["value"] == "-1":
                    nots.append('<tuplet type="start" bracket="yes"/>')
            if m["kind"] == "slur" and e["kind"] == "note":
                if m["value"] == "-1" and vkey not in open_slur:
                    _slur_ids[0] += 1
                    open_slur[vkey] = ("s%d" % _slur_ids[0], e)
                    nots.append('<slur type="start" number="1" id="s%d"/>' % _slur_ids[0])
                elif m["value"] == "1" and vkey in open_slur:
                    open_slur.pop(vkey)
                    nots.append('<slur type="stop" number="1"/>')
        arts = [ART[str(m["value"])] for m in marks if m["kind"] == "art" and str(m["value"]) in ART]
        orns = [ORN[str(m["value"])] for m in marks if m["kind"] == "art" and str(m["value"]) in ORN]
        if any(m["kind"] == "art" and str(m["value"]) == "fermata" for m in marks):
            nots.append('<fermata type="upright"/>')
        if arts:
            nots.append("<articulations>%s</articulations>" % "".join("<%s/>" % a for a in dict.fromkeys(arts)))
        if orns:
            nots.append("<ornaments>%s</ornaments>" % "".join("<%s/>" % a for a in dict.fromkeys(orns)))
        if e["factor"] != 1 and tuplet_stop:
            nots.append('<tuplet type="stop"/>')
    if nots:
        x.append("<notations>%s</notations>" % "".join(nots))
    for syl in lyr:
        x.append('<lyric number="%d"><syllabic>%s</syllabic><text>%s</text>%s</lyric>' % (
            syl["number"], syl.get("syllabic", "single"), escape(syl["text"]), "<extend/>" if syl["extend"] else ""))
    x.append("</note>")
    return "".join(x)


def add_truth(cells, e, start, voice, lyr, chord):
    c = cells[e["staff"]][-1]
    onset = e["main"] - start
    if e["kind"] in ("rest", "mrest"):
        n = {"kind": "rest", "onset": kinds.frac_text(onset), "dur": kinds.frac_text(e["len"]), "voice": str(voice)}
        if e["kind"] == "rest":
            n.update(type=type_of(e), dots=e["dots"])
    else:
        n = {"kind": "note", "onset": kinds.frac_text(onset), "dur": kinds.frac_text(e["len"]), "midi": e["midi"],
             "type": type_of(e), "dots": e["dots"], "voice": str(voice)}
        if chord:
            n["chord"] = True
        if e["grace"] != 0:
            n["grace"] = True
        if lyr:
            n["lyrics"] = [{"number": str(s["number"]), "text": s["text"], "syllabic": s.get("syllabic", "single")}
                           for s in lyr]
    if e["factor"] != 1:
        n["tuplet"] = "%d:%d" % (e["factor"].denominator, e["factor"].numerator)
    c["notes"].append(n)


def syllabify(lyr_map):
    """Gives each syllable its MusicXML syllabic from the hyphens before and after it."""
    by_verse = {}
    for key in sorted(lyr_map, key=lambda k: k[1]):
        for s in lyr_map[key]:
            by_verse.setdefault((key[0], s["number"]), []).append(s)
    for sylls in by_verse.values():
        joined = False
        for s in sylls:
            s["syllabic"] = ("middle" if s["hyphen"] else "end") if joined else ("begin" if s["hyphen"] else "single")
            joined = s["hyphen"]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "extract":
        ev = extract(sys.argv[2], "/tmp/cant-real-extract")
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            json.dump(ev, f, default=str)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
