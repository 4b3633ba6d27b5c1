% Joseph Haydn, String Quartet in B-flat major, Op. 1 No. 1, first movement (Presto),
% its first part (bars 1-24): defs.ily, vl_i_a.ily, vl_ii_a.ily, vla_a.ily and vc_a.ily of the
% Mutopia edition (Urs Metzger, Creative Commons Attribution 4.0), in one file with a score
% block of ours.
\version "2.18.2"
\language "deutsch"

\header {
  title = "String Quartet in B-flat major"
  composer = "Joseph Haydn (1732-1809)"
  opus = "Op. 1 No. 1"
  mutopiacomposer = "HaydnFJ"
  mutopiainstrument = "String Quartet"
  date = "ca. 1757-62"
  source = "Trautwein & Comp, Berlin"
  style = "Classical"
  license = "Creative Commons Attribution 4.0"
  maintainer = "Urs Metzger"
  footer = "Mutopia-2018/02/08-2213"
  tagline = ##f
}

global_a = {
  \key b \major
  \time 6/8
  \partial 8
  \tempo "Presto"
}

ViolinI_a = \relative b {
  \global_a
  \repeat volta 2 {
    b8 \f
    b4 d8 d4 f8
    f4 b8 b4 f'8 \p
    f8( b) g-. f4 r8
    r4 r8 r4 b,,8 \f
    \barNumberCheck 5
    b4 d8 d4 f8
    f4 b8 b4 d8 \p
    c8( f) d-. c4 r8
    r4 r8 r4 d8 \f
    b'8( g) e-. f( c) c-.
    \barNumberCheck 10
    g'8( e) b-. a( c) c-.
    d8( b) g c( a) f-.
    e8( b') b-. b( a) c-.
    b'8( g) e-. f( c) c-.
    g'8( e) b-. a( c) c-.
    \barNumberCheck 15
    d8-. d( e) f-. f( g)
    a8-. a( b) c4 r8
    b16( g e) c-. b-. g-. f4 r8
    b'16( g e) c-. b-. g-. f4 r8
    b'16( g e) c-. b-. g-. f( a c) e-. f-. a
    \barNumberCheck 20
    b16( g e) c-. b-. g-. f4 a,8
    b8-. b( c) d( f) a,-.
    b8( g') e-. f r g \prall \p
    f8 r g \prall f-. f-. g \prall
    f4 r8 r4
  }
}

ViolinII_a = \relative b {
  \global_a
  \repeat volta 2 {
    b8 \f
    b4 d8 d4 f8
    f4 b8 b4 d8 \p
    d4 es8 d4 d8
    c8( d es) d4 b,8 \f
    \barNumberCheck 5
    b4 d8 d4 f8
    f4 b8 b4 b8 \p
    a4 b8 a4 c8
    c8( d es) d4 r8
    d8( \f b) g-. f( a) r
    \barNumberCheck 10
    b8( g) e-. f4 r8
    d8( g) b-. c,( f) a-.
    b,8( e) e-. f4 r8
    r4 r8 c( e) f-.
    c8( g') g-. f( a) a-.
    \barNumberCheck 15
    b8-. b( c) d-. d( e)
    f8-. f( g) a4 r8
    e,8-. e-.e-. f-. c'16( a) g( f)
    e8-. e-.e-. f-. c'16( a) g( f)
    e8 e e f f f
    \barNumberCheck 20
    e8 e e f4 a,8
    b8-. b( c) d( f) a,-.
    b8( g') e-. f r e \prall \p
    f8 r e \prall f-. f-. e \prall
    f4 r8 r4
  }
}

Viola_a = \relative b {
  \global_a
  \clef alto
  \repeat volta 2 {
    b8 \f
    b4 d8 d4 f8
    f4 b8 b4 r8
    r4 r8 r4 b8 \p
    a8( b c) b4 b,8 \f
    \barNumberCheck 5
    b4 d8 d4 f8
    f4 b8 b4 r8
    r4 r8 r4 a8 \p
    a8( b c) b4 r8
    r4 b8-. \f a( f) r
    \barNumberCheck 10
    r4 g8-. f( a) r
    b4. a
    g4 c,8 f4 r8
    g4. a8 g f
    e8 c e f4 r8
    \barNumberCheck 15
    R2.
    R2.
    g8 g g a a a
    g8 g g a a a
    g8 g g a a a
    \barNumberCheck 20
    g8 g c, f4 a,8
    b8-. b( c) d( f) a,-.
    b4 g8 a r c( \p
    f8) r c( f4) c8(
    f4) r8 r4
  }
}

Cello_a = \relative b, {
  \global_a
  \clef bass
  \repeat volta 2 {
    b8 \f
    b4 d8 d4 f8
    f4 b8 b4 r8
    r4 r8 r4 f8 \p
    f8 f f b,4 b8 \f
    \barNumberCheck 5
    b4 d8 d4 f8
    f4 b8 b4 r8
    r4 r8 r4 f8 \p
    f8 f f b,4 r8
    r4 c'8-. \f a( f) r
    \barNumberCheck 10
    r4 c8-. f( a) r
    b4. a
    g4 c,8 f4 r8
    c8 c' b a g f
    e8 c e f4 r8
    \barNumberCheck 15
    R2.
    R2.
    c8 c c c c c
    c8 c c c c c
    c8 c c c c c
    \barNumberCheck 20
    c8 c c f4 a,8
    b8-. b( c) d( f) a,-.
    b4 c8 f r c( \p
    f8) r c( f4) c8(
    f4) r8 r4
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
