% Robert Schumann, Album für die Jugend Op. 68 No. 4, "Ein Choral", from the Mutopia edition by
% Philippe Hézaine (Creative Commons Attribution-ShareAlike 2.5); the tagline markup, the
% dynamics line and the MIDI score left out.
\version "2.10.16"

\header {
  title = "Album pour la jeunesse"
  composer = "Robert Schumann (1810-1856)"
  opus = "Opus 68 n°4"
  instrument = "Un choral"
  mutopiatitle = "Album pour la jeunesse - 4.Un choral "
  mutopiacomposer = "SchumannR"
  mutopiaopus = "O 68 n°4 "
  mutopiainstrument = "Piano"
  date = "1848"
  source = "Peters"
  style = "Romantic"
  copyright = "Creative Commons Attribution-ShareAlike 2.5"
  maintainer = "Philippe Hézaine"
  footer = "Mutopia-2007/02/11-782"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble
  \key g \major
  \time 4/4
  \voiceOne
  << { g2 a |
  b a |
  g fis |
  e d\fermata |
  g a |
  b c |
  b a |
  g1\fermata |
  g2 a |
  b a |
  g fis |
  e d\fermata |
  g a |
  b c |
  b a |
  g1\fermata \bar "||"
  b2 c |
  d c |
  b a |
  b1\fermata |
  d2 d |
  e d |
  c b |
  a1\fermata |
  b4( c d2) |
  c b |
  g a |
  b\fermata g\fermata |
  b4( c d2) |
  c b |
  a a |
  g1 \bar "|."
  }
  \context Voice = "1" { \voiceTwo
  d2 d |
  d d |
  cis d |
  cis d |
  b d |
  d g |
  d ~ d4 c |
  b1 |
  d2 d |
  d d |
  cis d |
  cis d |
  b d |
  d g |
  d ~ d4 c |
  b1
  g'2 fis |
  g fis |
  g g4_( fis) |
  g1 |
  g2 g |
  g g |
  fis g |
  fis1 |
  g2 g |
  g g |
  e fis |
  g e |
  g g |
  fis g |
  e fis |
  g1 |
  \oneVoice
  }
  >>
}

lower = \relative c {
  \clef bass
  \key g \major
  \time 4/4
  \voiceOne
  << { b'2 a |
  g a |
  a a |
  a fis |
  e fis |
  g g |
  g fis |
  g1 |
  b2 a |
  g a |
  a a |
  a fis |
  e fis |
  g g |
  g fis |
  g1 |
  d'2 c |
  b c |
  d e4( d) |
  d1 |
  b2 d |
  c d |
  d d |
  d1 |
  d2 d |
  e d |
  c c |
  d c |
  d d |
  d d |
  c c |
  b1 |
  }
  \context Voice = "1" { \voiceTwo
  g2 fis |
  g fis |
  e d |
  a d_\fermata
  e d |
  g e |
  d d |
  g,1_\fermata |
  g'2 fis |
  g fis |
  e d |
  a d_\fermata
  e d |
  g e |
  d d |
  g,1_\fermata |
  g'2 a |
  b a |
  g c4_( d) |
  g,1_\fermata |
  g2 b |
  c b |
  a g |
  d1_\fermata |
  g4_( a b2) |
  c g |
  c a |
  g_\fermata c,_\fermata |
  g'4_( a b2) |
  a g |
  c, d |
  g1_\fermata |
  \oneVoice
  }
  >>
}

\score {
  \context PianoStaff <<
    \context Staff=upper \upper
    \context Staff=lower <<
      \clef bass
      \lower
    >>
  >>
  \layout { }
}
