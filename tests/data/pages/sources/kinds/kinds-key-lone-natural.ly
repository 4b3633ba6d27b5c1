\version "2.24.1"
% automatically converted by musicxml2ly from kinds-key-lone-natural.xml
\pointAndClickOff

\header {
    title =  "Lone natural"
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
PartPOneVoiceOne =  \relative bes' {
    \clef "treble" \time 2/4 \key bes \major | % 1
    bes2 | % 2
    d2 | % 3
    f2 | % 4
    \set Staff.keyAlterations = #`(( 2 . ,FLAT )) es2 | % 5
    b2 \break | % 6
    g2 | % 7
    \key f \major f2 | % 8
    bes2 | % 9
    a2 | \barNumberCheck #10
    \key c \major c2 | % 11
    e2 \break | % 12
    b2 | % 13
    \key bes \major bes2 | % 14
    es2 | % 15
    d2 | % 16
    \key f \major a2 | % 17
    e'2 | % 18
    bes2 \break | % 19
    \key g \major g2 | \barNumberCheck #20
    fis'2 | % 21
    b,2 | % 22
    \key c \major f'2 | % 23
    e2 | % 24
    c2 \bar "|."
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

