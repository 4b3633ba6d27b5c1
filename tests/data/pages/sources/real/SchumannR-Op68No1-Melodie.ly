% Robert Schumann, Album für die Jugend Op. 68 No. 1, "Melodie", from the Mutopia edition by
% Philippe Hézaine (Creative Commons Attribution-ShareAlike 2.5); the tagline markup, the
% dynamics line and the MIDI score left out.
\version "2.10.16"

\header {
  title = "Album pour la jeunesse"
  composer = "Robert Schumann (1810-1856)"
  opus = "Opus 68 N°1"
  instrument = "Mélodie"
  mutopiatitle = "Album pour la jeunesse - 1.Mélodie "
  mutopiacomposer = "SchumannR"
  mutopiaopus = "O 68 n°1"
  mutopiainstrument = "Piano"
  date = "1848"
  source = "Peters "
  style = "Romantic"
  copyright = "Creative Commons Attribution-ShareAlike 2.5"
  maintainer = "Philippe Hézaine"
  footer = "Mutopia-2007/02/11-647"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble
  \key c \major
  \time 4/4
  \repeat volta 2 {
	e4-5^\markup { \bold "pas vite" }( d c b |
	a8 c b d c4 \stemUp g) |
	\stemDown g'-5( f e c |
	b_1 \stemUp <fis_2 a_3> g_1) r 
  }
	\stemDown d'-3\espressivo( c b) r |
	f'-3\espressivo( e d) r |
	a'-5\espressivo( g f e |
	d8 f e g
	\voiceOne
	<<
	{ f4.^\markup { \finger "4-5" } d8) | } 
	\context Voice="1" { \voiceTwo
	a8 c b d
	\oneVoice
	}
	>>
	\stemDown <c e>4( d c b |
	a8 c b d c4 \stemUp g) |
	\stemDown a'-5( g^\markup { \finger "4-5" } <b, f'>^\markup { \finger "4-5" } <c e> |
	d8-3 f-5 b,-1 d-3 c4-2) a4\rest |
	d-3\espressivo( c b) a4\rest  |
	f'-3\espressivo( e d) a4\rest |
	a'-5\espressivo( g f e |
	d8 f e g
	\voiceOne
	<<
	{ f4. d8) | } 
	\context Voice="1" { \voiceTwo
	a8 c b d
	\oneVoice
	}
	>>
	\stemDown <c e>4( d c b |
	a8 c b d c4 \stemUp g) |
	\stemDown a'( g <b, f'> <c e> |
	d8 f b, d c4) a4\rest \bar "|." 
}

lower = \relative c' {
  \clef treble
  \key c \major
  \time 4/4
	\repeat volta 2 {
	c8_5( g' f g e g c, e |
	f d g f e f e d) |
	e_3( g d g c, g' e g |
	d g c, d b d g,4) |
  }
	f'!8_2( g e g d g fis g) |
	d_3( g c, g' b, g' fis g) |
	f!_2( g e g d g c, g' |
	b, g' c, cis d4 g) |
	c,8_5( g' f g e g c, e |
	f d g f e f e c)
	f( c' e, c' d, g c, g' |
	f a g f e g c, e)
	f( g e g d g fis g) |
	d( g c, g' b, g' fis g) |
	f!( g e g d g c, g' |
	b, g' c, cis d4 g) |
	c,8( g' f g e g c, e |
	f d g f e f e c) |
	f( c' e, c' d, g c, g' |
	f a g f e g c,4)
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
