#!/bin/sh
# Writes the held-out MIDI files of the layout table from music by others, exported by three
# other programs: MuseScore 3 (the MusicXML excerpts of tests/data/pages/sources/real), LilyPond
# (the Mutopia sources there, with a \midi block added) and abc2midi (the example tunes of
# Debian's abcmidi package). Needs musescore3, lilypond and abcmidi.
set -e
HERE=$(cd "$(dirname "$0")" && pwd)
REAL="$HERE/../../../tests/data/pages/sources/real"
WORK=$(mktemp -d)
for f in "$REAL"/*.xml; do
  b=$(basename "$f" .xml)
  QT_QPA_PLATFORM=offscreen mscore3 -o "$HERE/real-$b.mid" "$f" >/dev/null 2>&1
done
for f in "$REAL"/*.ly; do
  b=$(basename "$f" .ly)
  sed 's/\\layout *{/\\midi { } \\layout {/' "$f" > "$WORK/$b.ly"
  # Heidenroeslein's source does not set with a \midi block added; it is left out.
  (cd "$WORK" && lilypond -s "$b.ly" >/dev/null 2>&1 && cp "$b.midi" "$HERE/ly-$b.mid") || true
done
for t in baym_rebin boys coleraine daramud demo dergasn; do
  abc2midi "/usr/share/doc/abcmidi/examples/$t.abc" -o "$HERE/abc-$t.mid" >/dev/null
done
rm -rf "$WORK"
