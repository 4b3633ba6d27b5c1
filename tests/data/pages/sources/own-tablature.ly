\version "2.24.1"
% Guitar: a notation staff with a six-line tablature staff. Made for Cantorelle's test pages.
\header { title = "Tablature test" }
music = \relative c { \key e \minor \time 4/4 e8 g b e g4 e | d8 fis a d fis4 d | c8 e g c e4 c | b1 |
  \repeat unfold 3 { e,,8 b' e g b g e b | a c e a c a e c | } e1 \bar "|." }
\score {
  \new StaffGroup <<
    \new Staff { \clef "treble_8" \music }
    \new TabStaff { \music }
  >>
  \layout {}
}
