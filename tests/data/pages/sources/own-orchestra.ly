\version "2.24.1"
% Six staves in nested groups (bracketed winds, braced piano, strings) across two pages. Made for Cantorelle's test pages.
\header { title = "Ensemble test" }
m = \relative c'' { \time 4/4 \repeat unfold 14 { c4 d e f | g2 g | } c1 \bar "|." }
\score {
  <<
    \new StaffGroup << \new Staff \with { instrumentName = "Fl." } \m \new Staff \with { instrumentName = "Ob." } \transpose c a, \m >>
    \new PianoStaff \with { instrumentName = "Pno." } << \new Staff \transpose c c, \m \new Staff { \clef bass \transpose c c,, \m } >>
    \new StaffGroup << \new Staff \with { instrumentName = "Vla." } { \clef alto \transpose c c, \m } \new Staff \with { instrumentName = "Vc." } { \clef bass \transpose c c,, \m } >>
  >>
  \layout {}
}
