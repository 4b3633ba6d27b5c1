\version "2.24.1"
% automatically converted by musicxml2ly from kinds-longa-bass.xml
\pointAndClickOff

\header {
    title =  "Longas in the bass"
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
PartPOneVoiceOne =  \relative c {
    \clef "bass" \time 4/1 \key c \major | % 1
    c\longa | % 2
    g'\longa | % 3
    R1*4 \break | % 4
    g,\breve b\breve | % 5
    a'\longa | % 6
    c\longa \break | % 7
    e,\longa | % 8
    d\breve r\breve | % 9
    f,\longa | \barNumberCheck #10
    b\longa \bar "|."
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

