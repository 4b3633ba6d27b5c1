#!/usr/bin/python3
"""The music of the "engraved kinds" test pages, written once and given to two engravers.

    kinds.py write OUTDIR
        Writes OUTDIR/NAME.xml (MusicXML 3.1, for LilyPond through musicxml2ly and for
        MuseScore) and OUTDIR/NAME.truth.json (the notes truth of the whole piece) for every
        piece below.
    kinds.py attach PAGE.json TRUTH.json
        Adds the truth's parts to an engraved page whose systems list as many measures as
        the piece has (measure_map "exact"); refuses otherwise.

Each piece shows one kind of rhythm or notation that plain pages lack: tuplets, cross-staff
notes, two rhythms in one staff, very long and very short values, clef changes inside a
system, octave lines, and a page in 2/4 with two verses. The music is written in a small
notation (below) from which both the MusicXML and the truth are made, so the truth is the
source's own: every note and rest with its onset and duration in whole notes, its MIDI key
(the sounding key under an octave line, the key the clef gives under an octave clef), its
note type, dots and tuplet, and a "tag" naming what it tests (with "tag_group": the notes one
clef change or one octave line governs). Every rest of the truth is printed: a voice is
written out in full wherever it sounds, and no hidden rest fills a voice.

The notation of one voice in one measure, tokens separated by spaces:
    C5/8  F#4/4.  Bb3/2  C4+E4+G4/4 (chord)  r/16 (rest)  C5/b (breve)  r/1 (whole rest)
    s2:G3/8    the note printed on staff 2 (cross-staff; a chord's notes may each say so)
    [ ... ]    one beam over the notes between
    3:2{ ... } tuplet with a bracket; 3:2( ... ) without one
    clef=F4 clef=C3 clef=G2-8 clef=G2+8 clef=F4-8   a clef change before the next note
    8va( ... 8va)   8vb( ... 8vb)   15ma( ... 15ma)   octave lines (MuseScore 3.2 marks a 15ma "8")
    #TAG ... #-     the tag of the notes and rests between
    up / down  stem direction of the following notes (voices of one staff get it anyway)
    C5/4~tr    a trill mark over the note
Lyrics: per voice a list of verses, each a list of syllables ("la", "la-" joined to the next,
"la__" held under the notes after it by an extender line, "_" for a note without one) given to
its notes in order (rests and chord notes skipped).
"""

import json
import os
import sys
from fractions import Fraction
from xml.sax.saxutils import escape

DIV = 960  # divisions of a quarter: 128ths, dots, triplets, quintuplets and sextuplets
TYPES = {"l": ("long", Fraction(4)), "b": ("breve", Fraction(2)), "1": ("whole", Fraction(1)), "2": ("half", Fraction(1, 2)),
         "4": ("quarter", Fraction(1, 4)), "8": ("eighth", Fraction(1, 8)), "16": ("16th", Fraction(1, 16)),
         "32": ("32nd", Fraction(1, 32)), "64": ("64th", Fraction(1, 64)), "128": ("128th", Fraction(1, 128))}
BEAMS = {"eighth": 1, "16th": 2, "32nd": 3, "64th": 4, "128th": 5}
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def midi_of(p):
    step, rest = p[0], p[1:]
    alter = 0
    while rest and rest[0] in "#b":
        alter += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return (int(rest) + 1) * 12 + STEPS[step] + alter, step, alter, int(rest)


def clef_of(text):
    """"F4" -> sign F, line 4; "G2-8" -> treble with octave_change -1."""
    oc = 0
    if text.endswith("-8"):
        oc, text = -1, text[:-2]
    elif text.endswith("+8"):
        oc, text = 1, text[:-2]
    c = {"sign": text[0], "line": int(text[1:])}
    if oc:
        c["octave_change"] = oc
    return c


def frac_text(f):
    return str(f.numerator) if f.denominator == 1 else "%d/%d" % (f.numerator, f.denominator)


# ---------------------------------------------------------------- parsing a voice

def parse_voice(text, staff):
    """Events of one voice: notes, rests and the marks before them."""
    events, pending = [], []
    tup, beam_open, tag, stem = None, None, None, None
    beam_id = [0]
    for tok in text.split():
        if tok == "[":
            beam_id[0] += 1
            beam_open = beam_id[0]
        elif tok == "]":
            beam_open = None
        elif tok[0].isdigit() and tok[-1] in "{(" and ":" in tok:
            a, n = tok[:-1].split(":")
            tup = {"actual": int(a), "normal": int(n), "bracket": tok[-1] == "{", "first": True}
        elif tok in ("}", ")"):
            events[-1]["tuplet_stop"] = True
            tup = None
        elif tok.startswith("clef="):
            pending.append(("clef", clef_of(tok[5:])))
        elif tok in ("8va(", "8vb(", "15ma("):
            pending.append(("ottava", tok[:-1]))
        elif tok in ("8va)", "8vb)", "15ma)"):
            events[-1]["ottava_stop"] = tok[:-1]
        elif tok.startswith("#"):
            tag = None if tok == "#-" else tok[1:]
        elif tok in ("up", "down"):
            stem = tok
        else:
            trill = tok.endswith("~tr")
            pitch, dur = tok.removesuffix("~tr").split("/")
            dots = len(dur) - len(dur.rstrip("."))
            typ, base = TYPES[dur.rstrip(".")]
            value = base * (2 - Fraction(1, 2 ** dots))
            ev = {"type": typ, "dots": dots, "notated": value, "dur": value, "tag": tag, "stem": stem,
                  "staff": staff, "marks": pending, "beam": beam_open, "trill": trill}
            pending = []
            if pitch == "r":
                ev["rest"] = True
            else:
                heads = []
                for p in pitch.split("+"):
                    st = staff
                    if p.startswith("s") and ":" in p:
                        st, p = int(p[1]), p[3:]
                    heads.append((p, st))
                ev["heads"] = heads
            if tup:
                ev["dur"] = value * tup["normal"] / tup["actual"]
                ev["tuplet"] = dict(tup)
                tup["first"] = False
            events.append(ev)
    return events


# ---------------------------------------------------------------- the pieces

def piece(name, title, staves, clefs, time, measures, systems, lyrics=None, key=0):
    """measures: list of {voice_key: text} where voice_key is "STAFF.VOICE" ("1.1", "2.5");
    optional "time" (beats, beat_type) for a change at the measure."""
    return {"name": name, "title": title, "staves": staves, "clefs": clefs, "time": time, "key": key,
            "measures": measures, "systems": systems, "lyrics": lyrics or {}}


def _verses():
    """Two verses of mostly "la" for the 2/4 page's 33 notes."""
    one = ("1.La la la la sing la la la la la la song "
           "la la la la now we go a- gain la la la la la la la la la").split()
    two = ("2.La la la la dance la la la la la la round "
           "la la la la here we come a- gain la la la la la la la la la").split()
    return [one, two]


