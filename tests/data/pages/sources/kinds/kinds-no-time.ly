\version "2.24.1"
% automatically converted by musicxml2ly from kinds-no-time.xml
\pointAndClickOff

\header {
    title =  "Without time"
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
PartPOneVoiceOne =  \relative es'' {
    \clef "treble" \time 4/4 \omit Staff.TimeSignature \key es \major | % 1
    es4 g4 bes4 g4 | % 2
    as2 f2 | % 3
    es8 [ f8 ] g8 [ as8 ] bes2 | % 4
    g4 es4 f2 \break | % 5
    bes,4 es4 d4 c4 | % 6
    bes2. r4 | % 7
    c8 [ d8 ] es8 [ f8 ] g4 as4 | % 8
    bes1 \break | % 9
    as4 g4 f4 es4 | \barNumberCheck #10
    d2 bes2 | % 11
    c4 es4 as4 c4 | % 12
    bes2 g2 \break | % 13
    f8 [ g8 ] as4 g8 [ f8 ] es4 | % 14
    d4 f4 bes,2 | % 15
    es2 g4 bes4 | % 16
    es1 \break | % 17
    d4 c4 bes4 as4 | % 18
    g2 es2 | % 19
    f4 as4 g4 f4 | \barNumberCheck #20
    es2 r2 | % 21
    bes4 c4 d4 es4 \break | % 22
    f2 g2 | % 23
    \key c \major c,4 e4 g4 e4 | % 24
    f2 d2 | % 25
    e8 [ f8 ] g8 [ a8 ] b2 | % 26
    c4 g4 e4 g4 | % 27
    d2 b2 | % 28
    c1 \bar "|."
    }


% The score definition
\score {
    <<
        
        \new Staff
        <<
            
            \context Staff << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \PartPOneVoiceOne }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

