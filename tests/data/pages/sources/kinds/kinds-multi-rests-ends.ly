\version "2.24.1"
% automatically converted by musicxml2ly from kinds-multi-rests-ends.xml
\pointAndClickOff

\header {
    title =  "Horn II"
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
    R1*3 \break | % 6
    d1 | % 7
    R1*4 | % 11
    e2 c2 | % 12
    R1*4 \break | % 16
    g1 | % 17
    R1*18 \break | % 35
    \time 3/4  c2. | % 36
    R2.*4 | \barNumberCheck #40
    e4 d4 c4 | % 41
    R2.*3 \break | % 44
    \numericTimeSignature\time 2/2  g1 | % 45
    R1*4 | % 49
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

