\version "2.24.1"
% automatically converted by musicxml2ly from kinds-three-staves-alto.xml
\pointAndClickOff

\header {
    title =  "Three staves"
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
PartPOneVoiceOne =  \relative e' {
    \clef "treble" \numericTimeSignature\time 4/4 \key a \major | % 1
    r4 e8 [ e8 ] <es b' e>4 fis8 [ e8 ] | % 2
    d'16 [ a'16 b16 cis16 ] <a cis>2 cis4 \break | % 3
    <e,, gis cis>2 gis4 <cis, gis' cis>4 | % 4
    e8 [ e8 ] e4 b'16 [ e16 b'16 gis16 ] r4 | % 5
    b,4 e,4 e8 [ as8 ] <bes d gis>4 \break | % 6
    fis4 c'16 [ d16 d16 a'16 ] <e a cis>4 a8 [ fis8 ] | % 7
    cis'8 [ b8 ] cis2 <a e'>4 | % 8
    gis16 [ gis16 cis16 cis16 ] cis4 <a cis e>2 \break | % 9
    fis,8 [ fis8 ] e16 [ e16 e16 b'16 ] d8 [ as8 ] d4 | \barNumberCheck
    #10
    fis,8 [ e8 ] <fis cis' gis'>2 gis8 [ gis8 ] \bar "|."
    }

PartPOneVoiceFive =  \relative b {
    \clef "alto" \numericTimeSignature\time 4/4 \key a \major | % 1
    <b e gis>2 <e gis d' gis>2 | % 2
    <g, d'>2 <gis' cis>4 <cis, fis b>4 \break | % 3
    <a d fis cis'>4 <fis' cis' e>4 <gis b e gis>4 <a e'>4 | % 4
    <a cis es>2 <a d>4 <e, gis>4 | % 5
    <gis' b>2 <fis, a e' a>4 <d fis>4 \break | % 6
    <b' fis' a>4 <d, fis b>2 <b' d>4 | % 7
    <gis b d gis>4 <e gis>2 <gis' b e>4 | % 8
    <d, fis cis' e>4 <a' des>2 <a' cis es>4 \break | % 9
    <g, b fis' a>2 <d gis cis>4 <fis b fis'>4 | \barNumberCheck #10
    <gis d' gis b>2 <gis cis fis b>2 \bar "|."
    }

PartPOneVoiceNine =  \relative d {
    \clef "bass" \numericTimeSignature\time 4/4 \key a \major | % 1
    d16 [ a16 e'16 cis16 ] b8 [ f'8 ] gis8 [ gis8 ] fis4 | % 2
    e,2 fis2 \break | % 3
    b2 b4 a4 | % 4
    e8 [ es8 ] e2 fis8 [ a8 ] | % 5
    gis'8 [ d8 ] d2 b4 \break | % 6
    r2 r2 | % 7
    b16 [ d16 gis,16 c16 ] cis4 d8 [ fis8 ] e8 [ cis8 ] | % 8
    fis,4 e4 a4 e4 \break | % 9
    gis'4 gis16 [ gis16 gis16 e16 ] e4 gis4 | \barNumberCheck #10
    gis4 cis,16 [ fis16 gis16 gis16 ] gis8 [ gis8 ] cis,8 [ gis8 ] \bar
    "|."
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