PIECES = [
    piece("kinds-tuplets", "Tuplets", 1, ["G2"], (4, 4), [
        {"1.1": "#tuplet [ 3:2( C5/8 D5/8 E5/8 ) ] [ 3:2( F5/8 E5/8 D5/8 ) ] #- C5/4 r/4"},
        {"1.1": "#tuplet 3:2{ E4/4 G4/4 C5/4 } [ 3:2{ D5/8 C5/8 B4/8 } ] #- A4/4"},
        {"1.1": "#tuplet [ 5:4{ C5/16 D5/16 E5/16 F5/16 G5/16 } ] [ 5:4( A5/16 G5/16 F5/16 E5/16 D5/16 ) ] #- C5/2"},
        {"1.1": "#tuplet [ 6:4( C5/16 E5/16 G5/16 C6/16 G5/16 E5/16 ) ] [ 6:4{ D5/16 F5/16 A5/16 D6/16 A5/16 F5/16 } ]"
                " 3:2{ r/8 [ E5/8 F5/8 ] } #- G5/4"},
        {"1.1": "#tuplet 3:2{ G4/4 A4/8 } #- C5/4 D5/2"},
        {"1.1": "#tuplet 3:2( F4/4 A4/4 C5/4 ) 3:2{ E5/4 D5/4 C5/4 }"},
        {"1.1": "#tuplet [ 5:4{ C5/8 D5/8 E5/8 F5/8 G5/8 } ] [ 3:2( A5/8 G5/8 F5/8 ) ] #- E5/4"},
        {"1.1": "#tuplet [ 3:2{ B4/16 C5/16 D5/16 } ] [ 3:2{ E5/16 D5/16 C5/16 } ]"
                " [ 6:4( B4/16 A4/16 G4/16 A4/16 B4/16 C5/16 ) ] #- C5/2"},
    ], [4, 4]),
    piece("kinds-cross-staff", "Cross-staff", 2, ["G2", "F4"], (4, 4), [
        {"1.1": "#cross-staff [ E4/8 C4/8 s2:G3/8 s2:C3/8 ] [ s2:G3/8 C4/8 E4/8 G4/8 ]", "2.5": "C2/1"},
        {"1.1": "#cross-staff down E4+G4/2 F4+A4/2", "2.5": "#cross-staff up C3/2 F3/2"},
        {"1.1": "#cross-staff [ s2:G2/16 s2:B2/16 s2:D3/16 s2:G3/16 B3/16 D4/16 G4/16 B4/16 ] #- D5/4 G5/4", "2.5": "r/2 G2/2"},
        {"1.1": "#cross-staff [ C5/8 G4/8 E4/8 s2:C3/8 ] [ s2:E3/8 s2:G3/8 C4/8 E4/8 ]", "2.5": "C2/2 r/2"},
        {"1.1": "#cross-staff [ s2:D3/8 s2:F3/8 A3/8 D4/8 ] [ F4/8 D4/8 A3/8 s2:F3/8 ]", "2.5": "D2/1"},
        {"1.1": "#cross-staff down D4+G4/4 E4+G4/4 F4+A4/4 G4+B4/4", "2.5": "#cross-staff up B2/4 C3/4 D3/4 E3/4"},
        {"1.1": "#cross-staff [ s2:C3/16 s2:E3/16 s2:G3/16 C4/16 ] [ E4/16 G4/16 C5/16 E5/16 ]"
                " [ G5/16 E5/16 C5/16 G4/16 ] [ E4/16 C4/16 s2:G3/16 s2:E3/16 ]", "2.5": "C2/1"},
        {"1.1": "C4+E4+G4/1", "2.5": "C2+C3/1"},
    ], [4, 4]),
    piece("kinds-two-voices", "Two voices", 1, ["G2"], (4, 4), [
        {"1.1": "#two-voice [ E5/8 D5/8 C5/8 D5/8 ] [ E5/8 F5/8 G5/8 E5/8 ]", "1.2": "#two-voice C4/1"},
        {"1.1": "#two-voice [ G5/8 F5/8 E5/8 D5/8 ] C5/4 D5/4", "1.2": "#two-voice E4/2 G4/2"},
        {"1.1": "#two-voice [ C5/8 E5/8 ] [ D5/8 F5/8 ] [ E5/8 G5/8 ] [ F5/8 A5/8 ]", "1.2": "#two-voice A4/2. r/4"},
        {"1.1": "#two-voice G5/2 r/4 [ C5/16 D5/16 E5/16 F5/16 ]", "1.2": "#two-voice [ C4/8 E4/8 G4/8 E4/8 ] C4/2"},
        {"1.1": "#double-stop E4+C5/4 F4+D5/4 G4+E5/4 A4+F5/4"},
        {"1.1": "#double-stop [ G4+E5/8 A4+F5/8 ] [ B4+G5/8 C5+A5/8 ] D5+B5/2"},
        {"1.1": "#two-voice [ E5+G5/8 D5+F5/8 C5+E5/8 D5+F5/8 ] E5+G5/2", "1.2": "#two-voice C4/2 G3/4 r/4"},
        {"1.1": "#two-voice C5+E5/1", "1.2": "#two-voice [ C4/8 D4/8 E4/8 F4/8 ] G4/2"},
    ], [4, 4]),
    piece("kinds-long-short", "Long and short values", 1, ["G2"], (4, 2), [
        {"1.1": "#long-short C5/b"},
        {"1.1": "#long-short r/b"},
        {"1.1": "#long-short A4/1. #- B4/2"},
        {"1.1": "#long-short r/1. #- G4/2"},
        {"time": (4, 4), "1.1": "#long-short [ C5/32 D5/32 E5/32 F5/32 G5/32 F5/32 E5/32 D5/32 ]"
                " [ C5/32. D5/64 E5/32. F5/64 G5/32. A5/64 B5/32. C6/64 ] #- r/4 C5/4"},
        {"1.1": "#long-short [ C5/64 D5/64 E5/64 F5/64 G5/64 A5/64 B5/64 C6/64 ]"
                " [ B5/64 A5/64 G5/64 F5/64 E5/64 D5/64 C5/64 B4/64 ] r/32 [ C5/32 D5/32 E5/32 ]"
                " r/16 r/32 C5/32 #- D5/2"},
        {"1.1": "#long-short [ C5/128 D5/128 E5/128 F5/128 G5/128 A5/128 B5/128 C6/128 ] r/128"
                " [ B5/128 A5/128 G5/128 F5/128 E5/128 D5/128 C5/128 ] r/64 [ C5/64. D5/128 ] r/64. r/128 r/32."
                " #- r/4 C5/2"},
        {"1.1": "#long-short r/8. C5/16 r/16. D5/32 r/8 #- E5/2"},
    ], [4, 1, 1, 2]),
    piece("kinds-clefs", "Clef changes", 1, ["G2"], (4, 4), [
        {"1.1": "C5/4 E5/4 clef=F4 #clef-change C3/4 E3/4"},
        {"1.1": "G2/4 B2/4 D3/4 G3/4"},
        {"1.1": "clef=C3 #clef-change C4/4 D4/4 E4/4 F4/4"},
        {"1.1": "G4/2 clef=G2 #clef-change B4/4 D5/4"},
        {"1.1": "clef=G2-8 #clef-change C3/4 E3/4 G3/4 C4/4"},
        {"1.1": "A3/2 clef=F4-8 #clef-change C2/4 E2/4"},
        {"1.1": "clef=G2+8 #clef-change C6/4 E6/4 G6/4 C7/4"},
        {"1.1": "B5/4 clef=C4 #clef-change C4/4 A3/4 F3/4"},
    ], [4, 4]),
    piece("kinds-octave-lines", "Octave lines", 2, ["G2", "F4"], (4, 4), [
        {"1.1": "C5/4 E5/4 G5/4 C6/4", "2.5": "C3/1"},
        {"1.1": "8va( C6/4 E6/4 G6/4 C7/4 8va)", "2.5": "C3/1"},
        {"1.1": "8va( B6/4 A6/4 G6/4 F6/4 8va)", "2.5": "8vb( C2/4 G1/4 C2/4 E2/4 8vb)"},
        {"1.1": "E5/2 C5/2", "2.5": "C3/1"},
        {"1.1": "8va( D6/4 F6/4 A6/4 D7/4 8va)", "2.5": "C3/1"},
        {"1.1": "G5/2 8va( [ C6/8 D6/8 E6/8 F6/8 ] 8va)", "2.5": "8vb( C1/2 8vb) r/2"},
        {"1.1": "8va( G6/4 F6/4 E6/4 D6/4", "2.5": "8vb( [ G1/8 A1/8 B1/8 C2/8 ] [ D2/8 E2/8 F2/8 G2/8 ] 8vb)"},
        {"1.1": "C6/1 8va)", "2.5": "C3/1"},
    ], [4, 4]),
    piece("kinds-two-four", "Two four", 1, ["G2"], (2, 4), [
        {"1.1": "[ C5/8 D5/8 ] [ E5/8 F5/8 ]"},
        {"1.1": "G5/4 G5/4"},
        {"1.1": "[ A5/8 A5/8 ] [ A5/8 A5/8 ]"},
        {"1.1": "G5/2"},
        {"1.1": "[ F5/8 F5/8 ] [ F5/8 F5/8 ]"},
        {"1.1": "E5/4 E5/4"},
        {"1.1": "[ D5/8 E5/8 ] [ D5/8 C5/8 ]"},
        {"1.1": "D5/4 r/4"},
        {"1.1": "[ C5/8 D5/8 ] [ E5/8 F5/8 ]"},
        {"1.1": "G5/4 G5/4"},
        {"1.1": "[ A5/8 G5/8 ] [ F5/8 D5/8 ]"},
        {"1.1": "C5/2"},
    ], [4, 4, 4], lyrics={"1": _verses()}),
]


def _lied_verses():
    """Two German-like verses: hyphens, extenders and syllables beginning with g."""
    one = ("1.Sü- ßer Ge- sang klingt gol- den im Licht__ ge- gen die Ber- ge ge- hen__ und "
           "Glo- cken und gan- ze Ge- bir- ge gern__ ge- sun- gen gut ge- sehn im Tal ge- tra- gen__ "
           "Sü- ße Ge- sän- ge gol- den ge- hen__").split()
    two = ("2.Lei- se Ge- bet klingt lan- ge im Wind__ gan- ze Ge- bir- ge glü- hen__ im "
           "Gar- ten ge- hen die Geis- ter gleich__ gol- den ge- tra- gen weit ge- gen die Nacht__ "
           "ge- hen die Glo- cken gern__ gan- ze Ta- ge lang__").split()
    return [one, two]


