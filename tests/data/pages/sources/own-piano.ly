\version "2.24.1"
% Pianoforte: two staves braced, key and time changes. Made for Cantorelle's test pages.
\header { title = "Piano test" }
upper = \relative c'' {
  \clef treble \key g \major \time 3/4
  g4 b d | c2 a4 | b8 c d e fis g | a2. |
  \key es \major \time 4/4
  es,4 g bes es | d c bes as | g1 \bar "||"
  \time 6/8 \key a \major
  a8 b cis d e fis | e4. cis | \repeat volta 2 { a8 gis a b cis d | e2. } a,2. \bar "|."
}
lower = \relative c {
  \clef bass \key g \major \time 3/4
  g4 d' b | e,2 fis4 | g2 b4 | d2. |
  \key es \major \time 4/4
  es,2 g | as bes | es,1 \bar "||"
  \time 6/8 \key a \major
  a4. e | a, cis | \repeat volta 2 { fis4. e | a2. } a2. \bar "|."
}
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout {} }
