% Muzio Clementi, Sonatina Op. 36 No. 1, first movement (Spiritoso), from the Mutopia edition by
% Brian D. Rude (public domain); the copyright markup, the other two movements and the MIDI
% blocks left out.
\version "2.18.2"

\header {
title = "Sonatina"  composer = " M. Clementi, Opus 36 No. 1"
mutopiatitle = "Sonatina"
mutopiacomposer = "ClementiM"
mutopiaopus = "O 36"
mutopiainstrument = "Piano"
date = "19th C."
source = "Sonatina Album, G. Schirmer, Inc.  Copyright 1893"
style = "Classical"
license = "Public Domain"
maintainer = "Brian D. Rude"
footer = "Mutopia-2016/11/30-804"
tagline = ##f
}

    upperfirst = \relative c'' {
       \clef treble
       \key c \major
       \time 2/2

    \repeat volta 2 {               % begin part 1, treble
    c4^\markup {Spiritoso} e8 c g4 g    %1t
    c e8 c g4 g'            %2t
    f8 e d c b c b c            %3t
    d c b a g4 r            %4t
    c e8 c g4 g            %5t
    e' g8 e c4 e8 c            %6t
    d b c a b g a fis            %7t
    g a b c d e fis g            %8t
    a,4 a' a a                %9t
    b,8 c d e fis g a b            %10t
    c,4 c' c c                 %11t
    d,8 g b d c b a g            %12t
    fis e g fis a g fis e            %13t
    e d c b d c b a            %14t
    g2 r         }        %15t
    \repeat volta 2 {    b4 d8 b g4 g    %16t
    c ees8 c g4 g'            %17t
    f d ees c                %18t
    b8 c d b g4 g            %19t
    g'8 g, g' g, g' g, g' g,        %20t
    g' g, g' g, g' g, g' g,            %21t
    d' ees f d f ees d c            %22t
    <b g'>4 r r2            %23t
    c,4 e8 c g4 g            %24t
    c e8 c g4 g'            %25t
    f8 e d c b c b c            %26t
    d c b a g4 r            %27t
    c g8 c e4 e            %28t
    e c8 e g4 c            %29t
    <e, g> <d f> <c e> <b d>        %30t
    c8 d e f g a b c            %31t
    c,4 d' d d                %32t
    e,8 f g a b c d e            %33t
    f,4 f' f f                %34t
    g,8 c e g f e d c            %35t
    a' g f e d c b a            %36t
    g a f g e f d e            %37t
    c4 r r2        }          %38t
            }    % end part 1 treble

    lowerfirst = \relative c {
       \clef bass
       \key c \major
       \time 2/2

    \repeat volta 2 {    c4 r r2        %1b    begin first part bass
    c4 r r2                %2b
    c4 r c r                %3b
    g r g'8 f e d             %4b
    c4 r r2                %5b
    c'4 r r fis,                %6b
    g c, d d,                %7b
    g r r2                %8b
    fis'8 d' a d fis, d' a d        %9b
    g,4 r r2                %10b
    a8 d c d a d c d             %11b
    b4 r r2                %12b
     c4 r c, r                %13b
    d r d, r                %14b
    g8 b d g d,4 r    }        %15b
    \repeat volta 2 {    f''1        %16b
    ees                %17b
    b2 c                %18b
    g r                %19b
    f'4 g, d' g,            %20b
    ees' g, c g            %21b
    b r c r                %22b
    g g, g'8 f e d             %23b
    c4 r r2                %24b
    c4 r r2                %25b
    c4 r c r                %26b
    g r g8 f e d            %27b
    c4 r r2                %28b
    c'4 r r2                %29b
    g'4 r g, r                %30b
    c r r2                %31b
    b8 g' d g b, g' d g            %32b
    c,4 r r2                %33b
    d8 g f g d g f g             %34b
    e4 r r2                %35b
    f4 r f r                %36b
    g r g, r                %37b
    c,8 e g c c,4 r    }        %38b        end first part bass
    }

\score {
   \new PianoStaff <<
      \set PianoStaff.instrumentName = "Piano  "
      \new Staff = "upper" \upperfirst
      \new Staff = "lower" \lowerfirst
   >>
   \layout { }
}
