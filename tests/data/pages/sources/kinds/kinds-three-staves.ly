\version "2.24.1"
% automatically converted by musicxml2ly from kinds-three-staves.xml
\pointAndClickOff

\header {
    title =  "Three staves"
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
    <c e g>4 <b d g>4 <a, c e>4 <b d g>4 | % 2
    <c e a>2 <a c f>2 | % 3
    g'8 [ b8 d8 g8 ] <b,, d g>2 | % 4
    <c' e g>4 <e, g c>4 <c e g>2 \break | % 5
    <d' f a>4 <a d f>4 <d, f a>2 | % 6
    <g b d>2 <b, d g>2 | % 7
    <c e g>1 \bar "|."
    }

PartPOneVoiceFive =  \relative e {
    \clef "bass" \numericTimeSignature\time 4/4 \key c \major | % 1
    <e g c>2 <g b d g>2 | % 2
    <a c e>4 <f a c>4 <c f a>2 | % 3
    d8 [ g8 b8 d8 ] <g, b d>2 | % 4
    <c e g>4 <g c e>4 <c, e g c>2 \break | % 5
    <f a d>2 <a d f>2 | % 6
    <b d g>4 <g b d>4 <d g b>2 | % 7
    <c e g c>1 \bar "|."
    }

PartPOneVoiceNine =  \relative c {
    \clef "bass" \numericTimeSignature\time 4/4 \key c \major | % 1
    <c g'>2 <g d'>2 | % 2
    <a e'>4 <e c'>4 <f c'>2 | % 3
    <g d'>2 g8 [ b8 d8 g8 ] | % 4
    <c, c'>2 <e, e'>2 \break | % 5
    <d' a'>2 <a f'>2 | % 6
    <g g'>4 <b g'>4 <g f'>2 | % 7
    <c, c'>1 \bar "|."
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

