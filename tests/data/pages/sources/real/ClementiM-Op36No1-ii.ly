% Muzio Clementi, Sonatina Op. 36 No. 1, second movement (Andante), from the Mutopia edition by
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

uppersecond = \relative c'' {\clef treble   \key f \major       \time 3/4
    \tupletSpan 4


                % begin part 2, treble
    c2^\markup {Andante} f4                %1t
    a,2 c4                        %2t
    f,2 g4^\trill   \grace {f16[ g]}                %3t
    a4 \tuplet 3/2 {f8[ a c] f f f}                %4t
    d4 \tuplet 3/2 {f,8[ bes d] f f f}                %5g
    c4 \tuplet 3/2 {a'8[ g f] e d c                %6t
    c[ e, g] c[ f, a] c[ f, a]}                %7t
    c8. a16 g4 r                    %8t
    \tuplet 3/2 {<d' f>8[ <d f> <d f>] <c e>[ <c e> <c e>] <b d> <b d> <b d>}        %9t
    g'4 \tuplet 3/2 {g,8[ a b] c d e                %10t
    a,[ f' d] <e, c'>[ <e c'> <e c'>] <d b'> <d b'> <d b'>}    %11t
    <f d'>2 <e c'>4                    %12t
    \tuplet 3/2 {c'8[ c c] ees[ d c] bes a g            %13t
    fis[ a d,] g[ bes d,] a' c d,                %14t
    bes'[ bes bes] d[ c bes] a g f                 %15t
    e[ g c,] f[ a c] <a c> <g bes> <f a>}            %16t
    <f a>4 \tuplet 3/2 {<e g>8[ <a c> <a c>] <a c> <g bes> <f a>}        %17t
    <f a>4 <e g> r                    %18t
    c'2 f4                        %19t
    a,2 c4                        %20t
    ees,2 ees4^\trill  \grace {d16[ ees]}            %21t
    \tuplet 3/2 {d8[ f bes] d[ d d]} d4            %22t
    \tuplet 3/2 { <g, bes>8[ <g bes> <g bes>] <f a>[ <f a> <f a>] <e g> <e g> <e g>     }    %23t
    c'8. f,16 \tuplet 3/2 {f'8[ e d] c bes a            %24t
    g bes d} f,4 g^\trill  \grace {f16[ g]}            %25t
    f2.    \bar "|."        }            %26t    end second part, treble

lowersecond = \relative c {    \clef bass \key f \major \time 3/4
    \tupletSpan 4

                        %     begin second part bass
    \tuplet 3/2 {f8[ a c] f,[ a c] f, a c        %1b
    f,[a c] f,[ a c] f, a c                %2b
    c,[ f a] c,[ f a] c, e g                %3b
    f[ a c]} r4 r                %4b
    \tuplet 3/2 {f,8 bes d} r4 r            %5b
    \tuplet 3/2 { f,8[ a c] f,[ a c] f, a c}        %6b
    bes4 a f                    %7b
    \tuplet 3/2 { c8[ f a] c,[ e g] c, e g}        %8b
    g,2 f'4                    %9b
    \tuplet 3/2 {e8 g c} e,2            %10b
    f4 g g,                    %11b
    c, g' c                    %12b
    r4 r r                    %13b
    c' bes fis                    %14b
    g r r                    %15b
    bes a f                    %16b
    \tuplet 3/2 {c8 c' c} c4 r            %17b
    \tuplet 3/2 {c,8[ c' c] c[ d c] bes a g        %18b
    f[ a c] f,[ a c] f, a c                %19b
    f,[ a c] f,[ a c] f, a c                %20b
    f,[ a c] f,[ a c] f, a c    }            %21b
    bes2 r4                    %22b
    c,,2 bes'4                    %23b
    \tuplet 3/2 { a8[ c f] a,[ c f] a, c f        %24b
    bes,[ d g] c,[ f a] c, e g            %25b
    f,[ a c] f c a } f4        }        %26b        end second part bass

\score {
   \new PianoStaff <<
      \set PianoStaff.instrumentName = "Piano  "
      \new Staff = "upper" \uppersecond
      \new Staff = "lower" \lowersecond
   >>
   \layout { }
}
