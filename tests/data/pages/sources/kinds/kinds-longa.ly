\version "2.24.1"
% automatically converted by musicxml2ly from kinds-longa.xml
\pointAndClickOff

\header {
    title =  Longas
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
    \clef "treble" \time 4/1 \key c \major | % 1
    c\longa | % 2
    g\breve a1 b1 \break | % 3
    R1*4 | % 4
    d1 e1 f\breve \break | % 5
    e\longa | % 6
    r\breve d\breve \break | % 7
    c\breve e\breve | % 8
    c\longa \bar "|."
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

