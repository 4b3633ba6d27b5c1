\version "2.24.1"
% A key change and a time change at system breaks, each announced by its courtesy signature at
% the end of the system before. Made for Cantorelle's test pages.
\header { title = "Courtesy signatures" }
\relative c'' {
  \key g \major \time 4/4
  g4 a b c | d2 b | c4 b a g | a1 | g4 fis e d | g1 \break
  \key es \major
  es4 f g as | bes2 g | as4 g f es | f1 | es2 g \break
  \time 3/4
  bes4 as g | f2 es4 | g4 f es | d2. | es2 bes4 | es2. \break
  \key d \major \time 6/8
  d8 e fis g a b | a4. fis | g8 fis e d e fis | d2. \bar "|."
}
