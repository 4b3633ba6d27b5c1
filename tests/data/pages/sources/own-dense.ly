\version "2.24.1"
% A dense single-staff page at a small staff size: many systems, beams, accidentals. Made for Cantorelle's test pages.
#(set-global-staff-size 16)
\header { title = "Dense page test" }
\relative c'' {
  \time 4/4 \key b \major
  \repeat unfold 16 { b16 cis dis e fis gis ais b ais gis fis e dis cis b ais | b4 dis fis8 e dis cis | }
  b1 \bar "|."
}
