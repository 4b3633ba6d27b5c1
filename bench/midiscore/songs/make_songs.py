#!/usr/bin/env python3
"""Five small MusicXML pieces of our own, written for the MIDI layout table, and turned into
MIDI files by MuseScore 3 (`mscore3 -o NAME.mid NAME.xml`, QT_QPA_PLATFORM=offscreen), the songs
by LilyPond (musicxml2ly, lilypond), which writes their lyrics into the MIDI file:
a four-voice chorale prelude, a song for voice and piano whose right hand sits low, a song with
two verses, a harp part crossing middle C, and a fast jazz-like piece with drums.

    make_songs.py OUTDIR      writes OUTDIR/*.xml and OUTDIR/*.mid
"""
import os
import random
import subprocess
import sys
from xml.sax.saxutils import escape

DIV = 4  # divisions per quarter: sixteenths
STEPS = ['C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B']
ALTER = [0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0]
TYPES = {16: 'whole', 12: 'half', 8: 'half', 6: 'quarter', 4: 'quarter', 3: 'eighth', 2: 'eighth', 1: '16th'}


def pitch_xml(key):
    return '<pitch><step>%s</step>%s<octave>%d</octave></pitch>' % (
        STEPS[key % 12], '<alter>1</alter>' if ALTER[key % 12] else '', key // 12 - 1)


class Part:
    def __init__(self, pid, name, program, staves=1, clefs=('G',), drums=False, channel=None):
        self.pid, self.name, self.program, self.staves, self.clefs = pid, name, program, staves, clefs
        self.drums, self.channel = drums, channel
        self.events = {}  # bar -> list of (staff, voice, start, length, keys or None, lyrics)

    def add(self, bar, staff, voice, start, length, keys, lyrics=()):
        self.events.setdefault(bar, []).append((staff, voice, start, length, keys, lyrics))


def split_length(start, length):
    """Plain and dotted values within the beat grid, as a notation program writes them."""
    out = []
    while length > 0:
        for v in (16, 12, 8, 6, 4, 3, 2, 1):
            if v <= length and (start % min(v, 4) == 0 or v < 4):
                out.append(v)
                start += v
                length -= v
                break
    return out


def measure_xml(part, bar, beats, tempo):
    out = ['<measure number="%d">' % (bar + 1)]
    if bar == 0:
        out.append('<attributes><divisions>%d</divisions><key><fifths>0</fifths></key>'
                   '<time><beats>%d</beats><beat-type>4</beat-type></time>' % (DIV, beats))
        if part.staves > 1:
            out.append('<staves>%d</staves>' % part.staves)
        for i, clef in enumerate(part.clefs):
            line = {'G': 2, 'F': 4, 'percussion': 2}[clef]
            out.append('<clef number="%d"><sign>%s</sign><line>%d</line></clef>' % (i + 1, clef, line))
        out.append('</attributes>')
        if tempo:
            out.append('<direction placement="above"><direction-type><metronome><beat-unit>quarter</beat-unit>'
                       '<per-minute>%d</per-minute></metronome></direction-type><sound tempo="%d"/></direction>'
                       % (tempo, tempo))
    total = beats * DIV
    events = part.events.get(bar, [])
    voices = sorted({(s, v) for s, v, *_ in events}) or [(1, 1)]
    first = True
    for staff, voice in voices:
        if not first:
            out.append('<backup><duration>%d</duration></backup>' % total)
        first = False
        at = 0
        mine = sorted([e for e in events if e[0] == staff and e[1] == voice], key=lambda e: e[2])
        for _, _, start, length, keys, lyrics in mine + [(staff, voice, total, 0, None, ())]:
            if start > at:
                for piece in split_length(at, start - at):
                    out.append('<note><rest/><duration>%d</duration><voice>%d</voice><type>%s</type>%s'
                               '<staff>%d</staff></note>' % (piece, voice, TYPES[piece],
                                                             '<dot/>' if piece in (12, 6, 3) else '', staff))
                at = start
            if length == 0:
                break
            pieces = split_length(start, length)
            for i, piece in enumerate(pieces):
                for j, key in enumerate(keys):
                    ties = ''
                    if i > 0:
                        ties += '<tie type="stop"/>'
                    if i + 1 < len(pieces):
                        ties += '<tie type="start"/>'
                    note = '<note>%s%s%s<duration>%d</duration>%s<voice>%d</voice><type>%s</type>%s' % (
                        '<chord/>' if j else '',
                        ('<unpitched><display-step>%s</display-step><display-octave>%d</display-octave></unpitched>'
                         % (STEPS[key % 12], key // 12 - 1)) if part.drums else pitch_xml(key), '',
                        piece, ties, voice, TYPES[piece], '<dot/>' if piece in (12, 6, 3) else '')
                    if part.drums:
                        note += '<instrument id="%s-I%d"/>' % (part.pid, key)
                    note += '<staff>%d</staff>' % staff
                    if i == 0 and j == 0:
                        for n, text in enumerate(lyrics):
                            if text:
                                syl = 'begin' if text.endswith('-') else 'single'
                                note += ('<lyric number="%d"><syllabic>%s</syllabic><text>%s</text></lyric>'
                                         % (n + 1, syl, escape(text.rstrip('-'))))
                    out.append(note + '</note>')
            at = start + length
    out.append('</measure>')
    return ''.join(out)


def write(path, title, parts, bars, beats=4, tempo=96):
    head = ['<?xml version="1.0" encoding="UTF-8"?>',
            '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
            '"http://www.musicxml.org/dtds/partwise.dtd">',
            '<score-partwise version="3.1"><work><work-title>%s</work-title></work><part-list>' % escape(title)]
    for n, p in enumerate(parts):
        head.append('<score-part id="%s"><part-name>%s</part-name>' % (p.pid, escape(p.name)))
        if p.drums:
            for key in sorted({k for evs in p.events.values() for e in evs for k in (e[4] or [])}):
                head.append('<score-instrument id="%s-I%d"><instrument-name>D%d</instrument-name></score-instrument>'
                            % (p.pid, key, key))
            for key in sorted({k for evs in p.events.values() for e in evs for k in (e[4] or [])}):
                head.append('<midi-instrument id="%s-I%d"><midi-channel>10</midi-channel><midi-unpitched>%d'
                            '</midi-unpitched></midi-instrument>' % (p.pid, key, key + 1))
        else:
            head.append('<midi-instrument id="%s-I1"><midi-channel>%d</midi-channel><midi-program>%d</midi-program>'
                        '</midi-instrument>' % (p.pid, p.channel or n + 1, p.program + 1))
        head.append('</score-part>')
    head.append('</part-list>')
    for n, p in enumerate(parts):
        head.append('<part id="%s">' % p.pid)
        for bar in range(bars):
            head.append(measure_xml(p, bar, beats, tempo if n == 0 and bar == 0 else 0))
        head.append('</part>')
    head.append('</score-partwise>')
    with open(path, 'w') as f:
        f.write('\n'.join(head))


MAJOR = [0, 2, 4, 5, 7, 9, 11]


def degree(root, d):
    return root + 12 * (d // 7) + MAJOR[d % 7]


def chorale_prelude(out):
    """Four voices on two staves: a cantus firmus in half notes in the soprano, the alto and
    tenor in running eighths, the bass in quarters, 24 bars."""
    rng = random.Random(11)
    org = Part('P1', 'Organ', 19, staves=2, clefs=('G', 'F'))
    cantus = [4, 4, 5, 7, 7, 5, 4, 2, 0, 0, 2, 4, 4, 2, 2, 1, 4, 4, 5, 7, 7, 5, 4, 2, 0, 0, 2, 4, 2, 1, 0, 0,
              7, 7, 8, 9, 8, 7, 5, 4, 5, 4, 2, 1, 0, 0, 0, 0]
    for bar in range(24):
        for half in range(2):
            d = cantus[bar * 2 + half]
            org.add(bar, 1, 1, half * 8, 8, [degree(60, d + 7)])
            for e in range(4):
                alt = degree(60, d + 4 - (e % 3))
                org.add(bar, 1, 2, half * 8 + e * 2, 2, [alt])
                ten = degree(48, d + 2 + ((e + bar) % 4))
                org.add(bar, 2, 1, half * 8 + e * 2, 2, [ten])
            for q in range(2):
                org.add(bar, 2, 2, half * 8 + q * 4, 4, [degree(36, d + (0 if q == 0 else 4) + rng.choice([0, 7]) - 7 + 7)])
    write(os.path.join(out, 'own-chorale-prelude.xml'), 'Chorale prelude', [org], 24, tempo=72)


WORDS1 = ('When the morn-ing comes a-gain we will walk down to the riv-er side and '
          'sing the song we used to know the old-en way a-long the shore the wa-ter light is '
          'fall-ing down on ev-ery stone').split()
WORDS2 = ('If the ev-en-ing falls too soon we shall light a lamp be-side the door and '
          'wait for all the friends to come a-cross the hill the road is long the night is '
          'cold but we shall sing').split()


def syllables(words):
    out = []
    for w in words:
        parts = w.split('-')
        out += [p + '-' for p in parts[:-1]] + [parts[-1]]
    return out


def song(out, name, title, verses, low_right_hand):
    rng = random.Random(len(name))
    voice = Part('P1', 'Voice', 52)
    piano = Part('P2', 'Piano', 0, staves=2, clefs=('G', 'F'), channel=2)
    s1, s2 = syllables(WORDS1), syllables(WORDS2)
    k = 0
    melody = [7, 9, 11, 12, 11, 9, 7, 4, 5, 7, 9, 7, 5, 4, 2, 0]
    bars = 20
    for bar in range(bars):
        rhythm = [4, 4, 4, 4] if bar % 4 != 3 else [8, 8]
        if bar % 4 == 2:
            rhythm = [2, 2, 2, 2, 4, 4]
        at = 0
        for r in rhythm:
            key = degree(60, melody[(bar * 3 + at // 2) % len(melody)] % 14)
            lyr = [s1[k % len(s1)]] + ([s2[k % len(s2)]] if verses > 1 else [])
            voice.add(bar, 1, 1, at, r, [key], lyr)
            k += 1
            at += r
        root = [0, 5, 7, 0][bar % 4]
        base = 48 if low_right_hand else 60
        for q in range(4):
            piano.add(bar, 1, 1, q * 4, 4, [degree(base, root), degree(base, root + 2), degree(base, root + 4)])
            piano.add(bar, 2, 1, q * 4, 4, [degree(36, root) - (12 if q % 2 else 0)])
    write(os.path.join(out, name), title, [voice, piano], bars, tempo=88)


def harp(out):
    """Arpeggios from the bass up over middle C and back, on two staves, 16 bars."""
    h = Part('P1', 'Harp', 46, staves=2, clefs=('G', 'F'))
    for bar in range(16):
        root = [0, 9, 5, 7][bar % 4]
        chord = [degree(48, root // 2 * 0 + d) + root for d in (0, 2, 4, 7, 9, 11, 14)]
        for s in range(16):
            key = chord[s % 7] if (s // 7) % 2 == 0 else chord[6 - s % 7]
            staff = 1 if key >= 60 else 2
            h.add(bar, staff, 1, s, 1, [key])
        h.add(bar, 2, 2, 0, 16, [36 + root])
    write(os.path.join(out, 'own-harp.xml'), 'Harp', [h], 16, tempo=80)


def jazz(out):
    """Saxophone runs in sixteenths, piano comping, walking bass and a drum kit, at 220."""
    rng = random.Random(5)
    sax = Part('P1', 'Alto Sax', 65)
    piano = Part('P2', 'Piano', 0, staves=2, clefs=('G', 'F'), channel=2)
    bass = Part('P3', 'Bass', 32, clefs=('F',), channel=3)
    drums = Part('P4', 'Drums', 0, clefs=('percussion',), drums=True)
    for bar in range(32):
        root = [2, 7, 0, 9][bar % 4]
        at = 0
        while at < 16:
            r = rng.choice([1, 1, 2, 2, 3, 4])
            r = min(r, 16 - at)
            if rng.random() < 0.12:
                at += r
                continue
            sax.add(bar, 1, 1, at, r, [62 + root + rng.choice([0, 3, 5, 7, 10, 12, 15, 17])])
            at += r
        for hit in (2, 7, 10, 15):
            if hit < 16:
                piano.add(bar, 1, 1, hit, 1 if hit % 2 else 2,
                          [60 + root, 64 + root, 67 + root, 70 + root][:3 + (bar % 2)])
        piano.add(bar, 2, 1, 0, 8, [48 + root, 55 + root])
        piano.add(bar, 2, 1, 8, 8, [46 + root, 53 + root])
        for q in range(4):
            bass.add(bar, 1, 1, q * 4, 4, [36 + root + [0, 4, 7, 10][q]])
        for e in range(8):
            keys = [42]
            if e in (0, 5):
                keys.append(35)
            if e in (2, 6):
                keys.append(38)
            if bar % 4 == 3 and e >= 6:
                keys += [45, 47]
            drums.add(bar, 1, 1, e * 2, 2, keys)
            if e % 2 == 1 and rng.random() < 0.5:
                drums.add(bar, 1, 2, e * 2 + 1, 1, [38])
    write(os.path.join(out, 'own-fast-jazz.xml'), 'Fast jazz', [sax, piano, bass, drums], 32, tempo=220)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(out, exist_ok=True)
    chorale_prelude(out)
    song(out, 'own-song-low-piano.xml', 'Song', 1, True)
    song(out, 'own-song-two-verses.xml', 'Song of two verses', 2, False)
    harp(out)
    jazz(out)
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    quiet = dict(stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=300)
    for name in sorted(os.listdir(out)):
        if not name.endswith('.xml'):
            continue
        xml = os.path.join(out, name)
        stem = xml[:-4]
        if name.startswith('own-song'):
            # MuseScore 3 writes no lyrics into MIDI files; LilyPond does (musicxml2ly, then
            # lilypond with the \midi block that musicxml2ly leaves commented out).
            subprocess.run(['musicxml2ly', '-o', stem + '.ly', xml], **quiet)
            with open(stem + '.ly') as f:
                text = f.read().replace('%  \\midi', '\\midi')
            with open(stem + '.ly', 'w') as f:
                f.write(text)
            subprocess.run(['lilypond', '-s', '-o', stem, stem + '.ly'], **quiet)
            os.replace(stem + '.midi', stem + '.mid')
            for junk in (stem + '.ly', stem + '.pdf'):
                if os.path.exists(junk):
                    os.remove(junk)
        else:
            subprocess.run(['mscore3', '-o', stem + '.mid', xml], env=env, **quiet)


if __name__ == '__main__':
    main()
