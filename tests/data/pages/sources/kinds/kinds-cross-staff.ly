\version "2.24.1"
% automatically converted by musicxml2ly from kinds-cross-staff.xml
\pointAndClickOff

\header {
    title =  "Cross-staff"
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
PartPOneVoiceOne =  \relative e' {
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    e8 [ c8 \change Staff="2" g8 c,8 ] g'8 [ \change Staff="1" c8 e8 g8
    ] | % 2
    \stemDown <e g>2 \stemDown <f a>2 \change Staff="2" | % 3
    g,,16 [ b16 d16 g16 \change Staff="1" b16 d16 g16 b16 ] d4 g4 | % 4
    c,8 [ g8 e8 \change Staff="2" c,8 ] e8 [ g8 \change Staff="1" c8 e8
    ] \break \change Staff="2" | % 5
    d,8 [ f8 \change Staff="1" a8 d8 ] f8 [ d8 a8 \change Staff="2" f8 ]
    \change Staff="1" | % 6
    \stemDown <d' g>4 \stemDown <e g>4 \stemDown <f a>4 \stemDown <g b>4
    \change Staff="2" | % 7
    c,,16 [ e16 g16 \change Staff="1" c16 ] e16 [ g16 c16 e16 ] g16 [ e16
    c16 g16 ] e16 [ c16 \change Staff="2" g16 e16 ] \change Staff="1" | % 8
    <c' e g>1 \bar "|."
    }

PartPOneVoiceFive =  \relative c, {
    \clef "bass" \numericTimeSignature\time 4/4 \key c \major | % 1
    c1 | % 2
    \stemUp c'2 \stemUp f2 | % 3
    r2 g,2 | % 4
    c,2 r2 \break | % 5
    d1 | % 6
    \stemUp b'4 \stemUp c4 \stemUp d4 \stemUp e4 | % 7
    c,1 | % 8
    <c c'>1 \bar "|."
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

