% Franz Schubert, "An die Musik" D. 547 (Franz von Schober), for voice and piano, from the Mutopia
% edition by Ph. Raynaud (public domain); the comment banners, the dynamics, the MIDI variables
% and both score blocks left out, with a score block of ours (voice, both verses, piano).
\version "2.11.30"
\include "italiano.ly"

\header {
 title = "An die Musik"
 composer = "Franz Schubert (1797-1828)"
 mutopiatitle = "An die Musik"
 mutopiacomposer = "SchubertF"
 mutopiapoet = "Franz von Schober (1798-1882)"
 mutopiaopus = "D 547 (Op. 88 No 4)"
 mutopiainstrument = "Voice, Piano"
 date = "1817"
 source = "C.F. Peters (Band I)"
 style = "Romantic"
 copyright = "Public Domain"
 maintainer = "Ph. Raynaud"
 footer = "Mutopia-2007/09/07-1001"
 tagline = ##f
}

meloNoteIntro = \relative do'' {
% 1 - 2
 R1
 R1
}

meloNoteCorps = \relative do'' {
 \repeat volta 2 {
% 3 23
 r4 la re re
% 4 24
 fad,2. si4
 \appoggiatura si8 re,4. re8 fad[( mi)] re[( mi)]
 fad4 re r2
 r4 la' si si
% 8 28
 dod,4. dod8 re4. re8
 fad8[( mi)] re[( mi)] fad2
 R1
 r4 re' mi4. sol,8
% 12 32
 fad4( la2) si8[( dod)]
 re4. fad8 mi[( dod)] la[( sol)]
 \appoggiatura sol8 fad4 fad r la
 si4. si8 si4 dod8[( re)]
% 16 36
 re4. re8 fad4. mi8
 \appoggiatura mi4 re2 r8 si dod re
 re4( fad,8) fad la4( dod,8) dod
 re2 r2
% 20 40
 R1
 R1
 R1
 } % fin du repeat
}

meloNoteFin = \relative do'' {
% 43
 R1
 \bar "|."
}

meloNotePart = {
 \clef treble
 \time 2/2
 \key re \major
 \set autoBeaming = ##f
 \meloNoteIntro \meloNoteCorps \meloNoteFin
}

poemeUn = \lyricmode {
 \set stanza = "1. "
% 3 - 9
 Du hol -- de Kunst, in wie -- viel grau -- en Stun -- den,
 Wo mich des Le -- bens wil -- der Kreis um -- strickt,
% 11 - 19
 Hast du mein Herz zu war -- mer Lieb ent -- zun -- den,
 Hast mich in ei -- ne beß -- re Welt ent -- rückt,
 in ei -- ne beß -- re Welt ent -- rückt.
}

poemeDeux = \lyricmode {
 \set stanza = "2. "
% 23 - 29
 Oft hat ein Seuf -- zer, dei -- ner Harf ent -- flos -- sen,
 Ein sü -- ßer, hei -- li -- ger Ak -- kord von dir
% 31 - 39
 Den Him -- mel beß -- rer Zei -- ten mir er -- schlos -- sen,
 Du hol -- de Kunst, ich dan -- ke dir da -- für,
 Du hol -- de Kunst, ich dan -- ke dir!
}

pianoHautNoteIntro = \relative do' {
% 1
 <la re fad>8[ <la re fad> <la re fad> <la re fad>] <la re fad>[ <la re fad> <la re fad> <la re fad>]
 <la re la'>->[ <la re la'> <la re la'> <la re la'>] <la dod sol'>[ <la dod sol'> <sol la dod mi> <sol la dod mi>]
}

pianoHautNoteCorps = \relative do {
 \repeat volta 2 {
% 3 23
 <fad la re>8[ <la re fad> <la re fad> <la re fad>] <la re fad>[ <la re fad> <la re fad> <la re fad>]
% 4 24
 <la re fad>8[ <la re fad> <la re fad> <la re fad>] <fad re' fad>[ <fad re' fad> <si re fad> <si re fad>]
 r8 <la re fad>[ <la re fad> <la re fad>] r <la dod sol'>[ <la dod sol'> <la dod sol'>]
 r8 <la re fad>[ <la re fad> <la re fad>] <la re fad>[ <la re fad> <la re fad> <la re fad>]
 <la re la'>8[ <la re la'> <la re la'> <la re la'>] <si re si'>[ <si re si'> <si re si'> <si re si'>] \clef bass
