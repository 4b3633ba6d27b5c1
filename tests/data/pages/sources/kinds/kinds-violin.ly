\version "2.24.1"
% automatically converted by musicxml2ly from kinds-violin.xml
\pointAndClickOff

\header {
    title =  Violin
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
PartPOneVoiceOne =  \relative es'' {
    \clef "treble" \numericTimeSignature\time 4/4 \key es \major | % 1
    es4 \trill d4 c4 bes4 | % 2
    a4 b4 c2 \trill | % 3
    e,8 [ f8 ] g8 [ as8 ] bes4 b4 | % 4
    c2 g2 \break | % 5
    as4 a4 bes4 \trill b4 | % 6
    c2. r4 | % 7
    es8 [ d8 ] c8 [ b8 ] c2 | % 8
    d4 \trill e4 f4 fis4 \break | % 9
    g2 es2 | \barNumberCheck #10
    d8 [ c8 ] b8 [ a8 ] g2 | % 11
    f4 e4 es4 d4 | % 12
    es2. r4 \bar "|."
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

