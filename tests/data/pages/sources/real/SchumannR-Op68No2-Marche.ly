% Robert Schumann, Album für die Jugend Op. 68 No. 2, "Soldatenmarsch", from the Mutopia edition
% by Philippe Hézaine (Creative Commons Attribution-ShareAlike 2.5); the tagline markup, the
% dynamics line, the line breaks and the MIDI score left out.
\version "2.10.16"

\header {
  title = "Album pour la jeunesse"
  composer = "Robert Schumann (1810-1856)"
  opus = "Opus 68 n°2"
  instrument = "Marche militaire"
  mutopiatitle = "Album pour la jeunesse - 2.Marche militaire "
  mutopiacomposer = "SchumannR"
  mutopiaopus = "O 68 n°2 "
  mutopiainstrument = "Piano"
  date = "1848"
  source = "Peters"
  style = "Romantic"
  copyright = "Creative Commons Attribution-ShareAlike 2.5"
  maintainer = "Philippe Hézaine"
  footer = "Mutopia-2007/02/11-650"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble
  \key g \major
  \time 2/4
	<g b>8.^\markup { \bold "Gaiement et bien rythmé" } <g c>16 <g d'>8 r |
	<g e'> r <g d'> r |
	<fis c'> r <g b> r |
	<fis a> r g r |
	<g b>8. <g c>16 <g d'>8 r |
	<g e'> r <g d'> r |
	<e' g> r <d fis> r |
	<cis e> r d r |
	<g, b>8. <g c>16 <g d'>8 r |
	<g e'> r <g d'> r |
	<fis c'> r <g b> r |
	<fis a> r g r |
	<g b>8. <g c>16 <g d'>8 r |
	<g e'> r <g d'> r |
	<e' g> r <d fis> r |
	<cis e> r d r |
	\repeat volta 2 {
	d,8. e16 fis4 |
	e d |
	<fis e'>8 r <g d'> r |
	<a c> r <g b> r |
	<d fis a>8. e16 fis4 |
	e d |
	<a' c>8 r <g b> r |
	<fis a> r <g b> r |
	<g b>8. <g c>16 <g d'>8 r |
	<g e'> r <g d'> r |
	<fis c'> r <g b> r |
	<fis a> r g r |
	c,8. d16 e4 |
	d c |
	d <a' d fis>8 r |
	<b d g> r r4 \bar ":|"
	}
}

lower = \relative c {
  \clef bass
  \key g \major
  \time 2/4
	g'8. a16 b8 r
	c r b r
	a r g r
	<d c'> r <g b> r
	g8. a16 b8 r
	c r b r
	cis r d r
	\clef treble
	<a g'> r <d fis> r
	\clef bass
	g,8. a16 b8 r
	c r b r
	a r g r
	<d c'> r <g b> r
	g8. a16 b8 r
	c r b r
	cis r d r
	\clef treble
	<a g'> r <d fis> r
	\clef bass
	\repeat volta 2 {
        d,8. e16 fis4
	e d
	c'8 r b r
	<fis d'> r <g d'> r
	d8. e16 fis4
	e d
	<fis d'>8 r <g d'> r
	<d d'> r <g d'> r
	g8. a16 b8 r
	c r b r
	a r g r
	<d c'> r <g b> r
	c,8. d16 e4
	d c
	d d'8 r
	g, r r4
	}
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
