\version "2.24.1"
% automatically converted by musicxml2ly from kinds-two-voices.xml
\pointAndClickOff

\header {
    title =  "Two voices"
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
PartPOneVoiceOne =  \relative e'' {
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    \stemUp e8 [ \stemUp d8 \stemUp c8 \stemUp d8 ] \stemUp e8 [ \stemUp
    f8 \stemUp g8 \stemUp e8 ] | % 2
    \stemUp g8 [ \stemUp f8 \stemUp e8 \stemUp d8 ] \stemUp c4 \stemUp d4
    | % 3
    \stemUp c8 [ \stemUp e8 ] \stemUp d8 [ \stemUp f8 ] \stemUp e8 [
    \stemUp g8 ] \stemUp f8 [ \stemUp a8 ] | % 4
    \stemUp g2 r4 \stemUp c,16 [ \stemUp d16 \stemUp e16 \stemUp f16 ]
    \break | % 5
    <e, c'>4 <f d'>4 <g e'>4 <a f'>4 | % 6
    <g e'>8 [ <a f'>8 ] <b g'>8 [ <c a'>8 ] <d b'>2 | % 7
    \stemUp <e g>8 [ \stemUp <d f>8 \stemUp <c e>8 \stemUp <d f>8 ]
    \stemUp <e g>2 | % 8
    \stemUp <c e>1 \bar "|."
    }

PartPOneVoiceTwo =  \relative c' {
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    \stemDown c1 | % 2
    \stemDown e2 \stemDown g2 | % 3
    \stemDown a2. r4 | % 4
    \stemDown c,8 [ \stemDown e8 \stemDown g8 \stemDown e8 ] \stemDown c2
    \break s1*2 | % 7
    \stemDown c2 \stemDown g4 r4 | % 8
    \stemDown c8 [ \stemDown d8 \stemDown e8 \stemDown f8 ] \stemDown g2
    \bar "|."
    }


% The score definition
\score {
    <<
        
        \new Staff
        <<
            
            \context Staff << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \voiceOne \PartPOneVoiceOne }
                \context Voice = "PartPOneVoiceTwo" {  \voiceTwo \PartPOneVoiceTwo }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

