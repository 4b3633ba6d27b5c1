\version "2.24.1"
% Half notes on middle C, each with a natural sign, stems up, in keys with C sharp, between
% other heads on and below the staff. Made for Cantorelle's test pages.
\header { title = "Naturals on a ledger line" }
\relative c' {
  \key d \major \time 4/4
  c!2 c!2 | d2 c!2 | c!2 e2 | c!2 c!2 | fis2 c!2 | c!2 d2 |
  c!2 c!2 | a'2 c,!2 | c!2 g'2 | c,!2 c!2 | d2 c!2 | c!2 fis2 |
  \key a \major
  c!2 c!2 | e2 c!2 | c!2 cis2 | c!2 c!2 | b'2 c,!2 | c!2 a'2 |
  c,!2 c!2 | d2 c!2 | c!2 e2 | c!2 c!2 | fis2 c!2 | c!1 \bar "|."
}
