\version "2.24.1"
% automatically converted by musicxml2ly from kinds-piano-naturals.xml
\pointAndClickOff

\header {
    title =  Naturals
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
PartPOneVoiceOne =  \relative cis'' {
    \clef "treble" \time 2/4 \key a \major | % 1
    cis16 [ a16 fis16 fis16 ] <d gis d'>4 | % 2
    a''8 [ c8 ] cis4 | % 3
    b,4 d16 [ a16 fis16 fis16 ] | % 4
    <e' gis cis>2 | % 5
    f,16 [ b16 b16 cis16 ] fis4 | % 6
    cis'2 | % 7
    <e, b' fis'>4 d16 [ fis16 gis16 cis16 ] | % 8
    a2 \break | % 9
    a2 | \barNumberCheck #10
    fis8 [ gis8 ] gis8 [ gis8 ] | % 11
    e8 [ fis8 ] cis4 | % 12
    cis16 [ cis16 e16 e16 ] cis4 | % 13
    R2 \break | % 14
    fis2 | % 15
    b,4 gis4 | % 16
    <d a' e'>4 a'4 | % 17
    b4 c8 [ fis8 ] | % 18
    cis'2 | % 19
    e,8 [ cis8 ] fis,16 [ cis'16 fis,16 fis16 ] \break | \barNumberCheck
    #20
    b'4 a4 | % 21
    b,4 bes8 [ b8 ] | % 22
    e16 [ a16 cis16 cis16 ] a8 [ fis8 ] | % 23
    a,4 d8 [ fis8 ] | % 24
    gis,2 \break | % 25
    fis4 gis4 | % 26
    a16 [ a16 d16 gis16 ] e8 [ cis8 ] | % 27
    <e, a cis>4 fis4 | % 28
    cis''8 [ cis8 ] b16 [ gis16 e16 a,16 ] | % 29
    des16 [ fis16 d16 d16 ] gis8 [ fis8 ] | \barNumberCheck #30
    fis,16 [ cis'16 e16 fis16 ] <cis fis cis'>4 \bar "|."
    }

PartPOneVoiceFive =  \relative des, {
    \clef "bass" \time 2/4 \key a \major | % 1
    <des fis a>2 | % 2
    <a' cis>4 <e g cis>4 | % 3
    fis4 <d gis>4 | % 4
    <d a'>4 gis4 | % 5
    <fis b fis'>4 <fis a d>4 | % 6
    <des' fis b>4 <gis, cis fis>4 | % 7
    <fis b>4 <e gis>4 | % 8
    as4 <a cis>4 \break | % 9
    b4 cis4 | \barNumberCheck #10
    <fis b>2 | % 11
    a,4 e'4 | % 12
    <e, g>4 <cis' gis'>4 | % 13
    <d, gis d'>2 \break | % 14
    <d fis bes>4 <e gis b>4 | % 15
    gis2 | % 16
    e2 | % 17
    d'4 cis4 | % 18
    <fis a cis>4 <a, e' gis>4 | % 19
    e'4 <es gis cis>4 \break | \barNumberCheck #20
    d,4 <d gis cis>4 | % 21
    <fis a e'>2 | % 22
    cis'4 <e gis b>4 | % 23
    es,4 e4 | % 24
    <b' e>4 cis4 \break | % 25
    <cis gis' b>2 | % 26
    <a c>4 d,4 | % 27
    <gis cis>4 <gis c e>4 | % 28
    <cis fis>4 <fis b>4 | % 29
    b,2 | \barNumberCheck #30
    d4 <fis cis'>4 \bar "|."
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
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