# Pages of music the pieces above lack: a song with German verses (diaereses, hyphens,
# extenders under notes high in the stave), one part on three staves with chords reaching
# towards the neighbouring staves (manuals and pedals: two notes at a time on the lowest), a piano piece in 2/4 over four systems, a violin line with
# trills and natural signs.
PIECES += [
    piece("kinds-song", "Liedtest", 1, ["G2"], (3, 4), [
        {"1.1": "C5/4 C5/4 Bb4/4"}, {"1.1": "Ab4/2 G4/4"}, {"1.1": "F4/4 G4/4 Ab4/4"}, {"1.1": "Bb4/2."},
        {"1.1": "C5/4 Db5/4 C5/4"}, {"1.1": "Bb4/4 Ab4/4 G4/4"}, {"1.1": "Ab4/2."}, {"1.1": "C5/2 r/4"},
        {"1.1": "Eb5/4 Db5/4 C5/4"}, {"1.1": "Bb4/2 Ab4/4"}, {"1.1": "G4/4 Ab4/4 Bb4/4"}, {"1.1": "C5/2."},
        {"1.1": "Db5/4 C5/4 Bb4/4"}, {"1.1": "Ab4/4 G4/4 F4/4"}, {"1.1": "Eb4/4 G4/4 Bb4/4"}, {"1.1": "Ab4/2."},
        {"1.1": "C5/4 C5/4 Db5/4"}, {"1.1": "C5/4 Bb4/4 Ab4/4"}, {"1.1": "G4/4 Ab4/4 Bb4/4"}, {"1.1": "Ab4/2."},
    ], [4, 4, 4, 4, 4], lyrics={"1": _lied_verses()}, key=-4),
    piece("kinds-three-staves", "Three staves", 3, ["G2", "F4", "F4"], (4, 4), [
        {"1.1": "C5+E5+G5/4 B4+D5+G5/4 A3+C4+E4/4 B3+D4+G4/4", "2.5": "E3+G3+C4/2 G3+B3+D4+G4/2",
         "3.9": "C3+G3/2 G2+D3/2"},
        {"1.1": "C4+E4+A4/2 A3+C4+F4/2", "2.5": "A3+C4+E4/4 F3+A3+C4/4 C3+F3+A3/2",
         "3.9": "A2+E3/4 E2+C3/4 F2+C3/2"},
        {"1.1": "[ G4/8 B4/8 D5/8 G5/8 ] B3+D4+G4/2", "2.5": "[ D3/8 G3/8 B3/8 D4/8 ] G3+B3+D4/2",
         "3.9": "G2+D3/2 [ G2/8 B2/8 D3/8 G3/8 ]"},
        {"1.1": "C5+E5+G5/4 E4+G4+C5/4 C4+E4+G4/2", "2.5": "C4+E4+G4/4 G3+C4+E4/4 C3+E3+G3+C4/2",
         "3.9": "C3+C4/2 E2+E3/2"},
        {"1.1": "D5+F5+A5/4 A4+D5+F5/4 D4+F4+A4/2", "2.5": "F3+A3+D4/2 A3+D4+F4/2",
         "3.9": "D3+A3/2 A2+F3/2"},
        {"1.1": "G4+B4+D5/2 B3+D4+G4/2", "2.5": "B3+D4+G4/4 G3+B3+D4/4 D3+G3+B3/2",
         "3.9": "G2+G3/4 B2+G3/4 G2+F3/2"},
        {"1.1": "C4+E4+G4/1", "2.5": "C3+E3+G3+C4/1", "3.9": "C2+C3/1"},
    ], [4, 3]),
    piece("kinds-piano-march", "March", 2, ["G2", "F4"], (2, 4), [
        {"1.1": m1, "2.5": m2} for m1, m2 in [
            ("[ E4/8 G#4/8 ] [ B4/8 G#4/8 ]", "E2+B2/4 G#2+B2/4"), ("A4/4 F#4/4", "F#2+C#3/4 A2+C#3/4"),
            ("[ G#4/8 B4/8 ] [ E5/8 B4/8 ]", "E2+B2/4 G#2+B2/4"), ("A4/2", "F#2+C#3/2"),
            ("[ B4/8 A4/8 ] [ G#4/8 F#4/8 ]", "B2+D#3/4 B2+F#3/4"), ("E4/4 G#4/4", "E2+B2/4 E2+G#2/4"),
            ("[ F#4/8 G#4/8 ] [ A4/8 F#4/8 ]", "B2+D#3/4 B2+A3/4"), ("E4/4 r/4", "E2/4 r/4"),
            ("[ B4/8 C#5/8 ] [ D#5/8 B4/8 ]", "B2+F#3/4 B2+D#3/4"), ("E5/4 B4/4", "E2+G#2/4 G#2+B2/4"),
            ("[ C#5/8 A4/8 ] [ F#4/8 A4/8 ]", "A2+C#3/4 F#2+C#3/4"), ("G#4/2", "E2+B2/2"),
            ("[ A4/8 G#4/8 ] [ F#4/8 E4/8 ]", "F#2+C#3/4 A2+C#3/4"), ("D#4/4 F#4/4", "B2+F#3/4 B2+D#3/4"),
            ("[ E4/8 F#4/8 ] [ G#4/8 A4/8 ]", "E2+B2/4 C#3+E3/4"), ("B4/2", "B2+D#3/2"),
            ("[ E5/8 D#5/8 ] [ C#5/8 B4/8 ]", "C#3+E3/4 G#2+E3/4"), ("A4/4 C#5/4", "F#2+C#3/4 A2+E3/4"),
            ("[ B4/8 G#4/8 ] [ E4/8 G#4/8 ]", "E2+B2/4 G#2+B2/4"), ("F#4/2", "B2+D#3/2"),
            ("[ G#4/8 A4/8 ] [ B4/8 C#5/8 ]", "E2+B2/4 A2+C#3/4"), ("B4/4 A4/4", "G#2+B2/4 F#2+B2/4"),
            ("[ G#4/8 F#4/8 ] [ E4/8 D#4/8 ]", "E2+B2/4 B2+F#3/4"), ("E4/4 r/4", "E2/4 r/4"),
            ("[ G#4/8 B4/8 ] [ E5/8 B4/8 ]", "E2+B2/4 G#2+B2/4"), ("C#5/4 A4/4", "A2+C#3/4 F#2+C#3/4"),
            ("B4/4 D#4/4", "B2+F#3/4 B2+A3/4"), ("E4/2", "E2+G#2+B2/2")]
    ], [8, 7, 6, 7], key=4),
    piece("kinds-violin", "Violin", 1, ["G2"], (4, 4), [
        {"1.1": "Eb5/4~tr D5/4 C5/4 Bb4/4"}, {"1.1": "A4/4 B4/4 C5/2~tr"},
        {"1.1": "[ E4/8 F4/8 ] [ G4/8 Ab4/8 ] Bb4/4 B4/4"}, {"1.1": "C5/2 G4/2"},
        {"1.1": "Ab4/4 A4/4 Bb4/4~tr B4/4"}, {"1.1": "C5/2. r/4"},
        {"1.1": "[ Eb5/8 D5/8 ] [ C5/8 B4/8 ] C5/2"}, {"1.1": "D5/4~tr E5/4 F5/4 F#5/4"},
        {"1.1": "G5/2 Eb5/2"}, {"1.1": "[ D5/8 C5/8 ] [ B4/8 A4/8 ] G4/2"},
        {"1.1": "F4/4 E4/4 Eb4/4 D4/4"}, {"1.1": "Eb4/2. r/4"},
    ], [4, 4, 4], key=-3),
]

# A piano piece in 2/4 in C (five systems, staves of 5.5 mm) whose bass chords stand right
# after barlines with their stems down: B2+F3 after the third barline puts a head on the
# step of a key signature's flat, the stem going on below it.
PIECES += [
    dict(piece("kinds-piano-chords", "Chords", 2, ["G2", "F4"], (2, 4), [
        {"1.1": m1, "2.5": m2} for m1, m2 in [
        ("[ E5/8 F5/8 ] G5/4", "G2+C3/4 F2/4"),
        ("C5/2", "F2+B2/4 G2/4"),
        ("G4/2", "F3+A3+E4/4 E2+A2/4"),
        ("G4/4 [ C5/8 B4/8 ]", "B2+F3/4 D2+F2+C3/4"),
        ("G5/4 Db5/4", "G2+D3/4 B2+F#3/4"),
        ("[ A5/8 B5/8 ] [ E5/16 D5/16 G5/16 C6/16 ]", "D2+F2+B2/4 F2+C3+E3/4"),
        ("E5/4 A4/4", "B2+E3/4 F2/4"),
        ("[ G5/16 D5/16 G4/16 C5/16 ] [ F5/16 E5/16 A5/16 E5/16 ]", "A2+C3/4 D3+G3+C4/4"),
        ("B4/4 E5/4", "F2/2"),
        ("[ C5/8 F4/8 ] [ F4/8 F4/8 ]", "A2+C3+E3/2"),
        ("[ A4/8 C5/8 ] A4/4", "D2+G2/2"),
        ("E5/4 [ F5/8 B4/8 ]", "E3+A3+C4/4 B2+E3+A3/4"),
        ("A5/2", "E2+G2/2"),
        ("[ D5/8 F5/8 ] [ C6/16 C6/16 A5/16 E5/16 ]", "D3+G#3/4 F2+A2/4"),
        ("D4+A4+D5/4 [ C5/8 E5/8 ]", "A2+D3/4 Eb3+B3+D4/4"),
        ("F#5/4 G5/4", "G2/2"),
        ("B5/4 [ C6/8 B5/8 ]", "F3+B3/4 F2+C3/4"),
        ("[ F5/8 C5/8 ] [ D5/8 C5/8 ]", "Eb2+A2/4 E2+G2+C3/4"),
        ("C#6/2", "C3+E3+Ab3/4 F#3/4"),
        ("[ C5/16 G4/16 F4/16 F4/16 ] F4+B4+E5/4", "G2+C3/4 F2+A2+Db3/4"),
        ("D4+F4+C5/4 D4+F4+Ab4/4", "F2+C3+F3/4 A2+E3/4"),
        ("[ F4/8 F4/8 ] F#4+A4+D5/4", "G2/4 B2/4"),
        ("E5/2", "G2/2"),
        ("[ C5/8 A4/8 ] [ D5/8 F5/8 ]", "D2/4 G2+B2+F3/4"),
        ("C6/4 B5/4", "A2/4 C#3/4"),
        ("E5/2", "D2+G2/4 D2/4"),
        ("D4+F4+C#5/4 r/4", "B2+E3/2"),
        ]], [5, 4, 6, 7, 5]), staff_mm="5.5"),
]

