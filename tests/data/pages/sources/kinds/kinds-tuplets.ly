\version "2.24.1"
% automatically converted by musicxml2ly from kinds-tuplets.xml
\pointAndClickOff

\header {
    title =  Tuplets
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
    \once \omit TupletBracket
    \times 2/3  {
        c8 [ d8 e8 ] }
    \once \omit TupletBracket
    \times 2/3  {
        f8 [ e8 d8 ] }
    c4 r4 | % 2
    \times 2/3  {
        e,4 g4 c4 }
    \times 2/3  {
        d8 [ c8 b8 ] }
    a4 | % 3
    \times 4/5  {
        c16 [ d16 e16 f16 g16 ] }
    \once \omit TupletBracket
    \times 4/5  {
        a16 [ g16 f16 e16 d16 ] }
    c2 | % 4
    \once \omit TupletBracket
    \times 4/6  {
        c16 [ e16 g16 c16 g16 e16 ] }
    \times 4/6  {
        d16 [ f16 a16 d16 a16 f16 ] }
    \times 2/3  {
        r8 e8 [ f8 ] }
    g4 \break | % 5
    \times 2/3  {
        g,4 a8 }
    c4 d2 | % 6
    \once \omit TupletBracket
    \times 2/3  {
        f,4 a4 c4 }
    \times 2/3  {
        e4 d4 c4 }
    | % 7
    \times 4/5  {
        c8 [ d8 e8 f8 g8 ] }
    \once \omit TupletBracket
    \times 2/3  {
        a8 [ g8 f8 ] }
    e4 | % 8
    \times 2/3  {
        b16 [ c16 d16 ] }
    \times 2/3  {
        e16 [ d16 c16 ] }
    \once \omit TupletBracket
    \times 4/6  {
        b16 [ a16 g16 a16 b16 c16 ] }
    c2 \bar "|."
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

