% "Stuttgart", hymn tune by Christian Friedrich Witt, from the Mutopia edition by Steve Dunlop
% (public domain); the tagline markup, the MIDI block, the paper block and the ABC source in
% comments left out.
\header {
	title = "Stuttgart"
	composer = "Christian Friedrich Witt (1660-1716)"
	mutopiatitle = "Stuttgart (hymntune)"
	mutopiacomposer = "WittCF"
	mutopiainstrument = "Voice (SATB)"
	copyright = "Public Domain"
	maintainer = "Steve Dunlop"
	style = "Hymn"
	source = "www.cyberhymnal.org"
	lastupdated = "2008/1/12"
	footer = "Mutopia-2008/02/19-1296"
	tagline = ##f
}
\version "2.10.10"

Soprano = { \time 4/4  { \key g \major d'4 d' g' g' a' a' b' g' d'' d'' e'' c'' a' d'' b'2 b'4 b' a' b' g' a' g' fis' g' e' d' g' g' fis' g'2 ( g'2 )  \bar "|." } }
Alto = { { \key g \major d'4 d' b b e' d' d' d' d' g' g' g' g' fis' g'2 g'4 g' fis' fis' b e' d' d' d' c' b d' d' d' d'2 ( d'2 )  \bar "|." } }
Tenor = { { \key g \major b4 a g g g fis g b g b c' e' d' d' d'2 e'4 b c' b b a a a g g d' b a8 b c'4 b2 ( b2 )  \bar "|." } }
Bass = { { \key g \major g4 fis e d c d g g, b, g, c a, d d g2 e4 e e dis e cis d c b, c g, b,8 c d4 d g,2 ( g,2 )  \bar "|." } }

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
