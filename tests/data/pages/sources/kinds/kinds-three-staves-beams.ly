\version "2.24.1"
% automatically converted by musicxml2ly from kinds-three-staves-beams.xml
\pointAndClickOff

\header {
    title =  "Beams across staves"
    copyright =  "Written for Cantorelle's test pages"
    }

#(set-global-staff-size 18.571428571428573)
\paper {
    
    paper-width = 19.5\cm
    paper-height = 27.58\cm
    top-margin = 1.39\cm
    bottom-margin = 1.39\cm
    left-margin = 1.39\cm
    right-margin = 1.39\cm
    }
\layout {
    \context { \Score
        autoBeaming = ##f
        }
    }
PartPOneVoiceOne =  \relative e'' {
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    <e g c>2 <d f b>2 | % 2
    \stemUp g2 \stemUp a2 | % 3
    <c, e a>2 <b d g>2 \break | % 4
    \stemUp c'2 \stemUp b2 | % 5
    \stemUp a2 \stemUp g2 | % 6
    <c, e g>1 \break | % 7
    \stemUp c'1 | % 8
    \stemUp a1 | % 9
    <e g c>1 \bar "|."
    }

PartPOneVoiceFive =  \relative c' {
    \clef "treble" \numericTimeSignature\time 4/4 \key c \major | % 1
    <c e g>2 <b d g>2 \change Staff="3" | % 2
    \stemUp <c, e g>8 [ \stemUp <e g c>8 \change Staff="1" \stemDown
    <c'' e g>8 \stemDown <e g c>8 ] \change Staff="3" \stemUp <d,, f a>8
    [ \stemUp <f a d>8 \change Staff="1" \stemDown <d'' f a>8 \stemDown
    <f a d>8 ] \change Staff="2" | % 3
    <a,, c e>2 <g b d>2 \break \change Staff="3" | % 4
    \stemUp <c, e g>8 [ \stemUp <g' c>8 \change Staff="2" \stemDown <e'
        g c>8 \stemDown <g c e>8 ] \change Staff="3" \stemUp <b,, d g>8
    [ \stemUp <g' b>8 \change Staff="2" \stemDown <d' g b>8 \stemDown <g
        b d>8 ] \change Staff="3" | % 5
    \stemUp <f,, a c>8 [ \stemUp <a c f>8 \stemUp <c f a>8 \change
    Staff="1" \stemDown <c'' f a>8 ] \change Staff="3" \stemUp <g,, b d>8
    [ \stemUp <b d g>8 \stemUp <d g b>8 \change Staff="1" \stemDown <d''
        g b>8 ] \change Staff="2" | % 6
    <c, e g>1 \break \change Staff="1" | % 7
    \stemDown <c' e g>8 [ \stemDown <a c e>8 \change Staff="3" \stemUp
    <e, g c>8 \stemUp <c e g>8 ] \change Staff="2" r2 | % 8
    r2 \change Staff="1" \stemDown <d'' f a>8 [ \change Staff="3"
    \stemUp <d,, f a>8 \stemUp <f a d>8 \change Staff="1" \stemDown <f''
        a d>8 ] \change Staff="2" | % 9
    <g,, c e>1 \bar "|."
    }

PartPOneVoiceNine =  \relative c {
    \clef "bass" \numericTimeSignature\time 4/4 \key c \major | % 1
    <c g'>2 <g d'>2 | % 2
    c,1 | % 3
    <a' e'>2 <g d'>2 \break | % 4
    c,1 | % 5
    c1 | % 6
    <c c'>1 \break | % 7
    c1 | % 8
    c1 | % 9
    <c g'>1 \bar "|."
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
                >> \context Staff = "3" <<
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceNine" {  \PartPOneVoiceNine }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

