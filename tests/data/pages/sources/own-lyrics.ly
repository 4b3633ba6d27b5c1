\version "2.24.1"
% A song with two verses of lyrics under the melody and a piano accompaniment. Made for Cantorelle's test pages.
\header { title = "Song test" }
mel = \relative c'' { \key d \major \time 3/4 \partial 4 a4 | d2 cis4 | b2 a4 | g fis e | d2 a'4 | d2 cis4 | b2 a4 | g e cis | d2 \bar "|." }
verseOne = \lyricmode { \set stanza = "1." The morn -- ing light is com -- ing through the win -- dow, bright and clear and }
verseTwo = \lyricmode { \set stanza = "2." The eve -- ning shade is fall -- ing on the mea -- dow, soft and still and }
\score {
  <<
    \new Staff \new Voice = "m" \mel
    \new Lyrics \lyricsto "m" \verseOne
    \new Lyrics \lyricsto "m" \verseTwo
    \new PianoStaff <<
      \new Staff \relative c' { \key d \major \partial 4 r4 | <d fis a>2. | <d g b> | <cis e g> | <d fis a> | <d fis a> | <d g b> | <cis e g> | <d fis>2 }
      \new Staff \relative c { \clef bass \key d \major \partial 4 r4 | d2. | g, | a | d | d | g, | a | d2 }
    >>
  >>
  \layout {}
}
