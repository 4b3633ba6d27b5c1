\version "2.24.1"
% A single line over several systems with many time and key signatures. Made for Cantorelle's test pages.
\header { title = "Single line test" }
\relative c' {
  \time 2/4 c8 d e f | g4 g | \time 3/8 a8 g f | e4. |
  \key d \major \time 5/4 d4 fis a d cis | b2. a2 |
  \key bes \major \time 7/8 bes8 c d es f g a | bes2.. |
  \key e \major \time 3/2 e,2 gis b | e1. |
  \key as \major \time 12/8 as8 bes c des es f g4. as4. | as1. |
  \time 2/2 \key c \major c,2 e | g c | \time 9/8 c8 b a g f e d c b | c2. r4. |
  \repeat unfold 6 { c8 d e f g a b c | c b a g f e d c | }
  \time 4/4 c1 \bar "|."
}
