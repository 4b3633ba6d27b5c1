\version "2.24.1"
% automatically converted by musicxml2ly from kinds-multi-rests.xml
\pointAndClickOff

\header {
    title =  Horn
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
        skipBars = ##t
        autoBeaming = ##f
        }
    }
PartPOneVoiceOne =  \relative c'' {
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    c4 e4 g2 | % 2
    f2 e2 | % 3
    R1*3 | % 6
    d4 e4 f4 d4 | % 7
    c1 \break | % 8
    R1*2 | \barNumberCheck #10
    g2 c2 | % 11
    R1*4 | % 15
    e4 d4 c2 \break | % 16
    R1*12 | % 28
    g4 a4 b4 c4 | % 29
    R1*5 \break | % 34
    c2 r2 | % 35
    R1*3 | % 38
    e2 g2 | % 39
    R1*6 | % 45
    c,1 \bar "|."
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

