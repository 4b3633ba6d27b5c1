\version "2.24.1"
% automatically converted by musicxml2ly from kinds-key-eight-flats.xml
\pointAndClickOff

\header {
    title =  "Eight flats"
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
PartPOneVoiceOne =  \relative ces'' {
    \clef "treble" \time 2/4 \key ces \major | % 1
    ces2 | % 2
    as2 | % 3
    ges2 | % 4
    es'2 | % 5
    \key fes \major beses2 | % 6
    fes2 \break | % 7
    des'2 | % 8
    ces2 | % 9
    \key ces \major bes2 | \barNumberCheck #10
    as2 | % 11
    ges2 | % 12
    fes2 \break | % 13
    es'2 | % 14
    des2 | % 15
    ges,2 | % 16
    ces2 \bar "|."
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

