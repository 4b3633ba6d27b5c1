\version "2.24.1"
% Four voices on four staves in a choir group, with lyrics. Made for Cantorelle's test pages.
\header { title = "Chorale test" }
global = { \key f \major \time 4/4 }
sop = \relative c'' { \global a4 a g f | g2 a | bes4 a g g | f1 \bar "||" c'4 c bes a | g2 f \bar "|." }
alt = \relative c' { \global f4 f e f | e2 f | f4 f f e | c1 \bar "||" f4 f f f | e2 c \bar "|." }
ten = \relative c' { \clef "treble_8" \global c4 c c a | c2 c | d4 c d c | a1 \bar "||" a4 a bes c | c2 a \bar "|." }
bas = \relative c { \clef bass \global f4 f c d | c2 f | bes,4 f' bes, c | f1 \bar "||" f4 f d f | c2 f, \bar "|." }
words = \lyricmode { Glo -- ry be to God on high, and on earth be peace, good will to -- wards men. }
\score {
  \new ChoirStaff <<
    \new Staff \new Voice = "s" \sop
    \new Lyrics \lyricsto "s" \words
    \new Staff \alt
    \new Staff \ten
    \new Staff \bas
  >>
  \layout {}
}
