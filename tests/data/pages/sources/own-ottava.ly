\version "2.24.1"
% Octave lines over notes: an 8va line above the treble stave across a barline, an 8vb line
% below it, and an 8vb line under the bass stave, on a piano system. Made for Cantorelle's test pages.
\header { title = "Octave lines test" }
upper = \relative c'' {
  \clef treble \key c \major \time 4/4
  c4 d e f | g a b c |
  \ottava #1 d4 e f g | a2 g | f4 e d c \ottava #0 | b2 g |
  c4 b a g | \ottava #-1 f4 e d c | b2 a \ottava #0 | g1 |
  e''4 f g a | \ottava #1 b4 c d e | f1 \ottava #0 | c,,1 \bar "|."
}
lower = \relative c {
  \clef bass \key c \major \time 4/4
  c2 e | g1 | c,2 g' | c,1 | d2 f | g1 |
  e2 c | \ottava #-1 c,4 d e f | g2 a | b1 \ottava #0 |
  c,2 g' | c,1 | g'2 b | c,1 \bar "|."
}
\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout {}
}
