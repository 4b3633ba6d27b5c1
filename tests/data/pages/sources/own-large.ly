\version "2.24.1"
% A large staff size with wide spacing, double and repeat barlines. Made for Cantorelle's test pages.
#(set-global-staff-size 26)
\header { title = "Large staff test" }
\relative c' {
  \time 3/4 \key c \minor
  c4 es g | \bar "||" c2 b4 | \repeat volta 2 { c4 g es | d2. } \repeat volta 2 { f4 as c | es2 d4 } c2. \bar ".|:"
  g4 f es | d2 c4 | \bar ":|." b2 d4 | c2. \bar "|."
}