# A piano piece in 2/4 in A (five systems) with natural signs, some right after a barline
# (F natural at the start of bar 5, engraved by MuseScore close to the barline).
PIECES += [
    piece("kinds-piano-naturals", "Naturals", 2, ["G2", "F4"], (2, 4), [
        {"1.1": m1, "2.5": m2} for m1, m2 in [
        ("[ C#5/16 A4/16 F#4/16 F#4/16 ] D4+G#4+D5/4", "Db2+F#2+A2/2"),
        ("[ A5/8 C6/8 ] C#6/4", "A2+C#3/4 E2+G2+C#3/4"),
        ("B4/4 [ D5/16 A4/16 F#4/16 F#4/16 ]", "F#2/4 D2+G#2/4"),
        ("E5+G#5+C#6/2", "D2+A2/4 G#2/4"),
        ("[ F4/16 B4/16 B4/16 C#5/16 ] F#5/4", "F#2+B2+F#3/4 F#2+A2+D3/4"),
        ("C#6/2", "Db3+F#3+B3/4 G#2+C#3+F#3/4"),
        ("E5+B5+F#6/4 [ D5/16 F#5/16 G#5/16 C#6/16 ]", "F#2+B2/4 E2+G#2/4"),
        ("A5/2", "Ab2/4 A2+C#3/4"),
        ("A5/2", "B2/4 C#3/4"),
        ("[ F#5/8 G#5/8 ] [ G#5/8 G#5/8 ]", "F#3+B3/2"),
        ("[ E5/8 F#5/8 ] C#5/4", "A2/4 E3/4"),
        ("[ C#5/16 C#5/16 E5/16 E5/16 ] C#5/4", "E2+G2/4 C#3+G#3/4"),
        ("r/2", "D2+G#2+D3/2"),
        ("F#5/2", "D2+F#2+Bb2/4 E2+G#2+B2/4"),
        ("B4/4 G#4/4", "G#2/2"),
        ("D4+A4+E5/4 A4/4", "E2/2"),
        ("B4/4 [ C5/8 F#5/8 ]", "D3/4 C#3/4"),
        ("C#6/2", "F#3+A3+C#4/4 A2+E3+G#3/4"),
        ("[ E5/8 C#5/8 ] [ F#4/16 C#5/16 F#4/16 F#4/16 ]", "E3/4 Eb3+G#3+C#4/4"),
        ("B5/4 A5/4", "D2/4 D2+G#2+C#3/4"),
        ("B4/4 [ Bb4/8 B4/8 ]", "F#2+A2+E3/2"),
        ("[ E5/16 A5/16 C#6/16 C#6/16 ] [ A5/8 F#5/8 ]", "C#3/4 E3+G#3+B3/4"),
        ("A4/4 [ D5/8 F#5/8 ]", "Eb2/4 E2/4"),
        ("G#4/2", "B2+E3/4 C#3/4"),
        ("F#4/4 G#4/4", "C#3+G#3+B3/2"),
        ("[ A4/16 A4/16 D5/16 G#5/16 ] [ E5/8 C#5/8 ]", "A2+C3/4 D2/4"),
        ("E4+A4+C#5/4 F#4/4", "G#2+C#3/4 G#2+C3+E3/4"),
        ("[ C#6/8 C#6/8 ] [ B5/16 G#5/16 E5/16 A4/16 ]", "C#3+F#3/4 F#3+B3/4"),
        ("[ Db5/16 F#5/16 D5/16 D5/16 ] [ G#5/8 F#5/8 ]", "B2/2"),
        ("[ F#4/16 C#5/16 E5/16 F#5/16 ] C#5+F#5+C#6/4", "D3/4 F#3+C#4/4"),
        ]], [8, 5, 6, 5, 6], key=3),
]


# A tenor-clef piece in 2/2 (made by the seeded music generator, seed 2040, its verse left out): a bar
# of 4/2 on the third system, then back to 2/2 in the bar after it, whose treble clef and 8va
# line follow the barline; the generator's other sorts of bar around them (their tags left out).
PIECES += [
    dict(piece("kinds-time-back", "Times", 1, ["C4"], (2, 2), [
        {'1.1': 'B3/1'},
        {'1.1': '[ A#3/64. A3/128 F#3/64. B2/128 F#3/16 E4/8 ] [ D4/32 E4/32 G4/32 G#4/32 G#4/32 G#4/32 C#4/32 ] r/32 [ B3/64 C4/64 G#4/64 G#4/64 G#4/64 F#4/64 F#4/64 D4/64 D4/8 ] [ A3/64 B3/64 F#4/64 G#4/64 D4/64 D4/64 G#4/64 Eb4/64 ] r/8'},
        {'1.1': 'r/1'},
        {'1.2': 'C#3/4. G#3/8 A3/4. G#3/8', '1.1': 'B3/4 [ A3/8 A#3/8 ] A3/4 [ A3/8 A3/8 ]'},
        {'1.1': '[ 5:4( F#3/16 C#4/16 F#3/16 B3/16 C#4/16 ) ] G#3/8 r/16 r/16 E4/4 r/8 [ B3/16 F#4/16 ]'},
        {'1.1': 'G#4/4. C#4/8 B3/4 [ F#4/8 G#4/8 ]'},
        {'time': (4, 2), '1.1': 'F#3/2 C#3/1.'},
        {'time': (2, 2), '1.1': 'clef=G2 8va( F#6/1 8va)'},
        {'1.1': 'E5/4. r/8 clef=C4 E4/4. r/8'},
        {'1.1': 'clef=F4 G#3/4. D3/8 E3/4 [ D3/8 G#2/8 ]'},
        {'1.1': '[ 3:2{ A2/16 G#2/16 F#2/16 } ] G#2/8 r/4 [ 7:8( B2/16 F#3/16 C#3/16 A3/16 C#4/16 C#4/16 A3/16 ) ]'},
    ], [1, 1, 2, 2, 3, 2], key=3), staff_mm="7"),
]

# One part on three staves (treble, alto, bass) in A, 4/4, chords on every staff; the last
# system's first chord of the alto staff has a natural, right after the key signature.
PIECES += [
    dict(piece("kinds-three-staves-alto", "Three staves", 3, ['G2', 'C3', 'F4'], (4, 4), [
        {'1.1': 'r/4 [ E4/8 E4/8 ] Eb4+B4+E5/4 [ F#4/8 E4/8 ]', '2.5': 'B3+E4+G#4/2 E4+G#4+D5+G#5/2', '3.9': '[ D3/16 A2/16 E3/16 C#3/16 ] [ B2/8 F3/8 ] [ G#3/8 G#3/8 ] F#3/4'},
        {'1.1': '[ D5/16 A5/16 B5/16 C#6/16 ] A5+C#6/2 C#6/4', '2.5': 'G3+D4/2 G#4+C#5/4 C#4+F#4+B4/4', '3.9': 'E2/2 F#2/2'},
        {'1.1': 'E4+G#4+C#5/2 G#4/4 C#4+G#4+C#5/4', '2.5': 'A3+D4+F#4+C#5/4 F#4+C#5+E5/4 G#4+B4+E5+G#5/4 A4+E5/4', '3.9': 'B2/2 B2/4 A2/4'},
        {'1.1': '[ E4/8 E4/8 ] E4/4 [ B4/16 E5/16 B5/16 G#5/16 ] r/4', '2.5': 'A4+C#5+Eb5/2 A4+D5/4 E3+G#3/4', '3.9': '[ E2/8 Eb2/8 ] E2/2 [ F#2/8 A2/8 ]'},
        {'1.1': 'B4/4 E4/4 [ E4/8 Ab4/8 ] Bb4+D5+G#5/4', '2.5': 'G#4+B4/2 F#3+A3+E4+A4/4 D3+F#3/4', '3.9': '[ G#3/8 D3/8 ] D3/2 B2/4'},
        {'1.1': 'F#4/4 [ C5/16 D5/16 D5/16 A5/16 ] E5+A5+C#6/4 [ A5/8 F#5/8 ]', '2.5': 'B3+F#4+A4/4 D3+F#3+B3/2 B3+D4/4', '3.9': 'r/2 r/2'},
        {'1.1': '[ C#6/8 B5/8 ] C#6/2 A5+E6/4', '2.5': 'G#3+B3+D4+G#4/4 E3+G#3/2 G#4+B4+E5/4', '3.9': '[ B2/16 D3/16 G#2/16 C3/16 ] C#3/4 [ D3/8 F#3/8 ] [ E3/8 C#3/8 ]'},
        {'1.1': '[ G#5/16 G#5/16 C#6/16 C#6/16 ] C#6/4 A5+C#6+E6/2', '2.5': 'D3+F#3+C#4+E4/4 A3+Db4/2 A4+C#5+Eb5/4', '3.9': 'F#2/4 E2/4 A2/4 E2/4'},
        {'1.1': '[ F#4/8 F#4/8 ] [ E4/16 E4/16 E4/16 B4/16 ] [ D5/8 Ab4/8 ] D5/4', '2.5': 'G3+B3+F#4+A4/2 D3+G#3+C#4/4 F#3+B3+F#4/4', '3.9': 'G#3/4 [ G#3/16 G#3/16 G#3/16 E3/16 ] E3/4 G#3/4'},
        {'1.1': '[ F#4/8 E4/8 ] F#4+C#5+G#5/2 [ G#4/8 G#4/8 ]', '2.5': 'G#3+D4+G#4+B4/2 G#3+C#4+F#4+B4/2', '3.9': 'G#3/4 [ C#3/16 F#3/16 G#3/16 G#3/16 ] [ G#3/8 G#3/8 ] [ C#3/8 G#2/8 ]'},
    ], [2, 3, 3, 2], key=3), staff_mm='6.5'),
]

