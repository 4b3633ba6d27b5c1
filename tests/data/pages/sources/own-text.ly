\version "2.24.1"
% A song page full of text: a title, a composer line, tempo words, stanza numbers and two verses,
% one in English and one in German (umlauts and sharp s). Made for Cantorelle's test pages.
\header {
  title = "Evening by the River"
  composer = "Words and music: Anna Berg"
}
mel = \relative c'' {
  \key g \major \time 4/4 \tempo "Andante tranquillo"
  d4 b g b | c2 a4 c | b4 g e g | d'2 r4 d | \break
  e4 c a c | d4 b g b | a4 fis d fis | g1 \bar "|."
}
verseOne = \lyricmode { \set stanza = "1."
  Slow -- ly the ev -- en -- ing comes o -- ver the hill,
  qui -- et and gold -- en and still, my love, so still and clear. }
verseTwo = \lyricmode { \set stanza = "2."
  Ü -- ber die Stra -- ße zieht lei -- se der Wind,
  grü -- ßend die Bäu -- me, das Mäd -- chen, das Kind, so still und schön. }
\score {
  <<
    \new Staff \with { instrumentName = "Voice" } \new Voice = "m" \mel
    \new Lyrics \lyricsto "m" \verseOne
    \new Lyrics \lyricsto "m" \verseTwo
  >>
  \layout {}
}
