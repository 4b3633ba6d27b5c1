\version "2.24.1"
% Marks around the notes on piano staves: dynamics, pedal signs and a pedal line, an octave
% line, a trill, an arpeggio across both staves, articulations, segno and coda. Made for
% Cantorelle's test pages.
\header { title = "Dynamics and marks test" }
upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  c4\pp d e f | g2\p e\mp | f4\mf-. g-. a-. b-. | c2\f a\ff |
  g4-> f-> e-- d-- | c1\fermata | e4\fp d c d | e1\sfz |
  \ottava #1 c'4 d e f | g1 \ottava #0 |
  c,,1\startTrillSpan | d2\stopTrillSpan c |
  <c e g>1\arpeggio | g4\segno a b c | d2 c\coda | c1 \bar "|."
}
lower = \relative c {
  \clef bass \key c \major \time 4/4
  c4\sustainOn e g c\sustainOff | c,2\sustainOn g'\sustainOff | f4 a c a | e2 g |
  \set Staff.pedalSustainStyle = #'bracket
  c,4\sustainOn e g\sustainOff\sustainOn c | c,1\sustainOff | g'2 b | c1 |
  \set Staff.pedalSustainStyle = #'text
  c,4 e g e | c1 |
  c2 g | c1 |
  <c e g>1\arpeggio | e4 f g a | b2 g | c,1 \bar "|."
}
\score {
  \new PianoStaff \with { connectArpeggios = ##t } << \new Staff \upper \new Staff \lower >>
  \layout {}
}
