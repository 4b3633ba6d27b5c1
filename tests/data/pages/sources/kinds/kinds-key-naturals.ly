\version "2.24.1"
% automatically converted by musicxml2ly from kinds-key-naturals.xml
\pointAndClickOff

\header {
    title =  "Key change"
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
PartPOneVoiceOne =  \relative d'' {
    \clef "treble" \time 2/4 \key d \major | % 1
    d8 [ e8 ] fis8 [ g8 ] | % 2
    a4 fis4 | % 3
    g8 [ e8 ] cis4 | % 4
    d2 \break | % 5
    b8 [ cis8 ] d8 [ e8 ] | % 6
    fis8. [ e32 d32 ] cis4 | % 7
    e8 [ fis8 ] g8 [ e8 ] | % 8
    d4 r4 \break | % 9
    \key ces \major c4 bes4 | \barNumberCheck #10
    as8 [ ges8 ] fes8 [ ges8 ] | % 11
    des'8. [ c32 des32 ] es4 | % 12
    ces2 \break | % 13
    es8 [ des8 ] ces8 [ bes8 ] | % 14
    as8. [ g32 as32 ] bes4 | % 15
    ces8 [ des8 ] es8 [ f8 ] | % 16
    ces4 r4 \bar "|."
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

