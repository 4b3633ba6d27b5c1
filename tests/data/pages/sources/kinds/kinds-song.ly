\version "2.24.1"
% automatically converted by musicxml2ly from kinds-song.xml
\pointAndClickOff

\header {
    title =  Liedtest
    copyright =  "Written for Cantorelle's test pages"
    }

#(set-global-staff-size 20.0)
\paper {
    
    paper-width = 21.0\cm
    paper-height = 29.7\cm
    top-margin = 1.5\cm
    bottom-margin = 1.5\cm
    left-margin = 1.5\cm
    right-margin = 1.5\cm
    }
\layout {
    \context { \Score
        autoBeaming = ##f
        }
    }
PartPOneVoiceOne =  \relative c'' {
    \clef "treble" \time 3/4 \key as \major | % 1
    c4 c4 bes4 | % 2
    as2 g4 | % 3
    f4 g4 as4 | % 4
    bes2. \break | % 5
    c4 des4 c4 | % 6
    bes4 as4 g4 | % 7
    as2. | % 8
    c2 r4 \break | % 9
    es4 des4 c4 | \barNumberCheck #10
    bes2 as4 | % 11
    g4 as4 bes4 | % 12
    c2. \break | % 13
    des4 c4 bes4 | % 14
    as4 g4 f4 | % 15
    es4 g4 bes4 | % 16
    as2. \break | % 17
    c4 c4 des4 | % 18
    c4 bes4 as4 | % 19
    g4 as4 bes4 | \barNumberCheck #20
    as2. \bar "|."
    }

PartPOneVoiceOneLyricsOne =  \lyricmode {\set ignoreMelismata = ##t
    "Sü" -- ßer Ge -- sang klingt gol -- den im "Licht " __ ge -- gen
    die Ber -- ge ge -- "hen " __ und Glo -- cken und gan -- ze Ge --
    bir -- ge "gern " __ ge -- sun -- gen gut ge -- sehn im Tal ge --
    tra -- "gen " __ Sü -- ße Ge -- sän -- ge gol -- den ge -- "hen " __
    }

PartPOneVoiceOneLyricsTwo =  \lyricmode {\set ignoreMelismata = ##t
    "Lei" -- se Ge -- bet klingt lan -- ge im "Wind " __ gan -- ze Ge
    -- bir -- ge glü -- "hen " __ im Gar -- ten ge -- hen die Geis --
    ter "gleich " __ gol -- den ge -- tra -- gen weit ge -- gen die
    "Nacht " __ ge -- hen die Glo -- cken "gern " __ gan -- ze Ta -- ge
    "lang " __
    }


% The score definition
\score {
    <<
        
        \new Staff
        <<
            
            \context Staff << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \PartPOneVoiceOne }
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "1." \PartPOneVoiceOneLyricsOne }
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "2." \PartPOneVoiceOneLyricsTwo }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

