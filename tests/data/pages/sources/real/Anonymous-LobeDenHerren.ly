% "Lobe den Herren", hymn tune (Stralsund Gesangbuch 1665, arranged by William S. Bennett), from
% the Mutopia edition by Steve Dunlop (public domain); the tagline markup, the MIDI block, the
% paper block and the ABC source in comments left out.
\header {
	title = "Lobe den Herren"
	composer = "Anonymous; Stralsund Gesangbuch, 1665, arr. William S. Bennett (1816-1875), 1864"
	mutopiatitle = "Lobe den Herren (hymntune)"
	mutopiacomposer = "Anonymous"
	mutopiainstrument = "Voice (SATB)"
	copyright = "Public Domain"
	date = "1665"
	maintainer = "Steve Dunlop"
	style = "Hymn"
	source = "www.cyberhymnal.org"
	lastupdated = "2008/1/12"
	footer = "Mutopia-2008/01/13-1256"
	tagline = ##f
}
\version "2.10.10"

Soprano = { \time 3/4  \transpose g f { \key g \major g'4 g' d'' b'4. a'8 g'4 fis' e' d' e' fis' g' a'2. g' g'4 g' d'' b'4. a'8 g'4 fis' e' d' e' fis' g' a'2. g' d''4 d'' d'' e''2. ( b'4 ) c'' d'' d''4. c''8 b'4 a'2. d'4 e' fis' g' a' b' a'2. g'  \bar "|." } }
Alto = { \transpose g f { \key g \major d'4 e' d' d'4. fis'8 e'4 d' c' b c' c' b e' d' c' b2. d'4 e' d' d'4. fis'8 e'4 d' c' b c' c' b e' d' c' b2. d'4 fis' g' g'2. g'4 g' d'' g'8 fis' e' e' d'4 d'2. d'4 c' c' b d' d' e' d' c' b2.  \bar "|." } }
Tenor = { \transpose g f { \key g \major b4 b a d'4. c'8 b4 b8 a g4 g g a g g fis2 g2. b4 b a d'4. c'8 b4 b8 a g4 g g a g g fis2 g2. b4 c' d' c'2. d'4 c' a g g g fis2. g4 g a g fis g g fis2 g2.  \bar "|." } }
Bass = { \transpose g f { \key g \major g4 e fis g4. d8 e4 b, c g, c a, e c d2 g,2. g4 e fis g4. d8 e4 b, c g, c a, e c d2 g,2. g4 a b c'2. g4 e d b, c g, d2. b,4 c a, e d b, c d2 g,2.  \bar "|." } }

  \score {
    \context GrandStaff <<
      \context Staff = upper <<
        \set Staff.printPartCombineTexts = ##f
        \partcombine
        {   #(set-accidental-style 'modern-cautionary) \Soprano }
        { \Alto}
      >>  
      \context Staff = lower <<
        \set Staff.printPartCombineTexts = ##f
        \clef bass
        \partcombine	{  #(set-accidental-style 'modern-cautionary) \Tenor }
        { \Bass }
      >>  
    >>
\layout {
  \context {
    \Score
    \override SpacingSpanner #'shortest-duration-space = #2.8
    \override SpacingSpanner #'spacing-increment = #0.6
    \override SpacingSpanner #'base-shortest-duration = #(ly:make-moment 1 8)
    \remove "Bar_number_engraver"
  }
  }
}
