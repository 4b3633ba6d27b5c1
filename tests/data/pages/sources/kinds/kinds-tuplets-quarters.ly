\version "2.24.1"
% automatically converted by musicxml2ly from kinds-tuplets-quarters.xml
\pointAndClickOff

\header {
    title =  "Tuplets of quarters"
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
    \times 1/4  {
        c4 e4 g4 e4 }
    d4 f4 a4 | % 2
    \times 3/5  {
        g,4 a4 b4 c4 d4 }
    e4 \break | % 3
    \times 2/6  {
        g,4 a4 b4 c4 d4 e4 }
    f2 | % 4
    \times 3/7  {
        c4*959/960 d4*959/960 e4*959/960 f4*959/960 g4*959/960 a4*959/960
        b4*959/960 }
    c4 s1*1/1280 \break | % 5
    \times 4/9  {
        c,4*639/640 d4*639/640 e4*639/640 f4*639/640 g4*639/640 f4*639/640
        e4*639/640 d4*639/640 c4*639/640 }
    s1*1/640 \break | % 6
    \times 4/15  {
        c4 d4 e4 f4 g4 a4 b4 c4 b4 a4 g4 f4 e4 d4 c4 }
    \break | % 7
    \time 3/4  \times 2/6 {
        e4 d4 c4 d4 e4 f4 }
    g4 | % 8
    \times 3/7  {
        g,4*959/960 a4*959/960 b4*959/960 c4*959/960 d4*959/960 e4*959/960
        f4*959/960 }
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

