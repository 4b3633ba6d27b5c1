#!/usr/bin/env python3
"""Writes a long score-partwise MusicXML file for import timings: PARTS parts of BARS 4/4
bars each, every bar four quarter notes (a chord every other beat, beams on eighths in every
fourth bar, a lyric syllable per note in the first part).

    make_long_musicxml.py BARS PARTS out.xml
"""
import sys

def main():
    bars, parts, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    steps = "CDEFGAB"
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<score-partwise version="3.1">', "<part-list>"]
    for p in range(parts):
        lines.append(f'<score-part id="P{p + 1}"><part-name>Part {p + 1}</part-name>'
                     f'<score-instrument id="P{p + 1}-I1"><instrument-name>Piano</instrument-name></score-instrument>'
                     f'<midi-instrument id="P{p + 1}-I1"><midi-channel>{p % 16 + 1}</midi-channel>'
                     f'<midi-program>1</midi-program></midi-instrument></score-part>')
    lines.append("</part-list>")
    for p in range(parts):
        lines.append(f'<part id="P{p + 1}">')
        for b in range(bars):
            lines.append(f'<measure number="{b + 1}">')
            if b == 0:
                lines.append("<attributes><divisions>2</divisions><key><fifths>0</fifths></key>"
                             "<time><beats>4</beats><beat-type>4</beat-type></time>"
                             "<clef><sign>G</sign><line>2</line></clef></attributes>")
            eighths = b % 4 == 3
            count = 8 if eighths else 4
            for n in range(count):
                step = steps[(b + n + p) % 7]
                octave = 4 + (n % 2)
                beam = ""
                if eighths:
                    beam = '<beam number="1">' + ("begin" if n % 2 == 0 else "end") + "</beam>"
                lyric = f"<lyric><syllabic>single</syllabic><text>la{n}</text></lyric>" if p == 0 else ""
                kind = "eighth" if eighths else "quarter"
                duration = 1 if eighths else 2
                lines.append(f"<note><pitch><step>{step}</step><octave>{octave}</octave></pitch>"
                             f"<duration>{duration}</duration><voice>1</voice><type>{kind}</type>{beam}{lyric}</note>")
                if not eighths and n % 2 == 0:
                    lines.append(f"<note><chord/><pitch><step>{steps[(b + n + p + 2) % 7]}</step><octave>{octave}</octave>"
                                 f"</pitch><duration>2</duration><voice>1</voice><type>quarter</type></note>")
            lines.append("</measure>")
        lines.append("</part>")
    lines.append("</score-partwise>")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main()
