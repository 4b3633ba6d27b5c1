% Joseph Haydn, String Quartet in E-flat major, Op. 1 No. 2, second movement (Menuetto) without
% its trio (bars 1-28): defs.ily, vl_i_b.ily, vl_ii_b.ily, vla_b.ily and vc_b.ily of the Mutopia
% edition (Urs Metzger, Creative Commons Attribution 4.0), in one file with a score block of ours.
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

global_b = {
  \key es \major
  \time 3/4
}

tr = ^\markup { \hspace #0.6 \tiny \musicglyph #"scripts.trill" }

acc = #(define-music-function
        (parser location note)
        (ly:music?)
        #{ { \acciaccatura  #note } #})

app = #(define-music-function
        (parser location note)
        (ly:music?)
        #{ { \appoggiatura #note } #})

ViolinI_b = \relative b' {
  \global_b
  \compressFullBarRests
  \repeat volta 2 {
    b4( \p es) g-.
    g4( as8.[) g16 f8. es16]
    d4( f ) b-.
    as4( g8.[) f16 es8. d16]
    \barNumberCheck 5
    c4( c') c-.
    \appoggiatura es,4 d2 \acciaccatura f8 \tuplet 3/2 { es( d c) }
    b4 \f \tuplet 3/2 { as'8( f as) } g4
    b,4 \tuplet 3/2 { as'8( f as) } g4
    b4 as8.[ g16 f8. es16]
    \barNumberCheck 10
    \appoggiatura es4 d2 r4
  }
  \repeat volta 2 {
    R2.
    R2.
    c'4 c c
    c4( d8.[) c16 b8. a16]
    \barNumberCheck 15
    g4 g \tuplet 3/2 { b8( a g) }
    g8( f) f4. b8
    \acciaccatura a8 \tuplet 3/2 { g8( f es) } d4 c \tr
    b2 r4
    R2. * 4
    as'4 \p as as8( b)
    as( g) g4 \tuplet 3/2 { c8( \f b as) }
    \barNumberCheck 25
    b4 es \tuplet 3/2 { f,8( g as) }
    as8( g) f( es) d( c)
    b4 g f \tr
    es2 r4
  }
}

ViolinII_b = \relative g' {
  \global_b
  \repeat volta 2 {
    r4 g \p es
    f2 as4
    b2 d,4
    es2 g4
    \barNumberCheck 5
    as4 g f
    b4 as g
    f2 \f g4
    f2 g4
    es4 c'8.[ b16 as8. g16]
    \barNumberCheck 10
    \appoggiatura g4 f2 r4
  }
  \repeat volta 2 {
    f4( b) d-.
    d4( es8.[) d16 c8. b16]
    a4 a a
    a4( b8.[) a16 g8. f16]
    \barNumberCheck 15
    es4 es \tuplet 3/2 { g8( f es) }
    es8( d) d4. b8
    \acciaccatura f'8 \tuplet 3/2 { es8( d c) } b4 a \tr
    b2 r4
    b4 \p b b
    \barNumberCheck 20
    c4 c c
    f4 f f8( as)
    as8( g) g2
    f'4 f f8( g)
    f8( es) es4 es, \f
    \barNumberCheck 25
    es2 b'4
    b2 r4
    g4 es d
    es2 r4
  }
}

Viola_b = \relative b' {
  \global_b
  \clef alto
  \compressFullBarRests
  \repeat volta 2 {
    R2. * 6
    b2. \f
    b2.
    g4 as as
    \barNumberCheck 10
    b4 f b,
  }
  \repeat volta 2 {
    r4 d' b
    c4 c, r
    f4 f f
    b4 b, r
    \barNumberCheck 15
    b'4 b b
    b,2 d4
    es4 f f,
    b4 g' \> f
    es4 \p es es8( g)
    \barNumberCheck 20
    g8( f) f2
    d4 d d
    es4 es es
    d4 d b
    es2 as4 \f
    \barNumberCheck 25
    g2 d4
    es2 r4
    es4 b' b,
    es4 b es,
  }
}

Cello_b = \relative d {
  \global_b
  \clef bass
  \compressFullBarRests
  \repeat volta 2 {
    R2. * 6
    d2 \f es4
    d2 es4
    g4 as as
    \barNumberCheck 10
    b4 f b,
  }
  \repeat volta 2 {
    r4 d' b
    c4 c, r
    f4 f f
    b4 b, r
    \barNumberCheck 15
    b'4 b b
    b,2 d4
    es4 f f,
    b4 b' \> as
    g4 \p g, g
    \barNumberCheck 20
    as4 as as
    b4 b b
    c4 c c
    d4 d b
    es2 as4 \f
    \barNumberCheck 25
    g2 d4
    es2 r4
    es4 b' b,
    es4 b es,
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
