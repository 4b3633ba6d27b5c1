\paper {
  between-system-padding = #3
  between-system-spacing = #3
}

\header {
  title = "Moments Musicaux"
  subtitle = \markup { \italic \medium "Air Russe" }
  date = "1823"
  source = "Sauer & Leidersdorf, Wien, 1827"
  sourceurl = "http://imslp.org/wiki/Musical_Moments_%28Schubert%2C_Franz%29"
  style = "Romantic"
  composer = \markup \center-align { \bold "Franz Schubert" \small "1797 - 1828" \medium "Op. 94, No. 3" }
  maintainer = "Claude Chaudron"
  maintainerEmail = "claude.chaudron@yahoo.fr"
  lastupdated = "2007/August/01"
  copyright = "Public Domain"
  mutopiatitle = "Moments Musicaux No. 3 in F Minor"
  mutopiacomposer = "SchubertF"
  mutopiainstrument = "Piano"
  mutopiaopus = "D.780 (Op. 94, No. 3)"
 footer = "Mutopia-2007/08/11-1023"
}

\version "2.11.24"

global =  {
  \key as \major
  \time 2/4
  \override Score.MetronomeMark #'transparent = ##t
  \tempo 4 = 80
}

% local macros
textCresc = { \set crescendoText = \markup { \italic "cresc." } \set crescendoSpanner = #'dashed-line }
  
% The first 34 bars of the piece (both hands).
righthand = \context Staff \relative c'\new Voice \with {
       \remove "Forbid_line_break_engraver"
     } {
	%1
	R2^\markup { \bold "Allegro moderato" } R2 \bar "||"
	\grace bes'16 as8-. as16 ( bes ) as8-. g-. |
	
	\appoggiatura { as16 [bes] } \stemUp <as c>4^> \appoggiatura { as16 [bes] } \stemUp <as c>4^> |
	\grace bes16 as8-. as16 ( bes ) as8-. <g c>-. | \grace c16 <as f'>4-> \grace c16 <as f'>4-> |
	<<
	  { \grace ges'16 \stemUp f8 f16 ^( ges f8 ) f } \\
	  { as,8 [ as a a ] }
	>>
	%8
	<<
	  { f'8 ( [bes16] ) } \\
	  { bes,8. }
	>>
	r16 <as f'>4 | <as c>16 ( <g bes> <f as> <g bes> )
	<<
	  { c16 (des) c (e) } \\
	  { as,8 <g bes> }
	>>
	<as c f>4 <as c f>4 |
	
	%11
	\grace bes16 as8-. as16 ( bes ) as8-. g-. |
	\appoggiatura { as16 [bes] } \stemUp <as c>4^> \appoggiatura { as16 [bes] } \stemUp <as c>4^> |
	\grace bes16 as8-. as16 ( bes ) as8-. <g c>-. | \grace c16 <as f'>4-> \grace c16 <as f'>4-> |
	
	%15
	<<
	  { \grace ges'16 \stemUp f8 f16 ^( ges f8 ) f } \\
	  { as,8 [ as a a ] }
	>>
	%
	<<
	  { f'8 ( [bes16] ) } \\
	  { bes,8. }
	>>
	r16 <as f'>4 | <as c>16 ( <g bes> <f as> <g bes> )
	<<
	  { c16 (des) c (e) } \\
	  { as,8 <g bes> }
	>>
	<as c f>4 <as c f>4 \bar "||"
	
	%19
	c-> c-> | c16 des es des des8. c16 | \grace c16 bes8 bes c16 ( bes as bes ) | bes4 ( c ) |
	%23
	\grace es16 <c as'>4-> \grace es16 <c as'>4-> | <es g>16 <des f> <c e> <des f> <des f>4 |
	
	%25
	<<
	  { f16 (es!) <des es>4 <des es>8 } \\
	  { <g, des'>8\noBeam g16 ( [as bes8] ) as16 g }
	>>
	<as c es>4 <as c es>4 |
	
	%27
	c-> c-> | c16 des es des des8. c16 | \grace c16 bes8 bes c16 ( bes as bes ) | bes4 ( c ) |
	%23
	\grace es16 <c as'>4-> \grace es16 <c as'>4-> | <es g>16 <des f> <c e> <des f> <des f>4 |
	
	%33
	<<
	  { f16 (es!) <des es>4 <des es>8 } \\
	  { <g, des'>8\noBeam g16 ( [as bes8] ) as16 g }
	>>
	<as c es>4 <as c es>4 \bar "||"
}

lefthand = \context Staff  \relative c \new Voice \with {
       \remove "Forbid_line_break_engraver"
     } {
	%1
	f8-. [ <c' f>-. f,-. <c' f>-. ] f,-. [ <c' f>-. f,-. <c' f>-. ] f, [ <c' f> f, <c' e> ] | f, [ <c' f> f, <c' f> ] f, <c' f> f, <c' e> |
	f, <c' f> f, <c' f> | des, <des' f> c, <c' es f> |
	%8
	bes, <bes' des f> f, <c' f> | c, <c' f> c, <c' e> | f, <c' f> f, <c' f>

	%
	f [ <c' f> f, <c' e> ] | f, [ <c' f> f, <c' f> ] f, <c' f> f, <c' e> |
	f, <c' f> f, <c' f> | des, <des' f> c, <c' es f> |
	%
	bes, <bes' des f> f, <c' f> | c, <c' f> c, <c' e> | f, <c' f> f, <c' f>
	
	%19
	\clef violin
	as' <c es as> as <c es as> | as <bes es g> as <bes es g> | as <des es g> as <des es g> |
	as <c es as> as <c es as> | as <c es as> as <c es as> |
	
	%24
	\clef bass
	des, <des' f> des, <des' f> | es, <bes' des es> es, <bes' des es> | as <c es> as <c es> |
	
	%27
	\clef violin
	as <c es as> as <c es as> | as <bes es g> as <bes es g> | as <des es g> as <des es g> |
	as <c es as> as <c es as> | as <c es as> as <c es as> |
	
	%32
	\clef bass
	des, <des' f> des, <des' f> | es, <bes' des es> es, <bes' des es> | as <c es> as <c es> |
}

\score {
    \context PianoStaff <<
	\new Staff = "treble" << 
	    \global
	    \clef violin
	    \righthand
	>>
	\new Staff = "bass" <<
	    \global
	    \clef bass
	    \lefthand
	>>
    >>
    \layout {
	\context {
	    \Score
	}
    }
}
