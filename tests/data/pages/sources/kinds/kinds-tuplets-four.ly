\version "2.24.1"
% automatically converted by musicxml2ly from kinds-tuplets-four.xml
\pointAndClickOff

\header {
    title =  "Four in the time of two"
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
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    \times 2/4  {
        c4 d4 e4 f4 }
    g4 e4 | % 2
    c4 \times 2/4 {
        e4 d4 c4 b4 }
    a4 \break | % 3
    \time 3/4  \times 2/4 {
        e'4 d4 c4 d4 }
    e4 | % 4
    g,4 \times 2/4 {
        a4 b4 c4 d4 }
    \bar "|."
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

