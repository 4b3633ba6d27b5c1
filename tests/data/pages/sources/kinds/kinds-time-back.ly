\version "2.24.1"
% automatically converted by musicxml2ly from kinds-time-back.xml
\pointAndClickOff

\header {
    title =  Times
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
PartPOneVoiceOne =  \relative b {
    \clef "tenor" \numericTimeSignature\time 2/2 \key a \major | % 1
    b1 \break | % 2
    ais64. [ a128 fis64. b,128 fis'16 e'8 ] d32 [ e32 g32 gis32 gis32
    gis32 cis,32 ] r32 b64 [ c64 gis'64 gis64 gis64 fis64 fis64 d64 d8 ]
    a64 [ b64 fis'64 gis64 d64 d64 gis64 es64 ] r8 \break | % 3
    R1 | % 4
    \stemUp b4 \stemUp a8 [ \stemUp ais8 ] \stemUp a4 \stemUp a8 [
    \stemUp a8 ] \break | % 5
    \once \omit TupletBracket
    \times 4/5  {
        fis16 [ cis'16 fis,16 b16 cis16 ] }
    gis8 r16 r16 e'4 r8 b16 [ fis'16 ] | % 6
    gis4. cis,8 b4 fis'8 [ gis8 ] \break | % 7
    \numericTimeSignature\time 4/2  fis,2 cis1. | % 8
    \numericTimeSignature\time 2/2  \clef "treble" \ottava #1 fis'''1
    \ottava #0 | % 9
    e,4. r8 \clef "tenor" e,4. r8 \break | \barNumberCheck #10
    \clef "bass" gis,4. d8 e4 d8 [ gis,8 ] | % 11
    \times 2/3  {
        a16 [ gis16 fis16 ] }
    gis8 r4 \once \omit TupletBracket
    \times 8/7  {
        b16*959/960 [ fis'16*959/960 cis16*959/960 a'16*959/960 cis16*959/960
        cis16*959/960 a16*959/960 ] }
    \bar "|."
    }

PartPOneVoiceTwo =  \relative cis {
    \clef "tenor" \numericTimeSignature\time 2/2 \key a \major s1 \break
    s1 \break s1 | % 4
    \stemDown cis4. \stemDown gis'8 \stemDown a4. \stemDown gis8 \break
    s1*2 \break | % 7
    \numericTimeSignature\time 4/2  s1*2 | % 8
    \numericTimeSignature\time 2/2  \clef "treble" s1. \clef "tenor" s2
    \break | \barNumberCheck #10
    \clef "bass" s1*3839/1920 \bar "|."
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

