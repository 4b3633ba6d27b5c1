\version "2.24.1"
% automatically converted by musicxml2ly from kinds-clefs.xml
\pointAndClickOff

\header {
    title =  "Clef changes"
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
    c4 e4 \clef "bass" c,,4 e4 | % 2
    g,4 b4 d4 g4 | % 3
    \clef "alto" c4 d4 e4 f4 | % 4
    g2 \clef "treble" b4 d4 \break | % 5
    \clef "treble_8" c,,4 e4 g4 c4 | % 6
    a2 \clef "bass_8" c,,4 e4 | % 7
    \clef "treble^8" c''''4 e4 g4 c4 | % 8
    b,4 \clef "tenor" c,,4 a4 f4 \bar "|."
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

