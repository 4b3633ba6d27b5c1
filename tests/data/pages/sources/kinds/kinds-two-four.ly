\version "2.24.1"
% automatically converted by musicxml2ly from kinds-two-four.xml
\pointAndClickOff

\header {
    title =  "Two four"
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
    \clef "treble" \time 2/4 \key c \major | % 1
    c8 [ d8 ] e8 [ f8 ] | % 2
    g4 g4 | % 3
    a8 [ a8 ] a8 [ a8 ] | % 4
    g2 \break | % 5
    f8 [ f8 ] f8 [ f8 ] | % 6
    e4 e4 | % 7
    d8 [ e8 ] d8 [ c8 ] | % 8
    d4 r4 \break | % 9
    c8 [ d8 ] e8 [ f8 ] | \barNumberCheck #10
    g4 g4 | % 11
    a8 [ g8 ] f8 [ d8 ] | % 12
    c2 \bar "|."
    }

PartPOneVoiceOneLyricsOne =  \lyricmode {\set ignoreMelismata = ##t
    "La" la la la sing la la la la la la song la la la la now we go a
    -- gain la la la la la la la la la\skip1 \skip1 \skip1
    }

PartPOneVoiceOneLyricsTwo =  \lyricmode {\set ignoreMelismata = ##t
    "La" la la la dance la la la la la la round la la la la here we
    come a -- gain la la la la la la la la la\skip1 \skip1 \skip1
    }


% The score definition
\score {
    <<
        
        \new Staff
        <<
            
            \context Staff << 
                \mergeDifferentlyDottedOn\mergeDifferentlyHeadedOn
                \context Voice = "PartPOneVoiceOne" {  \PartPOneVoiceOne }
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "1." \PartPOneVoiceOneLyricsOne }
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "2." \PartPOneVoiceOneLyricsTwo }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