# Pages of music that pages of other sources showed the reader getting wrong: a 2/4
# page whose ninth bar changes the key to seven flats and opens with a natural (and, there and
# before, bars of a dotted eighth and a 32nd, the 32nd with a natural after the change); a page
# that prints no time signature, its key changing to C in bar 23; a horn part with multi-bar
# rests (LilyPond draws fewer than ten bars as breve, longa and whole rests under the number,
# more as a bar with the number, MuseScore always as a bar); tuplets of quarter notes under a
# bracket that are not triplets (four in the time of two LilyPond alone); longas (neither engraver draws a maxima from MusicXML:
# LilyPond through musicxml2ly prints a whole note, MuseScore 3.2 a quarter).
PIECES += [
    piece("kinds-key-naturals", "Key change", 1, ["G2"], (2, 4), [
        {"1.1": "[ D5/8 E5/8 ] [ F#5/8 G5/8 ]"}, {"1.1": "A5/4 F#5/4"}, {"1.1": "[ G5/8 E5/8 ] C#5/4"},
        {"1.1": "D5/2"}, {"1.1": "[ B4/8 C#5/8 ] [ D5/8 E5/8 ]"}, {"1.1": "[ F#5/8. E5/32 D5/32 ] C#5/4"},
        {"1.1": "[ E5/8 F#5/8 ] [ G5/8 E5/8 ]"}, {"1.1": "D5/4 r/4"},
        {"key": -7, "1.1": "C5/4 Bb4/4"}, {"1.1": "[ Ab4/8 Gb4/8 ] [ Fb4/8 Gb4/8 ]"},
        {"1.1": "[ Db5/8. C5/32 Db5/32 ] Eb5/4"}, {"1.1": "Cb5/2"}, {"1.1": "[ Eb5/8 Db5/8 ] [ Cb5/8 Bb4/8 ]"},
        {"1.1": "[ Ab4/8. G4/32 Ab4/32 ] Bb4/4"}, {"1.1": "[ Cb5/8 Db5/8 ] [ Eb5/8 F5/8 ]"}, {"1.1": "Cb5/4 r/4"},
    ], [4, 4, 4, 4], key=2),
    dict(piece("kinds-no-time", "Without time", 1, ["G2"], (4, 4), [
        {"1.1": t} for t in [
            "Eb5/4 G5/4 Bb5/4 G5/4", "Ab5/2 F5/2", "[ Eb5/8 F5/8 ] [ G5/8 Ab5/8 ] Bb5/2", "G5/4 Eb5/4 F5/2",
            "Bb4/4 Eb5/4 D5/4 C5/4", "Bb4/2. r/4", "[ C5/8 D5/8 ] [ Eb5/8 F5/8 ] G5/4 Ab5/4", "Bb5/1",
            "Ab5/4 G5/4 F5/4 Eb5/4", "D5/2 Bb4/2", "C5/4 Eb5/4 Ab5/4 C6/4", "Bb5/2 G5/2",
            "[ F5/8 G5/8 ] Ab5/4 [ G5/8 F5/8 ] Eb5/4", "D5/4 F5/4 Bb4/2", "Eb5/2 G5/4 Bb5/4", "Eb6/1",
            "D6/4 C6/4 Bb5/4 Ab5/4", "G5/2 Eb5/2", "F5/4 Ab5/4 G5/4 F5/4", "Eb5/2 r/2",
            "Bb4/4 C5/4 D5/4 Eb5/4", "F5/2 G5/2"]] + [
        {"key": 0, "1.1": "C5/4 E5/4 G5/4 E5/4"}] + [{"1.1": t} for t in [
            "F5/2 D5/2", "[ E5/8 F5/8 ] [ G5/8 A5/8 ] B5/2", "C6/4 G5/4 E5/4 G5/4", "D5/2 B4/2", "C5/1"]],
        [4, 4, 4, 4, 5, 7], key=-3), time_shown=False),
    piece("kinds-multi-rests", "Horn", 1, ["G2"], (4, 4), [
        {"1.1": "C5/4 E5/4 G5/2"}, {"1.1": "F5/2 E5/2"}] + [
        {"multi": 3, "1.1": "r/1"}, {"1.1": "r/1"}, {"1.1": "r/1"},
        {"1.1": "D5/4 E5/4 F5/4 D5/4"}, {"1.1": "C5/1"},
        {"multi": 2, "1.1": "r/1"}, {"1.1": "r/1"},
        {"1.1": "G4/2 C5/2"},
        {"multi": 4, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 3 + [
        {"1.1": "E5/4 D5/4 C5/2"},
        {"multi": 12, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 11 + [
        {"1.1": "G4/4 A4/4 B4/4 C5/4"},
        {"multi": 5, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 4 + [
        {"1.1": "C5/2 r/2"},
        {"multi": 3, "1.1": "r/1"}, {"1.1": "r/1"}, {"1.1": "r/1"},
        {"1.1": "E5/2 G5/2"},
        {"multi": 6, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 5 + [
        {"1.1": "C5/1"},
    ], [7, 8, 18, 12]),
    piece("kinds-tuplets-quarters", "Tuplets of quarters", 1, ["G2"], (4, 4), [
        {"1.1": "#tuplet 4:1{ C5/4 E5/4 G5/4 E5/4 } #- D5/4 F5/4 A5/4"},
        {"1.1": "#tuplet 5:3{ G4/4 A4/4 B4/4 C5/4 D5/4 } #- E5/4"},
        {"1.1": "#tuplet 6:2{ G4/4 A4/4 B4/4 C5/4 D5/4 E5/4 } #- F5/2"},
        {"1.1": "#tuplet 7:3{ C5/4 D5/4 E5/4 F5/4 G5/4 A5/4 B5/4 } #- C6/4"},
        {"1.1": "#tuplet 9:4{ C5/4 D5/4 E5/4 F5/4 G5/4 F5/4 E5/4 D5/4 C5/4 }"},
        {"1.1": "#tuplet 15:4{ C5/4 D5/4 E5/4 F5/4 G5/4 A5/4 B5/4 C6/4 B5/4 A5/4 G5/4 F5/4 E5/4 D5/4 C5/4 }"},
        {"time": (3, 4), "1.1": "#tuplet 6:2{ E5/4 D5/4 C5/4 D5/4 E5/4 F5/4 } #- G5/4"},
        {"1.1": "#tuplet 7:3{ G4/4 A4/4 B4/4 C5/4 D5/4 E5/4 F5/4 }"},
    ], [2, 2, 1, 1, 2]),
    # MuseScore 3.2 prints four quarters in the time of two as plain quarters, without its
    # bracket and number: LilyPond alone engraves these.
    dict(piece("kinds-tuplets-four", "Four in the time of two", 1, ["G2"], (4, 4), [
        {"1.1": "#tuplet 4:2{ C5/4 D5/4 E5/4 F5/4 } #- G5/4 E5/4"},
        {"1.1": "C5/4 #tuplet 4:2{ E5/4 D5/4 C5/4 B4/4 } #- A4/4"},
        {"time": (3, 4), "1.1": "#tuplet 4:2{ E5/4 D5/4 C5/4 D5/4 } #- E5/4"},
        {"1.1": "G4/4 #tuplet 4:2{ A4/4 B4/4 C5/4 D5/4 }"},
    ], [2, 2]), engravers=("lilypond",)),
    piece("kinds-longa", "Longas", 1, ["G2"], (4, 1), [
        {"1.1": "#long-short C5/l"}, {"1.1": "#long-short G4/b A4/1 B4/1"}, {"1.1": "#long-short r/l"},
        {"1.1": "#long-short D5/1 E5/1 F5/b"}, {"1.1": "#long-short E5/l"}, {"1.1": "#long-short r/b D5/b"},
        {"1.1": "#long-short C5/b E5/b"}, {"1.1": "#long-short C5/l"},
    ], [2, 2, 2, 2]),
]

# Pages of faults seen on pages of other sources: key changes whose first sign is a natural
# on the middle line of a treble staff that a reader believing another key in force would not
# need (seven flats to eight, the B a double flat, and back to seven: LilyPond prints a natural
# and a flat on B; B flat major to a key of E flat alone: a natural on B), then ordinary
# changes (F to C, B flat to F, G to C); one part on three staves (treble, treble, bass) whose
# beams run from chords of the bass staff (stems up) to chords hanging from the top staff
# (stems down) across the middle staff, and from the bass staff to the middle staff alone.
# MuseScore 3.2 prints no key of more than seven flats (it keeps seven, the double flat an
# accidental of the note) and no natural before a key of its own signs: its pages show the
# ordinary changes alone.
EIGHT_FLATS = -8
E_FLAT_ALONE = [("E", -1)]
PIECES += [
    piece("kinds-key-eight-flats", "Eight flats", 1, ["G2"], (2, 4), [
        {"1.1": t} for t in ["Cb5/2", "Ab4/2", "Gb4/2", "Eb5/2"]] + [
        {"key": EIGHT_FLATS, "1.1": "Bbb4/2"}] + [{"1.1": t} for t in ["Fb4/2", "Db5/2", "Cb5/2"]] + [
        {"key": -7, "1.1": "Bb4/2"}] + [{"1.1": t} for t in ["Ab4/2", "Gb4/2", "Fb4/2", "Eb5/2", "Db5/2", "Gb4/2"]] + [
        {"1.1": "Cb5/2"}], [6, 6, 4], key=-7),
    piece("kinds-key-lone-natural", "Lone natural", 1, ["G2"], (2, 4), [
        {"1.1": t} for t in ["Bb4/2", "D5/2", "F5/2"]] + [
        {"key": E_FLAT_ALONE, "1.1": "Eb5/2"}] + [{"1.1": t} for t in ["B4/2", "G4/2"]] + [
        {"key": -1, "1.1": "F4/2"}] + [{"1.1": t} for t in ["Bb4/2", "A4/2"]] + [
        {"key": 0, "1.1": "C5/2"}] + [{"1.1": t} for t in ["E5/2", "B4/2"]] + [
        {"key": -2, "1.1": "Bb4/2"}] + [{"1.1": t} for t in ["Eb5/2", "D5/2"]] + [
        {"key": -1, "1.1": "A4/2"}] + [{"1.1": t} for t in ["E5/2", "Bb4/2"]] + [
        {"key": 1, "1.1": "G4/2"}] + [{"1.1": t} for t in ["F#5/2", "B4/2"]] + [
        {"key": 0, "1.1": "F5/2"}] + [{"1.1": t} for t in ["E5/2", "C5/2"]], [5, 6, 7, 6], key=-2),
    # Longas on a bass stave, on lines and spaces and on a ledger line over it, beside breves
    # and longa rests: each longa is one head of the page.
    piece("kinds-longa-bass", "Longas in the bass", 1, ["F4"], (4, 1), [
        {"1.1": "#long-short C3/l"}, {"1.1": "#long-short G3/l"}, {"1.1": "#long-short r/l"},
        {"1.1": "#long-short G2/b B2/b"}, {"1.1": "#long-short A3/l"}, {"1.1": "#long-short C4/l"},
        {"1.1": "#long-short E3/l"}, {"1.1": "#long-short D3/b r/b"}, {"1.1": "#long-short F2/l"},
        {"1.1": "#long-short B2/l"},
    ], [3, 3, 4]),
    dict(piece("kinds-three-staves-beams", "Beams across staves", 3, ["G2", "G2", "F4"], (4, 4), [
        {"1.1": "E5+G5+C6/2 D5+F5+B5/2", "2.5": "C4+E4+G4/2 B3+D4+G4/2", "3.9": "C3+G3/2 G2+D3/2"},
        {"1.1": "up G5/2 A5/2", "3.9": "C2/1",
         "2.5": "up [ s3:C3+s3:E3+s3:G3/8 s3:E3+s3:G3+s3:C4/8 down s1:C5+s1:E5+s1:G5/8 s1:E5+s1:G5+s1:C6/8 ]"
                " up [ s3:D3+s3:F3+s3:A3/8 s3:F3+s3:A3+s3:D4/8 down s1:D5+s1:F5+s1:A5/8 s1:F5+s1:A5+s1:D6/8 ]"},
        {"1.1": "C5+E5+A5/2 B4+D5+G5/2", "2.5": "A3+C4+E4/2 G3+B3+D4/2", "3.9": "A2+E3/2 G2+D3/2"},
        {"1.1": "up C6/2 B5/2", "3.9": "C2/1",
         "2.5": "up [ s3:C3+s3:E3+s3:G3/8 s3:G3+s3:C4/8 down E4+G4+C5/8 G4+C5+E5/8 ]"
                " up [ s3:B2+s3:D3+s3:G3/8 s3:G3+s3:B3/8 down D4+G4+B4/8 G4+B4+D5/8 ]"},
        {"1.1": "up A5/2 G5/2", "3.9": "C2/1",
         "2.5": "up [ s3:F2+s3:A2+s3:C3/8 s3:A2+s3:C3+s3:F3/8 s3:C3+s3:F3+s3:A3/8 down s1:C5+s1:F5+s1:A5/8 ]"
                " up [ s3:G2+s3:B2+s3:D3/8 s3:B2+s3:D3+s3:G3/8 s3:D3+s3:G3+s3:B3/8 down s1:D5+s1:G5+s1:B5/8 ]"},
        {"1.1": "C5+E5+G5/1", "2.5": "C4+E4+G4/1", "3.9": "C2+C3/1"},
        {"1.1": "up C6/1", "3.9": "C2/1",
         "2.5": "down [ s1:C5+s1:E5+s1:G5/8 s1:A4+s1:C5+s1:E5/8 up s3:E3+s3:G3+s3:C4/8 s3:C3+s3:E3+s3:G3/8 ] r/2"},
        {"1.1": "up A5/1", "3.9": "C2/1",
         "2.5": "r/2 down [ s1:D5+s1:F5+s1:A5/8 up s3:D3+s3:F3+s3:A3/8 s3:F3+s3:A3+s3:D4/8 down s1:F5+s1:A5+s1:D6/8 ]"},
        {"1.1": "E5+G5+C6/1", "2.5": "G3+C4+E4/1", "3.9": "C2+G2/1"},
    ], [3, 3, 3]), staff_mm="6.5"),
]


def _three_verses():
    """Three verses for the song of three verses: a syllable held by an extender line over the
    next note ("ja!" over two half notes, then "Tra-"), in every verse at the same places."""
    one = ("1.Hei- sa hop- sa ja!__ _ Tra- la- la die Nacht, Stern- lein am Him- mel__ _ so "
           "klar und so hell ja! Sin- gen wir fro- lich__ _ Tra- la- la la heut, "
           "Kin- der und al- le__ _ die Leu- te so gern ja!").split()
    two = ("2.Lus- tig ist es ja!__ _ Tra- la- la im Wald, Vo- gel im Bau- me__ _ singt "
           "laut und so schoen ja! Tan- zen wir al- le__ _ Tra- la- la la bald, "
           "Mut- ter und Va- ter__ _ und Kin- der im Tal ja!").split()
    three = ("3.Mun- ter und hei- ter__ _ Tra- la- la zum Fest, Blu- men im Gar- ten__ _ so "
             "bunt und so schoen ja! Sin- gen wir fro- he__ _ Tra- la- la la Nest, "
             "Hei- sa hop- sa__ _ und Tra- la- la la ja!").split()
    return [one, two, three]


# Pages of what pages never seen showed misread: rests of several bars standing last in their
# systems (3 bars: LilyPond's breve and whole rest under the count; 18 bars: a bar with its
# strokes), a rest of four bars as one block (LilyPond's longa rest) in 4/4, 3/4 and 2/2;
# bars holding several tuplets of four and more (4:1, 7:3 and 6:2 in one bar of 14/4), read
# with setting 533 off; a song of three verses whose syllables are held by extender lines.
PIECES += [
    piece("kinds-multi-rests-ends", "Horn II", 1, ["G2"], (4, 4), [
        {"1.1": "C5/4 E5/4 G5/2"}, {"1.1": "F5/2 E5/2"},
        {"multi": 3, "1.1": "r/1"}, {"1.1": "r/1"}, {"1.1": "r/1"},
        {"1.1": "D5/1"},
        {"multi": 4, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 3 + [
        {"1.1": "E5/2 C5/2"},
        {"multi": 4, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 3 + [
        {"1.1": "G4/1"},
        {"multi": 18, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 17 + [
        {"time": (3, 4), "1.1": "C5/2."},
        {"multi": 4, "1.1": "r/2."}] + [{"1.1": "r/2."}] * 3 + [
        {"1.1": "E5/4 D5/4 C5/4"},
        {"multi": 3, "1.1": "r/2."}, {"1.1": "r/2."}, {"1.1": "r/2."},
        {"time": (2, 2), "1.1": "G4/1"},
        {"multi": 4, "1.1": "r/1"}] + [{"1.1": "r/1"}] * 3 + [
        {"1.1": "C5/1"},
    ], [5, 10, 19, 9, 6]),
    piece("kinds-tuplets-wide", "Tuplets in wide bars", 1, ["G2"], (14, 4), [
        {"1.1": "C5/4 D5/4 #tuplet 4:1{ E5/4 F5/4 G5/4 A5/4 } #- B4/4 C5/4"
                " #tuplet 7:3{ C5/4 D5/4 E5/4 F5/4 G5/4 A5/4 B5/4 } #- D5/4 E5/4"
                " #tuplet 6:2{ F5/4 E5/4 D5/4 C5/4 B4/4 A4/4 } #- G4/4 A4/4"},
        {"time": (6, 4), "1.1": "#tuplet 4:1{ G4/4 A4/4 B4/4 C5/4 } 5:3{ D5/4 E5/4 F5/4 E5/4 D5/4 } #- C5/4 B4/4"},
        {"time": (5, 4), "1.1": "#tuplet 6:2{ C5/4 D5/4 E5/4 F5/4 G5/4 A5/4 } 7:3{ G5/4 F5/4 E5/4 D5/4 C5/4 B4/4 A4/4 }"},
        {"time": (14, 4), "1.1": "#tuplet 6:2{ E5/4 D5/4 C5/4 D5/4 E5/4 F5/4 } #- G5/4 F5/4"
                " #tuplet 7:3{ E5/4 D5/4 C5/4 B4/4 A4/4 B4/4 C5/4 } #- D5/4 E5/4 F5/4"
                " #tuplet 4:1{ G5/4 F5/4 E5/4 D5/4 } #- C5/4 B4/4 C5/4"},
    ], [1, 2, 1]),
    piece("kinds-song-verses", "Heisa", 1, ["G2"], (4, 4), [
        {"1.1": "G4/4 A4/4 B4/4 G4/4"}, {"1.1": "D5/2 B4/2"}, {"1.1": "C5/4 B4/4 A4/4 G4/4"}, {"1.1": "A4/2. r/4"},
        {"1.1": "B4/4 C5/4 D5/4 B4/4"}, {"1.1": "E5/2 D5/4 C5/4"}, {"1.1": "B4/4 A4/4 G4/4 A4/4"}, {"1.1": "B4/2. r/4"},
        {"1.1": "D5/4 D5/4 E5/4 C5/4"}, {"1.1": "B4/2 A4/2"}, {"1.1": "G4/4 A4/4 B4/4 C5/4"}, {"1.1": "D5/1"},
        {"1.1": "E5/4 D5/4 C5/4 B4/4"}, {"1.1": "A4/2 B4/4 C5/4"}, {"1.1": "B4/4 A4/4 G4/4 F#4/4"}, {"1.1": "G4/2. r/4"},
    ], [4, 4, 4, 4], lyrics={"1": _three_verses()}, key=1),
]

# ---------------------------------------------------------------- MusicXML

def beam_marks(events):
    """MusicXML <beam> elements per event: begin/continue/end and hooks for each level."""
    out = [[] for _ in events]
    groups = {}
    for i, e in enumerate(events):
        if e.get("beam") and not e.get("rest") and e["type"] in BEAMS:
            groups.setdefault(e["beam"], []).append(i)
        elif e.get("beam") and e.get("rest"):
            pass
    for g in groups.values():
        if len(g) < 2:
            continue
        levels = [BEAMS[events[i]["type"]] for i in g]
        for k, i in enumerate(g):
            for lev in range(1, levels[k] + 1):
                prev = k > 0 and levels[k - 1] >= lev
                nxt = k + 1 < len(g) and levels[k + 1] >= lev
                if prev and nxt:
                    s = "continue"
                elif nxt:
                    s = "begin"
                elif prev:
                    s = "end"
                else:
                    s = "forward hook" if k == 0 else "backward hook"
                out[i].append((lev, s))
    return out


# Keys of a measure that are no voice: a time change, a key change (fifths, or a key of its
# own as a list of (step, alter)), the first bar of a multi-bar rest (the count of its bars,
# each written "r/1" in the piece).
MEASURE_KEYS = ("time", "key", "multi")


def voice_events(p):
    """Per measure: list of (staff, voice, events). The rest of a bar of a multi-bar rest is a
    whole rest whatever the bar's time (a measure rest, as MusicXML and the corpus truth write
    it): written "r/2." in a bar of 3/4, it lasts the bar."""
    out = []
    in_multi = multi_rest_bars(p)
    for mi, m in enumerate(p["measures"]):
        vs = []
        for key, text in m.items():
            if key in MEASURE_KEYS:
                continue
            staff, voice = key.split(".")
            evs = parse_voice(text, int(staff))
            if mi in in_multi:
                for e in evs:
                    if e.get("rest"):
                        e["type"], e["dots"] = "whole", 0
            vs.append((int(staff), voice, evs))
        vs.sort(key=lambda v: (v[0], int(v[1])))
        out.append(vs)
    return out


def lyric_plan(p, parsed):
    """(measure, voice) -> list of per-note lists of (verse, text, syllabic)."""
    plan = {}
    for voice, verses in p["lyrics"].items():
        notes = []
        for mi, vs in enumerate(parsed):
            for staff, v, evs in vs:
                if v != voice:
                    continue
                for k, e in enumerate(evs):
                    if not e.get("rest"):
                        notes.append((mi, k))
        for vn, syl in enumerate(verses, start=1):
            joined_before = False
            for (mi, k), s in zip(notes, syl):
                if s == "_":
                    joined_before = False
                    continue
                extend = s.endswith("__")
                if extend:
                    s = s[:-2]
                after = s.endswith("-")
                text = s.rstrip("-")
                stanza = None
                if "." in text[:3] and text[0].isdigit():
                    stanza, text = text.split(".", 1)[0] + ".", text.split(".", 1)[1]
                syllabic = ("middle" if after else "end") if joined_before else ("begin" if after else "single")
                plan.setdefault((mi, voice, k), []).append((vn, text, syllabic, stanza, extend))
                joined_before = after
    return plan


def note_xml(e, head, first, voice, beams, staves, lyr):
    x = []
    x.append("<note>")
    if not first:
        x.append("<chord/>")
    if e.get("rest"):
        x.append('<rest measure="yes"/>' if e.get("bar_rest") else "<rest/>")
    else:
        midi, step, alter, octave = midi_of(head[0])
        x.append("<pitch><step>%s</step>%s<octave>%d</octave></pitch>" % (
            step, "<alter>%d</alter>" % alter if alter else "", octave))
    x.append("<duration>%d</duration>" % int(e["dur"] * 4 * DIV))
    x.append("<voice>%s</voice>" % voice)
    x.append("<type>%s</type>" % e["type"])
    x.extend(["<dot/>"] * e["dots"])
    if e.get("tuplet"):
        t = e["tuplet"]
        x.append("<time-modification><actual-notes>%d</actual-notes><normal-notes>%d</normal-notes></time-modification>"
                 % (t["actual"], t["normal"]))
    if not e.get("rest"):
        stem = e.get("stem")
        if stem:
            x.append("<stem>%s</stem>" % stem)
    if staves > 1:
        x.append("<staff>%d</staff>" % (head[1] if head else e["staff"]))
    if first:
        for lev, s in beams:
            x.append('<beam number="%d">%s</beam>' % (lev, s))
    nots = []
    if first and e.get("trill"):
        nots.append("<ornaments><trill-mark/></ornaments>")
    if first and e.get("tuplet"):
        t = e["tuplet"]
        if t["first"]:
            nots.append('<tuplet type="start" bracket="%s"/>' % ("yes" if t["bracket"] else "no"))
        if e.get("tuplet_stop"):
            nots.append('<tuplet type="stop"/>')
    if nots:
        x.append("<notations>%s</notations>" % "".join(nots))
    if first:
        for vn, text, syllabic, stanza, extend in lyr:
            # A stanza number has no element of its own in MusicXML: it is printed before the
            # verse's first syllable (engrave_kinds.py makes it LilyPond's stanza number).
            x.append('<lyric number="%d"><syllabic>%s</syllabic><text>%s</text>%s</lyric>' % (
                vn, syllabic, escape((stanza + " " if stanza else "") + text), "<extend/>" if extend else ""))
    x.append("</note>")
    return "".join(x)


def multi_rest_bars(p):
    """The measures (from 0) that multi-bar rests hold."""
    bars = set()
    for mi, m in enumerate(p["measures"]):
        bars.update(range(mi, mi + m.get("multi", 0)))
    return bars


def printed_systems(p):
    """Bars per system as the page shows them: a multi-bar rest is one bar."""
    out, mi = [], 0
    for n in p["systems"]:
        shown, end = 0, mi + n
        while mi < end:
            mi += max(1, p["measures"][mi].get("multi", 1))
            shown += 1
        out.append(shown)
    return out


OTTAVA = {"8va": ("down", 8), "8vb": ("up", 8), "15ma": ("down", 15)}


def musicxml(p):
    parsed = voice_events(p)
    plan = lyric_plan(p, parsed)
    staves = p["staves"]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
           '"http://www.musicxml.org/dtds/partwise.dtd">',
           '<score-partwise version="3.1">',
           "<work><work-title>%s</work-title></work>" % escape(p["title"]),
           "<identification><rights>Written for Cantorelle's test pages</rights></identification>",
           "<defaults><scaling><millimeters>%s</millimeters><tenths>40</tenths></scaling>" % p.get("staff_mm", "7")
           +
           "<page-layout><page-height>1697.14</page-height><page-width>1200</page-width>"
           '<page-margins type="both"><left-margin>85.7143</left-margin><right-margin>85.7143</right-margin>'
           "<top-margin>85.7143</top-margin><bottom-margin>85.7143</bottom-margin></page-margins></page-layout></defaults>",
           '<part-list><score-part id="P1"><part-name print-object="no"></part-name>'
           '<score-instrument id="P1-I1"><instrument-name>Piano</instrument-name></score-instrument>'
           '</score-part></part-list>', '<part id="P1">']
    breaks, acc = set(), 0
    for n in p["systems"][:-1]:
        acc += n
        breaks.add(acc)
    time = p["time"]
    in_multi = multi_rest_bars(p)
    for mi, vs in enumerate(parsed):
        m = p["measures"][mi]
        if mi in in_multi:
            for staff, v, evs in vs:
                for e in evs:
                    e["bar_rest"] = e.get("rest", False)
        out.append('<measure number="%d">' % (mi + 1))
        if mi in breaks:
            out.append('<print new-system="yes"/>')
        attrs = []
        if mi == 0:
            attrs.append("<divisions>%d</divisions>" % DIV)
        if mi == 0 or "key" in m:
            attrs.append(key_xml(m.get("key", p["key"])))
        if mi == 0 or "time" in m:
            time = m.get("time", time)
            attrs.append("<time%s><beats>%d</beats><beat-type>%d</beat-type></time>" % (
                "" if p.get("time_shown", True) else ' print-object="no"', time[0], time[1]))
        if mi == 0:
            if staves > 1:
                attrs.append("<staves>%d</staves>" % staves)
            for s, c in enumerate(p["clefs"], start=1):
                attrs.append(clef_xml(clef_of(c), s if staves > 1 else None))
        if "multi" in m:
            attrs.append("<measure-style><multiple-rest>%d</multiple-rest></measure-style>" % m["multi"])
        if attrs:
            out.append("<attributes>%s</attributes>" % "".join(attrs))
        length = Fraction(time[0], time[1])
        voices_per_staff = {}
        for staff, v, evs in vs:
            voices_per_staff[staff] = voices_per_staff.get(staff, 0) + 1
        first_voice = True
        for staff, v, evs in vs:
            if not first_voice:
                out.append("<backup><duration>%d</duration></backup>" % int(length * 4 * DIV))
            first_voice = False
            total = sum((e["dur"] for e in evs), Fraction(0))
            if total != length:
                raise SystemExit("%s measure %d voice %s: %s of %s" % (p["name"], mi + 1, v, total, length))
            beams = beam_marks(evs)
            for k, e in enumerate(evs):
                if voices_per_staff[staff] > 1 and not e.get("stem"):
                    e["stem"] = "up" if int(v) in (1, 5) else "down"
                for kind, val in e["marks"]:
                    if kind == "clef":
                        out.append("<attributes>%s</attributes>" % clef_xml(val, staff if staves > 1 else None))
                    elif kind == "ottava":
                        typ, size = OTTAVA[val]
                        out.append('<direction placement="%s"><direction-type><octave-shift type="%s" number="%d" size="%d"/>'
                                   "</direction-type><staff>%d</staff></direction>" % (
                                       "above" if typ == "down" else "below", typ, staff, size, staff))
                lyr = plan.get((mi, v, k), [])
                if e.get("rest"):
                    out.append(note_xml(e, None, True, v, beams[k], staves, lyr))
                else:
                    for h, head in enumerate(e["heads"]):
                        out.append(note_xml(e, head, h == 0, v, beams[k] if h == 0 else [], staves, lyr))
                if e.get("ottava_stop"):
                    typ, size = OTTAVA[e["ottava_stop"]]
                    out.append('<direction><direction-type><octave-shift type="stop" number="%d" size="%d"/>'
                               "</direction-type><staff>%d</staff></direction>" % (staff, size, staff))
        if mi == len(parsed) - 1:
            out.append('<barline location="right"><bar-style>light-heavy</bar-style></barline>')
        out.append("</measure>")
    out.append("</part></score-partwise>")
    return "\n".join(out) + "\n"


def key_xml(key):
    """A key of so many fifths, or one of its own: a list of (step, alter), each sign printed
    at the octave the clef gives it."""
    if isinstance(key, int):
        return "<key><fifths>%d</fifths></key>" % key
    return "<key>%s</key>" % "".join("<key-step>%s</key-step><key-alter>%d</key-alter>" % (st, a) for st, a in key)


def key_truth(key):
    if isinstance(key, int):
        return {"fifths": key}
    return {"steps": [{"step": st, "alter": a} for st, a in key]}


def clef_xml(c, number):
    return "<clef%s><sign>%s</sign><line>%d</line>%s</clef>" % (
        ' number="%d"' % number if number else "", c["sign"], c["line"],
        "<clef-octave-change>%d</clef-octave-change>" % c["octave_change"] if c.get("octave_change") else "")


# ---------------------------------------------------------------- truth

def truth(p):
    parsed = voice_events(p)
    plan = lyric_plan(p, parsed)
    staves = p["staves"]
    clef = {s: clef_of(c) for s, c in enumerate(p["clefs"], start=1)}
    time = p["time"]
    key = p["key"]
    measures = []
    staff_measures = {s: [] for s in range(1, staves + 1)}
    start = Fraction(0)
    group = [0]
    ottava_group = {}
    clef_group = {}
    for mi, vs in enumerate(parsed):
        m = p["measures"][mi]
        new_time = (mi == 0 or "time" in m) and p.get("time_shown", True)
        time = m.get("time", time)
        key = m.get("key", key)
        length = Fraction(time[0], time[1])
        measures.append({"index": mi, "number": str(mi + 1), "start": frac_text(start), "length": frac_text(length)})
        cells = {}
        for s in range(1, staves + 1):
            cell = {"index": mi, "number": str(mi + 1), "clef": dict(clef[s]), "key": key_truth(key), "notes": []}
            if new_time:
                cell["time"] = {"beats": str(time[0]), "beat_type": str(time[1])}
            cells[s] = cell
        changes = {s: [] for s in cells}
        # Clef changes at the measure's start count from the measure's start.
        for staff, v, evs in vs:
            onset = Fraction(0)
            shift = 0
            for k, e in enumerate(evs):
                for kind, val in e["marks"]:
                    if kind == "clef":
                        if onset == 0:
                            cells[staff]["clef"] = dict(val)
                        else:
                            changes[staff].append({"at": frac_text(onset), "clef": dict(val)})
                        group[0] += 1
                        clef_group[staff] = group[0]
                        clef[staff] = dict(val)
                        cells[staff].setdefault("clef_changes_here", []).append(onset)
                    elif kind == "ottava":
                        group[0] += 1
                        ottava_group[staff] = (group[0], val)
                og = ottava_group.get(staff)
                if e.get("rest"):
                    n = {"kind": "rest", "onset": frac_text(onset), "dur": frac_text(e["dur"]), "type": e["type"],
                         "dots": e["dots"], "voice": v}
                    add_tuplet(n, e)
                    if e["tag"]:
                        n["tag"] = e["tag"]
                    cells[staff]["notes"].append(n)
                else:
                    lyr = plan.get((mi, v, k), [])
                    for h, (pitch, st) in enumerate(e["heads"]):
                        n = {"kind": "note", "onset": frac_text(onset), "dur": frac_text(e["dur"]),
                             "midi": midi_of(pitch)[0], "type": e["type"], "dots": e["dots"], "voice": v}
                        add_tuplet(n, e)
                        if h:
                            n["chord"] = True
                        tag = e["tag"]
                        if og:
                            tag, n["tag_group"] = "octave-line", og[0]
                        elif tag == "clef-change" and st in clef_group:
                            n["tag_group"] = clef_group[st]
                        if tag:
                            n["tag"] = tag
                        if h == 0 and lyr:
                            n["lyrics"] = [dict({"number": str(vn), "text": t, "syllabic": sy}, **({"stanza": st} if st else {}),
                                                **({"extend": True} if ex else {}))
                                          for vn, t, sy, st, ex in lyr]
                        cells[st]["notes"].append(n)
                if e.get("ottava_stop"):
                    ottava_group.pop(staff, None)
                onset += e["dur"]
        for s in cells:
            cells[s].pop("clef_changes_here", None)
            if changes[s]:
                cells[s]["clef_changes"] = changes[s]
            cells[s]["notes"].sort(key=lambda n: (Fraction(n["onset"]), n["voice"]))
            staff_measures[s].append(cells[s])
        # Tags of clef changes reach to the measure's end only.
        clef_group.clear()
        start += length
    return {"format": "corpus-truth/1", "source": p["name"] + ".xml", "title": p["title"],
            "measure_count": len(measures), "measures": measures,
            "parts": [{"id": "P1", "name": "", "staff_count": staves,
                       "staves": [{"staff": s, "measures": staff_measures[s]} for s in range(1, staves + 1)]}]}


def add_tuplet(n, e):
    if e.get("tuplet"):
        n["tuplet"] = "%d:%d" % (e["tuplet"]["actual"], e["tuplet"]["normal"])


# ---------------------------------------------------------------- attach

def bar_spans(source):
    """The measures (from 0) of each bar the page of the piece `source` ("NAME.xml") shows."""
    p = next((q for q in PIECES if q["name"] + ".xml" == source), None)
    if p is None:
        return []
    spans, mi = [], 0
    while mi < len(p["measures"]):
        n = max(1, p["measures"][mi].get("multi", 1))
        spans.append(list(range(mi, mi + n)))
        mi += n
    return spans


def attach(page_path, truth_path):
    with open(page_path, encoding="utf-8") as f:
        page = json.load(f)
    with open(truth_path, encoding="utf-8") as f:
        t = json.load(f)
    spans = bar_spans(t["source"])
    if len(spans) != t["measure_count"]:
        # The page shows a multi-bar rest as one bar: its system lists every bar it holds.
        shown = [b for s in page.get("systems", []) for b in s.get("measures", [])]
        if len(shown) == len(spans):
            for s in page.get("systems", []):
                bars = s.get("measures", [])
                s["measures"] = [m for b in bars for m in spans[b]]
                if len(s["measures"]) != len(bars):
                    s["printed_bars"] = len(bars)
    on_systems = sum(len(s.get("measures", [])) for s in page.get("systems", []))
    if on_systems != t["measure_count"]:
        raise SystemExit("%s: %d measures on the systems, the piece has %d" % (page_path, on_systems, t["measure_count"]))
    page["measures"] = list(range(t["measure_count"]))
    page["parts"] = t["parts"]
    page["measure_map"] = "exact"
    with open(page_path, "w", encoding="utf-8") as f:
        json.dump(page, f, indent=1, ensure_ascii=False)
        f.write("\n")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "write":
        os.makedirs(sys.argv[2], exist_ok=True)
        only = sys.argv[3:]
        for p in PIECES:
            if only and p["name"] not in only:
                continue
            with open(os.path.join(sys.argv[2], p["name"] + ".xml"), "w", encoding="utf-8") as f:
                f.write(musicxml(p))
            with open(os.path.join(sys.argv[2], p["name"] + ".truth.json"), "w", encoding="utf-8") as f:
                json.dump(truth(p), f, indent=1, ensure_ascii=False)
                f.write("\n")
            print(p["name"])
    elif len(sys.argv) == 4 and sys.argv[1] == "attach":
        attach(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
