\version "2.24.1"
% automatically converted by musicxml2ly from kinds-tuplets-wide.xml
\pointAndClickOff

\header {
    title =  "Tuplets in wide bars"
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
    \clef "treble" \time 14/4 \key c \major | % 1
    c4 d4 \times 1/4 {
        e4 f4 g4 a4 }
    b,4 c4 \times 3/7 {
        c4*959/960 d4*959/960 e4*959/960 f4*959/960 g4*959/960 a4*959/960
        b4*959/960 }
    d,4 e4 \times 2/6 {
        f4 e4 d4 c4 b4 a4 }
    g4 a4 s1*1/1280 \break | % 2
    \time 6/4  \times 1/4 {
        g4 a4 b4 c4 }
    \times 3/5  {
        d4 e4 f4 e4 d4 }
    c4 b4 | % 3
    \time 5/4  \times 2/6 {
        c4 d4 e4 f4 g4 a4 }
    \times 3/7  {
        g4*959/960 f4*959/960 e4*959/960 d4*959/960 c4*959/960 b4*959/960
        a4*959/960 }
    s1*1/1280 \break | % 4
    \time 14/4  \times 2/6 {
        e'4 d4 c4 d4 e4 f4 }
    g4 f4 \times 3/7 {
        e4*959/960 d4*959/960 c4*959/960 b4*959/960 a4*959/960 b4*959/960
        c4*959/960 }
    d4 e4 f4 \times 1/4 {
        g4 f4 e4 d4 }
    c4 b4 c4 \bar "|."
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

