% Joseph Haydn, String Quartet in B-flat major, Op. 1 No. 1, second movement (Menuet),
% without its trio (bars 1-34): defs.ily, vl_i_b.ily, vl_ii_b.ily, vla_b.ily and vc_b.ily of the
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

global_b = {
  \key b \major
  \time 3/4
}

tr = ^\markup { \hspace #0.6 \tiny \musicglyph #"scripts.trill" }

ViolinI_b = \relative b' {
  \global_b
  \repeat volta 2 {
    b2 \f b'4
    b8( a) a( g) g( f)
    f2( fis4)
    g4 r \tuplet 3/2 { b8( g es) }
    \barNumberCheck 5
    d4 r \tuplet 3/2 { es8( c a) }
    b4 r \tuplet 3/2 { d8( b g) }
    f2( es4) \tr
    d4 b' \tuplet 3/2 { d8( b g) }
    f2( es4) \tr
    \barNumberCheck 10
    d4 r r
  }
  \repeat volta 2 {
    c'2 f4
    f8( e) g( f) a( g)
    c,2 b'4
    b8( a ) c( b) d( c)
    \barNumberCheck 15
    c2 f4
    f8( e) e( d) d( c)
    \tuplet 3/2 { d8( c b) } a4 g \tr
    f2 r4
    f4-. f-. f-.
    \barNumberCheck 20
    fis8( g f es d c)
    es4-. es-. es-.
    e8( f es d c b)
    a8( c) es4 d
    \appoggiatura d4 c2 r4
    \barNumberCheck 25
    b2 b'4
    b8( a) a( g) g( f)
    f2( fis4)
    g4 r \tuplet 3/2 { b8( g es) }
    d4 r \tuplet 3/2 { es8( c a) }
    \barNumberCheck 30
    b4 r \tuplet 3/2 { d8( b g) }
    f2( es4) \tr
    d4 b' \tuplet 3/2 { d8( b g) }
    f2( es4) \tr
    d4 r r
  }
}

ViolinII_b = \relative d' {
  \global_b
  \repeat volta 2 {
    d2 \f g4
    g8( f) f( es) es( d)
    d4-.( d-. -.d)
    es4-.( es-. g-.)
    \barNumberCheck 5
    f4-.( f-.) \tuplet 3/2 { g8( es c) }
    d4 r r
    d2( c4)
    b4 r r
    d2( c4)
    \barNumberCheck 10
    b4 r r
  }
  \repeat volta 2 {
    a'4-.( a-. a-.)
    b4 r r
    g4-.( g-. g-.)
    f4 r r
    \barNumberCheck 15
    f4 a f
    c'4 b a
    b4 c c,
    f4 r r
    f'4-. f-. f-.
    \barNumberCheck 20
    fis8( g f es d c)
    es4-. es-. es-.
    e8( f es d c b)
    a4 c b
    \appoggiatura b4 a2 r4
    \barNumberCheck 25
    d,2 g4
    g8( f) f( es) es( d)
    d4-.( d-. -.d)
    es4-.( es-. g-.)
    f4-.( f-.) \tuplet 3/2 { g8( es c) }
    \barNumberCheck 30
    d4 r r
    d2( c4)
    b4 r r
    d2( c4)
    b4 r r
  }
}

Viola_b = \relative b {
  \global_b
  \clef alto
  \repeat volta 2 {
    b4-.( \f b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    \barNumberCheck 5
    b4-.( b-. b-.)
    b4 r r
    f'4-.( f-. f-.)
    b,4 r r
    f4-.( f-. f-.)
    \barNumberCheck 10
    b4 r r
  }
  \repeat volta 2 {
    f'4-.( f-. f-.)
    g4 r r
    <c, e>4-.( <c e>-. <c e>-.)
    <c f>4 r r
    \barNumberCheck 15
    R2.
    R2.
    R2.
    r4 f( es)
    d4 r r
    \barNumberCheck 20
    es'4-. es-. es-.
    c8( b) a( g) f( es)
    d4 r r
    r4 f f
    f4~ f8 es-. d-. c-.
    \barNumberCheck 25
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    \barNumberCheck 30
    b4 r r
    f'4-.( f-. f-.)
    b,4 r r
    f4-.( f-. f-.)
    b4 r r
  }
}

Cello_b = \relative b, {
  \global_b
  \clef bass
  \repeat volta 2 {
    b4-.( \f b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    \barNumberCheck 5
    b4-.( b-. b-.)
    b4 r r
    f'4-.( f-. f-.)
    b,4 r r
    f4-.( f-. f-.)
    \barNumberCheck 10
    b4 r r
  }
  \repeat volta 2 {
    f'4-.( f-. f-.)
    g4 r r
    e4-.( e-. e-.)
    f4 r r
    \barNumberCheck 15
    R2.
    R2.
    R2.
    r4 f( es)
    d4 r r
    \barNumberCheck 20
    es'4-. es-. es-.
    c8( b) a( g) f( es)
    d4 r r
    r4 f f
    f4~ f8 es-. d-. c-.
    \barNumberCheck 25
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    b4-.( b-. b-.)
    \barNumberCheck 30
    b4 r r
    f'4-.( f-. f-.)
    b,4 r r
    f4-.( f-. f-.)
    b4 r r
  }
}

\score {
  \new StaffGroup <<
    \new Staff \with { instrumentName = "Violin I" } \ViolinI_b
    \new Staff \with { instrumentName = "Violin II" } \ViolinII_b
    \new Staff \with { instrumentName = "Viola" } \Viola_b
    \new Staff \with { instrumentName = "Violoncello" } \Cello_b
  >>
  \layout { }
}
