\version "2.24.1"
% automatically converted by musicxml2ly from kinds-long-short.xml
\pointAndClickOff

\header {
    title =  "Long and short values"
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
    \clef "treble" \numericTimeSignature\time 4/2 \key c \major | % 1
    c\breve | % 2
    R1*2 | % 3
    a1. b2 | % 4
    r1. g2 \break | % 5
    \numericTimeSignature\time 4/4  c32 [ d32 e32 f32 g32 f32 e32 d32 ]
    c32. [ d64 e32. f64 g32. a64 b32. c64 ] r4 c,4 \break | % 6
    c64 [ d64 e64 f64 g64 a64 b64 c64 ] b64 [ a64 g64 f64 e64 d64 c64 b64
    ] r32 c32 [ d32 e32 ] r16 r32 c32 d2 \break | % 7
    c128 [ d128 e128 f128 g128 a128 b128 c128 ] r128 b128 [ a128 g128 f128
    e128 d128 c128 ] r64 c64. [ d128 ] r64. r128 r32. r4 c2 | % 8
    r8. c16 r16. d32 r8 e2 \bar "|."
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

