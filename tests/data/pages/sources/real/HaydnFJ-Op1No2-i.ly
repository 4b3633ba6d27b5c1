% Joseph Haydn, String Quartet in E-flat major, Op. 1 No. 2, first movement (Allegro molto), its
% first part (bars 1-47): defs.ily, vl_i_a.ily, vl_ii_a.ily, vla_a.ily and vc_a.ily of the
% Mutopia edition (Urs Metzger, Creative Commons Attribution 4.0), in one file with a score
% block of ours.
\version "2.18.2"
\language "deutsch"

\header {
  title = "String Quartet in E-flat major"
  composer = "Joseph Haydn (1732-1809)"
  opus = "Op. 1 No. 2"
  mutopiacomposer = "HaydnFJ"
  mutopiainstrument = "String Quartet"
  date = "ca. 1757-62"
  source = "Trautwein & Comp, Berlin"
  style = "Classical"
  license = "Creative Commons Attribution 4.0"
  maintainer = "Urs Metzger"
  tagline = ##f
}

global_a = {
  \key es \major
  \time 3/8
  \tempo "Allegro molto"
  \override Beam.auto-knee-gap = #4.5
}

tr = ^\markup { \hspace #0.6 \tiny \musicglyph #"scripts.trill" }
pf = _\markup { \dynamic p \hspace #-0.5 \dynamic f }

ViolinI_a = \relative es' {
  \global_a
  \repeat volta 2 {
    <es es'>4 \f g'16( f)
    f8 r r
    <b, f'>4 as'16( g)
    g8 r r
    \barNumberCheck 5
    b4.~
    b16( c b as g f)
    es16( d f es g es)
    b4 as8 \tr
    g8 r r
    \barNumberCheck 10
    R4.
    r8 b \p b
    b4.~
    b8 b b
    b4.~
    \barNumberCheck 15
    b16( es d c) b8
    b4.~
    b16( es d c) b8
    c16( d es c) b8
    as16( b c as) g8
    \barNumberCheck 20
    f16( g as g f es)
    b'8 r r
    r8 f'( \f fis)
    g4.~
    g8 b g
    \barNumberCheck 25
    f4.~
    f8 d'16( b) g( f)
    es16( d es d) es8
    c'16( a) es'( c) a( es)
    d8 b'16( a b a)
    \barNumberCheck 30
    b8 d,,-. b'-.
    es,8-. g'16( fis g fis)
    \stemDown g8 \stemUp es,-. c-. \stemNeutral
    a8-. f'16( a) c-. es-.
    \tuplet 3/2 { d16( c b) } c4 \tr
    \barNumberCheck 35
    b4 r8
    r8 r a'( \p
    b8) f r
    r8 r a(
    b8) b,16( a) c( b)
    \barNumberCheck 40
    d16( \< c) es( d) g( f) \!
    f4 g16( \f f)
    es8 d c
    b4 r8
    R4.
    \barNumberCheck 45
    r8 r \tuplet 3/2 { es'16( \f c a) }
    b8 d, c \tr
    b4 r8
  }
}

ViolinII_a = \relative g' {
  \global_a
  \repeat volta 2 {
    g4 \f es'16( d)
    d8 r r
    d4 f16( es)
    es8 r r
    \barNumberCheck 5
    g4.~
    g16( as g f es d)
    es8 r r
    g,4 f8 \tr
    es8 r r
    \barNumberCheck 10
    g,4 \p es'16( d)
    d8 r r
    d4 f16( es)
    es8 r r
    g8( f) as-.
    \barNumberCheck 15
    g8 r r
    g8( f) as-.
    g8 r r
    as4 g8
    f4 es8
    \barNumberCheck 20
    c4 c8
    b8 r r
    r8 d' \f d
    es4.~
    es8 g es
    \barNumberCheck 25
    d4.~
    d8 r r
    c4.~
    c4.
    b8 r r
    \barNumberCheck 30
    r8 d,-. b'-.
    es,8-. r r
    r8 es-. c-.
    a8-. r r
    b'8 b, a
    \barNumberCheck 35
    b8 r d16( \p f)
    es16( f es f es f)
    d16( f d f d f)
    es16( f es f es f)
    d4 r8
    \barNumberCheck 40
    b'16( \< a) c( b) es( d) \!
    d4 es16( \f d)
    c8 b a
    b4 g'16( \p f)
    f8 r es16( d)
    \barNumberCheck 45
    d8 r c( \f
    d8) b a
    b4 r8
  }
}

Viola_a = \relative es' {
  \global_a
  \clef alto
  \repeat volta 2 {
    es4 \f r8
    b'8 r r
    b,4 r8
    es8 r r
    \barNumberCheck 5
    es8-. g-. b-.
    es8 r r
    R4.
    b,8 b b
    es8 r r
    \barNumberCheck 10
    es4 \p g16( f)
    f8 r r
    f4 as16( g)
    g8 r r
    es8( d) d-.
    \barNumberCheck 15
    es8 r r
    es8( d) d-.
    es8 r r
    R4.
    R4.
    \barNumberCheck 20
    as,4 a8
    b8 b'16( \f a b a)
    b4 r8
    b,8 b'16( a b a)
    b4 r8
    \barNumberCheck 25
    b,8 b'16( a b a)
    b8 r r
    g4.
    f4.
    f8 r r
    \barNumberCheck 30
    r8 d-. b'-.
    es,8-. r r
    r8 es-. c-.
    a8-. r f'
    f8 g f
    \barNumberCheck 35
    f8 r r
    r8 r c'( \p
    d8) b r
    r8 r c(
    d8) r r
    \barNumberCheck 40
    R4.
    b,8 \pf b' r
    es,8 \f f f,
    b8 r es'16( \p d)
    d8 r c16( b)
    \barNumberCheck 45
    b8 r f \f
    f8 f f
    b,4 r8
  }
}

Cello_a = \relative es {
  \global_a
  \clef bass
  \repeat volta 2 {
    es4 \f r8
    b'8 r r
    b,4 r8
    es8 r r
    \barNumberCheck 5
    es8-. g-. b-.
    es8 r r
    R4.
    b,8 b b
    es8 g b
    \barNumberCheck 10
    es,4 \p r8
    b'8 r r
    b,4 r8
    es8 r r
    es8( d) f-.
    \barNumberCheck 15
    es8 r r
    es8( d) f-.
    es8 r r
    R4.
    R4.
    \barNumberCheck 20
    as,4 a8
    b8 b'16( \f a b a)
    b4 r8
    b,8 b'16( a b a)
    b4 r8
    \barNumberCheck 25
    b,8 b'16( a b a)
    b8 r r
    b4.
    a4.
    b8 r r
    \barNumberCheck 30
    r8 d,-. b'-.
    es,8-. r r
    r8 es-. c-.
    a8-. r a'
    b8 es, f
    \barNumberCheck 35
    b,4 b'8 \p
    c8( a f)
    b8 b, b'
    c8( a f)
    b4 r8
    \barNumberCheck 40
    R4.
    b,8 \pf b' r
    es,8 \f f f,
    b4 r8
    R4.
    \barNumberCheck 45
    r8 r es( \f
    d8) f f,
    b4 r8
  }
}

\score {
  \new StaffGroup <<
    \new Staff \with { instrumentName = "Violin I" } \ViolinI_a
    \new Staff \with { instrumentName = "Violin II" } \ViolinII_a
    \new Staff \with { instrumentName = "Viola" } \Viola_a
    \new Staff \with { instrumentName = "Violoncello" } \Cello_a
  >>
  \layout { }
}
