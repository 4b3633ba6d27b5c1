% Robert Schumann, Album für die Jugend Op. 68 No. 10, "Fröhlicher Landmann", from the Mutopia
% edition by Philippe Hézaine (Creative Commons Attribution-ShareAlike 2.5); the tagline markup,
% the dynamics line and the MIDI score left out.
\version "2.10.16"

\header {
  title = "Album pour la jeunesse"
  composer = "Robert Schumann (1810-1856)"
  opus = "Opus 68 n°10"
  instrument = "Le gai laboureur"
  mutopiatitle = "Album pour la jeunesse - 10.Le gai laboureur "
  mutopiacomposer = "SchumannR"
  mutopiaopus = "O 68 n°10 "
  mutopiainstrument = "Piano"
  date = "1848"
  source = "Peters"
  style = "Romantic"
  copyright = "Creative Commons Attribution-ShareAlike 2.5"
  maintainer = "Philippe Hézaine"
  footer = "Mutopia-2007/02/11-659"
  tagline = ##f
}

upper = \relative c'' {
  \clef treble
  \key f \major
  \time 4/4
	\partial 8
	\phrasingSlurUp
	r8^\markup { \bold "Frais et gaillard" }
	r <c, f a> <c f a> r r <f a c> <f a c> r
	r <f bes d> <bes d> r r <f a c> <f a c> r
	r <e bes c> <e bes c>4 r8 <c f a> <c f a>4
	r8 <c g'> r <f g b!> r <e g c> <e g c>4 \break
	r8 <c f a> <c f a> r r <f a c> <f a c> r
	r <f bes d> <bes d> r r <f a c> <f a c> r
	r <e bes' c> <e bes' c>4 r8 <c f a> <c f a>4
	r8 <c g'> r <f g b!> r <e g c> <e g c>
	\voiceOne
	<< { 
	c8(\noBeam \break
	bes'4.^> a8 g4.) c,8(
	bes'-> a-. g-. f-. g4.) c,8(
	f4.) a8( c4.) f,8(
	bes d f d c4.) d8\rest \break
      }  
	\context Voice = "1" { \voiceTwo
	s8 c,\rest <c e> <c e> r r <bes c> <bes c> f\rest
	b\rest c c b! b\rest c c f,\rest
	a\rest <a c> <a c> a\rest a\rest <f' a> <f a> a,\rest
	d\rest <f bes> d\rest <f bes> d\rest <f a> <f a> d\rest
	\oneVoice
	}
	>>
	b'\rest  <e, bes' c> <e bes' c>4 b'8\rest <c, f a> <c f a> <c f a>
	b'\rest <d, g> b'\rest <bes, c> b'\rest <a, c f> <a c f> \noBeam (c
	\voiceOne
	<< { bes'4.^> a8 g4.) c,8(
	bes'-> a-. g-. f-. g4.) c,8( \break
	f4.) a8( c4.) f,8(
	bes d f d c4.) d8\rest
	}  
	\context Voice = "1" { \voiceTwo
	r8 <c, e> <c e> r r <bes c> <bes c> f\rest
	b\rest c c b! b\rest c c f,\rest
	a\rest <a c> <a c> a\rest a\rest <f' a> <f a> a,\rest
	d\rest <f bes> d\rest <f bes> d\rest <f a> <f a> d\rest
	\oneVoice
	}
	>>
	b'\rest  <e, bes' c> <e bes' c>4 b'8\rest <c, f a> <c f a> <c f a>
	b'\rest <d, g> b'\rest <bes, c> b'\rest <a, c f> \noBeam <a c f> b'\rest
	 \bar "|." 	 
}

lower = \relative c {
  \clef bass
  \key f \major
  \time 4/4
	\phrasingSlurUp
	\partial 8
	c\(
	f4. a8 c4. f,8
	bes d f d c4.\) a8\(
	bes g c, bes' a f c a'
	e4 d c\) r8 c\(
	f4. a8 c4. f,8
	bes d f d c4.\) a8\(
	bes g c, bes' a f c a'
	e4 d c\) r8 c\(
	g'4._> f8 e4.\) c8\(
	g'_> f-. e-. d-. e4.\) c8\(
	f4.\) a8\( c4.\) f,8\(
	bes d f d c4.\) a8\(
	bes g c, bes' a f c a'
	\voiceOne
	<< { g4 e f\)
	}
	\context Voice = "1" { \voiceTwo
	bes,4 c f
	\oneVoice
	}
	>>
	d8\rest c\(
	\stemDown
	g'4._> f8 e4.\) c8\(
	g'_> f-. e-. d-. e4.\) \stemUp c8\(
	\stemDown f4.\) a8\( c4.\) f,8\(
	bes d f d c4.\) a8\(
	bes g c, bes' a f c a'
	\voiceOne
	<< { g4 e f\)
	}
	\context Voice = "1" { \voiceTwo
	bes,4 c f
	\oneVoice
	}
	>>
	d4\rest \bar "|."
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