% 8 28
 r8 <mi, sol dod>[ <mi sol dod> <mi sol dod>] r <re fad re'>[ <re fad re'> <re fad re'>] \clef treble
 r8 <sol la mi'>[ <sol la mi'> <sol la mi'>] r <fad la fad'>[ <fad la fad'> <fad la fad'>]
 <la dod mi>8[ <la dod mi> <la dod la'> <la dod la'>] <si re la'>[ <si re la'> <dod mi la> <dod mi la>]
 <re fad la>8[ <re fad la> <re fad la> <re fad la>] <mi sol la>[ <mi sol la> <mi sol la> <mi sol la>]
% 12 32
 <re fad la>8[ <re fad la> <dod mi la> <dod mi la>] <si re la'>[ <si re la'> <dod mi la> <dod mi la>]
 <re fad la>8[ <re fad la> <re fad la> <re fad la>] <mi sol la>[ <mi sol la> <mi sol la> <mi sol la>]
 r8 <la, re fad>[ <la re fad> <la re fad>] <la dod sol'>[ <la dod sol'> <do re la'> <do re la'>]
 r8 <si re si'>[ <si re si'> <si re si'>] r <re fa si>[ <re fa si> <re fa si>]
% 16 36
 r8 <re fad! la>[ <re fad la> <re fad la>] r <mi fad dod'>[ <mi fad dod'> <mi sol dod>]
 r8 <re fad re'>[ <re fad re'> <re fad re'>] r <re fa si>[ <re fa si> <re fa si>]
 r8 <re fad! la>[ <re fad la> <re fad la>] r <sol, la dod>[ <sol la dod> <sol la dod>]
 <fad la re>8[ <re' fad re'> <re fad re'> <re fad re'>] <re fad re'>[ <re fad re'> <mi sol dod> <fad la re>]
% 20 40
 << { <la dod>8^>[ ^(<sol si>) <re sol si>^. <re sol si>^.] <re sol si>[ <si sol' si> <re sol si> <mi sol si>] } \\
    { re4 } >>
 <sol si>8[( <la, fad' la>) <la fad' la>_. <la fad' la>_.] <la fad' la>[ <la fad' la> <dod fad la> <re fad la>]
 << { <red fad la>8^>[ ^(<mi sol>) <si mi sol>^. <si mi sol>^.] <dod mi sol>^>[ _(<sol la dod mi>) <sol la dod mi>_. <sol la dod mi>_.] } \\
    { si4 } >>
 } % fin du repeat
}

pianoHautNoteFin = \relative do' {
% 43
 <sol la dod mi>8^>[( <fad la re>) <fad la re>-. <fad la re>-.] <fad la re>4 r4
}

pianoHautNotePart = {
 \clef treble
 \time 2/2
 \key re \major
 \set autoBeaming = ##f
 \pianoHautNoteIntro \pianoHautNoteCorps \pianoHautNoteFin
}

pianoBasNoteIntro = \relative do {
% 1
 r4 la( re) re^.
 fad,2 la4-. la,-.
}

pianoBasNoteCorps = \relative do, {
 \repeat volta 2 {
% 3 23
 re4 r r2
% 4 24
 r4 fad( si) sold-.
 la4 r la r
 re4^. la( re) re^.
 fad,2(sol)
% 8 28
 la4( lad si2)
 dod( re)
 la4( la' sold sol)
 fad4( re dod la)
% 12 32
 re4( la8[ la'] sold4 sol)
 fad4(re dod4. la8)
 re2( mi4 fad)
 sol2( sold)
% 16 36
 la2( lad)
 si2( sold)
 la2( la,)
 re4 r r2
% 20 40
 <sol,, sol'>2 r8 sol'-.[ si-. dod-.]
 <re, re'>2 r8 re'^.[ mi^. fad^.]
 <sol, sol'>2 la
 } % fin du repeat
}

pianoBasNoteFin = \relative do, {
% 43
 <re re'>2. r4
}

pianoBasNotePart = {
 \clef bass
 \time 2/2
 \key re \major
 \set autoBeaming = ##f
 \pianoBasNoteIntro \pianoBasNoteCorps \pianoBasNoteFin
}

\score {
 <<
  \new Staff \new Voice = "mel" { \meloNotePart }
  \new Lyrics \lyricsto "mel" \poemeUn
  \new Lyrics \lyricsto "mel" \poemeDeux
  \new PianoStaff <<
   \new Staff = "up" { \pianoHautNotePart }
   \new Staff = "down" { \pianoBasNotePart }
  >>
 >>
 \layout { }
}
