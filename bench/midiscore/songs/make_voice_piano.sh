#!/bin/sh
# A song for voice (two verses) and piano whose right hand sits low, as MuseScore 3 and
# LilyPond write it into MIDI files: own-voice-piano.xml through `mscore3 -o` (one channel for
# the piano's two staves, no programs, no lyrics) and own-voice-piano.ly through `lilypond`
# (a channel for each staff, no programs, each verse in a track of its own).
#   make_voice_piano.sh   (in this folder)
set -e
QT_QPA_PLATFORM=offscreen mscore3 -o own-voice-piano-ms.mid own-voice-piano.xml
lilypond -s -o own-voice-piano-ly own-voice-piano.ly
mv own-voice-piano-ly.midi own-voice-piano-ly.mid
rm -f own-voice-piano-ly.pdf
