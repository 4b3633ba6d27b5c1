\version "2.24.1"
% automatically converted by musicxml2ly from kinds-octave-lines.xml
\pointAndClickOff

\header {
    title =  "Octave lines"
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
    c4 e4 g4 c4 | % 2
    \ottava #1 c4 e4 g4 c4 \ottava #0 | % 3
    \ottava #1 b4 a4 g4 f4 \ottava #0 | % 4
    e,2 c2 \break | % 5
    \ottava #1 d'4 f4 a4 d4 \ottava #0 | % 6
    g,,2 \ottava #1 c8 [ d8 e8 f8 ] \ottava #0 | % 7
    \ottava #1 g4 f4 e4 d4 | % 8
    c1 \ottava #0 \bar "|."
    }

PartPOneVoiceFive =  \relative c {
    \clef "bass" \numericTimeSignature\time 4/4 \key c \major | % 1
    c1 | % 2
    c1 | % 3
    \ottava #-1 c,4 g4 c4 e4 \ottava #0 | % 4
    c'1 \break | % 5
    c1 | % 6
    \ottava #-1 c,,2 \ottava #0 r2 | % 7
    \ottava #-1 g'8 [ a8 b8 c8 ] d8 [ e8 f8 g8 ] \ottava #0 | % 8
    c1 \bar "|."
    }


% The score definition
\score {
    <<
        
        \new PianoStaff
        <<
            
            \context Staff = "1" << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \PartPOneVoiceOne }
                >> \context Staff = "2" <<
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceFive" {  \PartPOneVoiceFive }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

