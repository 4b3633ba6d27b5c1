\version "2.24.1"
% Percussion: a drum staff and a one-line rhythm staff. Made for Cantorelle's test pages.
\header { title = "Percussion test" }
drumsUp = \drummode { \repeat unfold 8 { hh8 hh hh hh hh hh hh hh } }
drumsDown = \drummode { \repeat unfold 8 { bd4 sn bd8 bd sn4 } }
\score {
  <<
    \new DrumStaff << \new DrumVoice { \voiceOne \drumsUp } \new DrumVoice { \voiceTwo \drumsDown } >>
    \new RhythmicStaff { \repeat unfold 8 { c4 c8 c c4 r } }
  >>
  \layout {}
}
