#!/usr/bin/env python3
"""Writes the MusicXML scores of this folder (our own, CC0): a full score of 28 staves in nested
part groups, a short piano piece whose last bar runs under an octave line, a short song for
voice and piano, a string quartet with dynamics and hairpins under every staff and a licence
line at the page's foot, and a piano piece with tempo words over the staff and a copyright
line. Run it here; it overwrites the .xml files."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = 'CDEFGAB'


def pitch(step, octave, alter=0):
    a = '<alter>%d</alter>' % alter if alter else ''
    return '<pitch><step>%s</step>%s<octave>%d</octave></pitch>' % (step, a, octave)


def note(p, duration, kind, chord=False, staff=None, lyric=None, syllabic='single', beam=None, voice=1):
    out = '<note>%s%s<duration>%d</duration><voice>%d</voice><type>%s</type>' % (
        '<chord/>' if chord else '', p, duration, voice, kind)
    if beam:
        out += '<beam number="1">%s</beam>' % beam
    if staff:
        out += '<staff>%d</staff>' % staff
    if lyric:
        out += '<lyric number="1"><syllabic>%s</syllabic><text>%s</text></lyric>' % (syllabic, lyric)
    return out + '</note>'


def rest(duration, kind, staff=None, voice=1):
    return '<note><rest/><duration>%d</duration><voice>%d</voice><type>%s</type>%s</note>' % (
        duration, voice, kind, '<staff>%d</staff>' % staff if staff else '')


def clef(sign, line, number=None, octave=0):
    n = ' number="%d"' % number if number else ''
    o = '<clef-octave-change>%d</clef-octave-change>' % octave if octave else ''
    return '<clef%s><sign>%s</sign><line>%d</line>%s</clef>' % (n, sign, line, o)


def attributes(divisions, clefs, staves=1, fifths=0):
    s = '<staves>%d</staves>' % staves if staves > 1 else ''
    return ('<attributes><divisions>%d</divisions><key><fifths>%d</fifths></key>'
            '<time><beats>4</beats><beat-type>4</beat-type></time>%s%s</attributes>' % (divisions, fifths, s, ''.join(clefs)))


def score(parts, part_list, heading=''):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
            '"http://www.musicxml.org/dtds/partwise.dtd">\n'
            '<score-partwise version="3.1">%s<part-list>%s</part-list>%s</score-partwise>\n' % (heading, part_list, parts))


def heading(title, composer, rights):
    # The title, the composer and the rights as an exporting program writes them: in the
    # identification and again as credits of the first page, the rights at the page's foot.
    return ('<work><work-title>%s</work-title></work><identification><creator type="composer">%s</creator>'
            '<rights>%s</rights></identification>'
            '<credit page="1"><credit-type>title</credit-type><credit-words default-x="595" default-y="1600" '
            'justify="center" valign="top" font-size="22">%s</credit-words></credit>'
            '<credit page="1"><credit-type>composer</credit-type><credit-words default-x="1134" default-y="1500" '
            'justify="right" valign="bottom">%s</credit-words></credit>'
            '<credit page="1"><credit-type>rights</credit-type><credit-words default-x="595" default-y="60" '
            'justify="center" valign="bottom" font-size="9">%s</credit-words></credit>' % (
                title, composer, rights, title, composer, rights))


def direction(inner, placement, staff=None):
    return '<direction placement="%s"><direction-type>%s</direction-type>%s</direction>' % (
        placement, inner, '<staff>%d</staff>' % staff if staff else '')


def score_part(pid, name):
    return '<score-part id="%s"><part-name>%s</part-name></score-part>' % (pid, name)


def orchestra():
    # name, clef, lowest and highest step of its line (diatonic numbers, C4 = 28)
    treble, bass, alto = ('G', 2, 0), ('F', 4, 0), ('C', 3, 0)
    groups = [
        ('Woodwinds', [('Flutes', [('Flute 1', treble, 40), ('Flute 2', treble, 38)]),
                       ('Oboes', [('Oboe 1', treble, 37), ('Oboe 2', treble, 35)]),
                       ('Clarinets', [('Clarinet 1', treble, 36), ('Clarinet 2', treble, 33)]),
                       ('Bassoons', [('Bassoon 1', bass, 24), ('Bassoon 2', bass, 21)])]),
        ('Brass', [('Horns', [('Horn 1', treble, 34), ('Horn 2', treble, 32), ('Horn 3', treble, 33),
                              ('Horn 4', treble, 31)]),
                   ('Trumpets', [('Trumpet 1', treble, 37), ('Trumpet 2', treble, 35), ('Trumpet 3', treble, 33)]),
                   ('Trombones', [('Trombone 1', bass, 26), ('Trombone 2', bass, 24), ('Bass Trombone', bass, 20),
                                  ('Tuba', bass, 17)])]),
        ('Percussion', [('Timpani', [('Timpani', bass, 22)])]),
        ('Strings', [('Violins I', [('Violin I a', treble, 41), ('Violin I b', treble, 39)]),
                     ('Violins II', [('Violin II a', treble, 37), ('Violin II b', treble, 35)]),
                     ('Violas', [('Viola a', alto, 30), ('Viola b', alto, 28)]),
                     ('Basses', [('Violoncello', bass, 24), ('Contrabass', bass, 19)])]),
    ]
    part_list, parts, number = [], [], 0
    for gname, subs in groups:
        part_list.append('<part-group type="start" number="1"><group-name>%s</group-name>'
                         '<group-symbol>bracket</group-symbol><group-barline>yes</group-barline></part-group>' % gname)
        for sname, players in subs:
            many = len(players) > 1
            if many:
                part_list.append('<part-group type="start" number="2"><group-name>%s</group-name>'
                                 '<group-symbol>square</group-symbol></part-group>' % sname)
            for name, (sign, line, _), top in players:
                number += 1
                pid = 'P%d' % number
                part_list.append(score_part(pid, name))
                measures = []
                for m in range(4):
                    body = attributes(4, [clef(sign, line)]) if m == 0 else ''
                    # A rising line to the player's top note (two ledger lines over the
                    # treble staff for the highest), eighths in the second bar.
                    for beat in range(4):
                        d = top - 6 + (m * 4 + beat) % 7
                        if m == 1:
                            for half in range(2):
                                e = d - half
                                body += note(pitch(STEPS[e % 7], e // 7), 2, 'eighth', beam='begin' if half == 0 else 'end')
                        else:
                            body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter')
                    measures.append('<measure number="%d">%s</measure>' % (m + 1, body))
                parts.append('<part id="%s">%s</part>' % (pid, ''.join(measures)))
            if many:
                part_list.append('<part-group type="stop" number="2"/>')
        part_list.append('<part-group type="stop" number="1"/>')
    return score(''.join(parts), ''.join(part_list))


def piano_octave_run():
    measures = []
    for m in range(8):
        body = attributes(4, [clef('G', 2, 1), clef('F', 4, 2)], staves=2) if m == 0 else ''
        if m < 7:
            for beat in range(4):
                d = 30 + (m + beat) % 5
                body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter', staff=1)
        else:
            body += ('<direction placement="above"><direction-type><octave-shift type="down" size="8" number="1"/>'
                     '</direction-type><staff>1</staff></direction>')
            for k in range(16):  # a run of sixteenths up two octaves, sounding an octave higher
                d = 35 + k
                body += note(pitch(STEPS[d % 7], d // 7), 1, '16th', staff=1,
                             beam='begin' if k % 4 == 0 else 'end' if k % 4 == 3 else 'continue')
            body += ('<direction><direction-type><octave-shift type="stop" size="8" number="1"/></direction-type>'
                     '<staff>1</staff></direction>')
        body += '<backup><duration>16</duration></backup>'
        for half in range(2):
            d = 17 + (m + half * 2) % 5
            body += note(pitch(STEPS[d % 7], d // 7), 8, 'half', staff=2, voice=2)
            body += note(pitch(STEPS[(d + 4) % 7], (d + 4) // 7), 8, 'half', chord=True, staff=2, voice=2)
        measures.append('<measure number="%d">%s</measure>' % (m + 1, body))
    return score('<part id="P1">%s</part>' % ''.join(measures), score_part('P1', 'Piano'))


def short_song():
    words = ('Sing a song of sum-mer, the days are long and bright, '
             'sing a song of sum-mer, from morn-ing un-til night.').replace(',', '').replace('.', '').split(' ')
    syllables = []
    for w in words:
        pieces = w.split('-')
        for i, p in enumerate(pieces):
            kind = 'single' if len(pieces) == 1 else 'begin' if i == 0 else 'end' if i == len(pieces) - 1 else 'middle'
            syllables.append((p, kind))
    voice, piano, s = [], [], 0
    for m in range(8):
        body = attributes(4, [clef('G', 2)]) if m == 0 else ''
        for beat in range(4):
            d = 32 + (m * 3 + beat) % 6
            if beat == 3 and m % 2 == 1:
                body += rest(4, 'quarter')
            else:
                text, kind = syllables[s % len(syllables)]
                s += 1
                body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter', lyric=text, syllabic=kind)
        voice.append('<measure number="%d">%s</measure>' % (m + 1, body))
        body = attributes(4, [clef('G', 2, 1), clef('F', 4, 2)], staves=2) if m == 0 else ''
        for beat in range(4):
            d = 28 + (m + beat) % 4
            body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter', staff=1)
            body += note(pitch(STEPS[(d + 2) % 7], (d + 2) // 7), 4, 'quarter', chord=True, staff=1)
        body += '<backup><duration>16</duration></backup>'
        d = 14 + m % 5
        body += note(pitch(STEPS[d % 7], d // 7), 16, 'whole', staff=2, voice=2)
        piano.append('<measure number="%d">%s</measure>' % (m + 1, body))
    parts = '<part id="P1">%s</part><part id="P2">%s</part>' % (''.join(voice), ''.join(piano))
    return score(parts, score_part('P1', 'Voice') + score_part('P2', 'Piano'))


def string_quartet():
    # Four staves, each with its dynamics (fp, ppp, mp) and hairpins under it: the first violin
    # runs up four ledger lines over its staff at every bar's start, the lower three go down
    # two ledger lines under theirs where their hairpins and dynamics stand. The licence line
    # of the page's foot comes under the first line of music.
    players = [('Violin I', ('G', 2), 'first'), ('Violin II', ('G', 2), 26), ('Viola', ('C', 3), 22),
               ('Violoncello', ('F', 4), 14)]
    dynamics = ['fp', 'ppp', 'mp', 'fp', 'mp', 'ppp']
    part_list = ('<part-group type="start" number="1"><group-symbol>bracket</group-symbol>'
                 '<group-barline>yes</group-barline></part-group>')
    parts = []
    for number, (name, (sign, line), low) in enumerate(players, 1):
        pid = 'P%d' % number
        part_list += score_part(pid, name)
        measures = []
        for m in range(24):
            body = attributes(4, [clef(sign, line)]) if m == 0 else ''
            sign_of_bar = dynamics[(m + number) % len(dynamics)]
            if m % 2 == 0:
                body += direction('<dynamics><%s/></dynamics>' % sign_of_bar, 'below')
            if m % 4 == 1:
                body += direction('<wedge type="%s"/>' % ('crescendo' if (m + number) % 2 else 'diminuendo'), 'below')
            if low == 'first':
                # Sixteenths from the top line up to the fourth ledger line and back, then quarters.
                for k in range(8):
                    d = 38 + (k if k < 5 else 8 - k) * 2 - (1 if k % 2 else 0)
                    body += note(pitch(STEPS[d % 7], d // 7), 1, '16th',
                                 beam='begin' if k % 4 == 0 else 'end' if k % 4 == 3 else 'continue')
                for beat in range(2):
                    d = 35 + (m + beat) % 4
                    body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter')
            else:
                for beat in range(4):
                    # Down to the lowest note under the hairpins (the second and third beats).
                    d = low if beat in (1, 2) and m % 4 in (1, 2) else low + 4 + (m + beat) % 3
                    body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter')
            if m % 4 == 2:
                body += direction('<wedge type="stop"/>', 'below')
            measures.append('<measure number="%d">%s</measure>' % (m + 1, body))
        parts.append('<part id="%s">%s</part>' % (pid, ''.join(measures)))
    part_list += '<part-group type="stop" number="1"/>'
    return score(''.join(parts), part_list,
                 heading('String Quartet in G', 'A. Composer',
                         'This score is licensed under the Creative Commons Attribution-ShareAlike 4.0 '
                         'International licence: share it and adapt it, naming its composer.'))


def piano_tempo_words():
    # A piano piece of 48 bars (two full pages) whose treble line rises to a ledger line over
    # the staff, with "poco rit." and "più mosso" over the staff in every third bar and the one
    # after, and a copyright line at the page's foot.
    measures = []
    for m in range(48):
        body = attributes(4, [clef('G', 2, 1), clef('F', 4, 2)], staves=2) if m == 0 else ''
        if m % 3 == 2:
            body += direction('<words>poco rit.</words>', 'above', 1)
        if m % 3 == 0 and m > 0:
            body += direction('<words>più mosso</words>', 'above', 1)
        for beat in range(4):
            d = 33 + (m + beat) % 7
            body += note(pitch(STEPS[d % 7], d // 7), 4, 'quarter', staff=1)
        body += '<backup><duration>16</duration></backup>'
        for half in range(2):
            d = 17 + (m + half * 2) % 5
            body += note(pitch(STEPS[d % 7], d // 7), 8, 'half', staff=2, voice=2)
            body += note(pitch(STEPS[(d + 4) % 7], (d + 4) // 7), 8, 'half', chord=True, staff=2, voice=2)
        measures.append('<measure number="%d">%s</measure>' % (m + 1, body))
    return score('<part id="P1">%s</part>' % ''.join(measures), score_part('P1', 'Piano'),
                 heading('Little Waltz', 'A. Composer', '© 2026 A. Composer. Free to copy, print and play.'))


for name, text in (('orchestra-28-staves.xml', orchestra()), ('piano-octave-run.xml', piano_octave_run()),
                   ('song-voice-piano.xml', short_song()), ('string-quartet-dynamics.xml', string_quartet()),
                   ('piano-tempo-words.xml', piano_tempo_words())):
    with open(os.path.join(HERE, name), 'w') as f:
        f.write(text)
