#!/usr/bin/env python3
"""Writes the MusicXML files of the import growth table (see README.md):

    make_growth_musicxml.py parts N out.xml   N parts of one bar each
    make_growth_musicxml.py refs KB out.xml   one part whose words hold KB kilobytes of
                                              character references that stay escaped
                                              ("&amp;lt;" and "&#38;gt;" read as "&lt;", "&gt;")
    make_growth_musicxml.py text MB out.xml   one words text of MB megabytes
"""
import sys

HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1">\n'
NOTE = ('<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>'
        '<clef><sign>G</sign><line>2</line></clef></attributes>'
        '<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>')


def one_part(out, words_writer=None):
    out.write(HEAD + '<part-list><score-part id="P1"><part-name>P</part-name></score-part></part-list>\n')
    out.write('<part id="P1"><measure number="1">')
    if words_writer:
        out.write('<direction placement="above"><direction-type><words>')
        words_writer(out)
        out.write('</words></direction-type></direction>')
    out.write(NOTE + '</measure></part>\n</score-partwise>\n')


def main():
    kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "w") as out:
        if kind == "parts":
            out.write(HEAD + "<part-list>\n")
            for p in range(size):
                out.write(f'<score-part id="P{p + 1}"><part-name>Part {p + 1}</part-name></score-part>\n')
            out.write("</part-list>\n")
            for p in range(size):
                out.write(f'<part id="P{p + 1}"><measure number="1">{NOTE}</measure></part>\n')
            out.write("</score-partwise>\n")
        elif kind == "refs":
            piece = "&amp;lt;&#38;gt;"
            one_part(out, lambda o: o.write(piece * (size * 1024 // len(piece))))
        elif kind == "text":
            line = "x" * 1023 + "\n"
            one_part(out, lambda o: [o.write(line) for _ in range(size * 1024)])
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
