\version "2.24.1"
% automatically converted by musicxml2ly from kinds-piano-chords.xml
\pointAndClickOff

\header {
    title =  Chords
    copyright =  "Written for Cantorelle's test pages"
    }

#(set-global-staff-size 15.714285714285715)
\paper {
    
    paper-width = 16.5\cm
    paper-height = 23.34\cm
    top-margin = 1.18\cm
    bottom-margin = 1.18\cm
    left-margin = 1.18\cm
    right-margin = 1.18\cm
    }
\layout {
    \context { \Score
        autoBeaming = ##f
        }
    }
PartPOneVoiceOne =  \relative e'' {
    \clef "treble" \time 2/4 \key c \major | % 1
    e8 [ f8 ] g4 | % 2
    c,2 | % 3
    g2 | % 4
    g4 c8 [ b8 ] | % 5
    g'4 des4 \break | % 6
    a'8 [ b8 ] e,16 [ d16 g16 c16 ] | % 7
    e,4 a,4 | % 8
    g'16 [ d16 g,16 c16 ] f16 [ e16 a16 e16 ] | % 9
    b4 e4 \break | \barNumberCheck #10
    c8 [ f,8 ] f8 [ f8 ] | % 11
    a8 [ c8 ] a4 | % 12
    e'4 f8 [ b,8 ] | % 13
    a'2 | % 14
    d,8 [ f8 ] c'16 [ c16 a16 e16 ] | % 15
    <d, a' d>4 c'8 [ e8 ] \break | % 16
    fis4 g4 | % 17
    b4 c8 [ b8 ] | % 18
    f8 [ c8 ] d8 [ c8 ] | % 19
    cis'2 | \barNumberCheck #20
    c,16 [ g16 f16 f16 ] <f b e>4 | % 21
    <d f c'>4 <d f as>4 | % 22
    f8 [ f8 ] <fis a d>4 \break | % 23
    e'2 | % 24
    c8 [ a8 ] d8 [ f8 ] | % 25
    c'4 b4 | % 26
    e,2 | % 27
    <d, f cis'>4 r4 \bar "|."
    }

PartPOneVoiceFive =  \relative g, {
    \clef "bass" \time 2/4 \key c \major | % 1
    <g c>4 f4 | % 2
    <f b>4 g4 | % 3
    <f' a e'>4 <e, a>4 | % 4
    <b' f'>4 <d, f c'>4 | % 5
    <g d'>4 <b fis'>4 \break | % 6
    <d, f b>4 <f c' e>4 | % 7
    <b e>4 f4 | % 8
    <a c>4 <d g c>4 | % 9
    f,2 \break | \barNumberCheck #10
    <a c e>2 | % 11
    <d, g>2 | % 12
    <e' a c>4 <b e a>4 | % 13
    <e, g>2 | % 14
    <d' gis>4 <f, a>4 | % 15
    <a d>4 <es' b' d>4 \break | % 16
    g,2 | % 17
    <f' b>4 <f, c'>4 | % 18
    <es a>4 <e g c>4 | % 19
    <c' e as>4 fis4 | \barNumberCheck #20
    <g, c>4 <f a des>4 | % 21
    <f c' f>4 <a e'>4 | % 22
    g4 b4 \break | % 23
    g2 | % 24
    d4 <g b f'>4 | % 25
    a4 cis4 | % 26
    <d, g>4 d4 | % 27
    <b' e>2 \bar "|."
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

