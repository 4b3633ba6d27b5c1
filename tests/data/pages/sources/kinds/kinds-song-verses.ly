\version "2.24.1"
% automatically converted by musicxml2ly from kinds-song-verses.xml
\pointAndClickOff

\header {
    title =  Heisa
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
PartPOneVoiceOne =  \relative g' {
    \clef "treble" \numericTimeSignature\time 4/4 \key g \major | % 1
    g4 a4 b4 g4 | % 2
    d'2 b2 | % 3
    c4 b4 a4 g4 | % 4
    a2. r4 \break | % 5
    b4 c4 d4 b4 | % 6
    e2 d4 c4 | % 7
    b4 a4 g4 a4 | % 8
    b2. r4 \break | % 9
    d4 d4 e4 c4 | \barNumberCheck #10
    b2 a2 | % 11
    g4 a4 b4 c4 | % 12
    d1 \break | % 13
    e4 d4 c4 b4 | % 14
    a2 b4 c4 | % 15
    b4 a4 g4 fis4 | % 16
    g2. r4 \bar "|."
    }

PartPOneVoiceOneLyricsOne =  \lyricmode {\set ignoreMelismata = ##t
    "Hei" -- sa hop -- sa "ja! " __\skip1 Tra -- la -- la die
    "Nacht," Stern -- lein am Him -- "mel " __\skip1 so klar und so hell
    "ja!" Sin -- gen wir fro -- "lich " __\skip1 Tra -- la -- la la
    "heut," Kin -- der und al -- "le " __\skip1 die Leu -- te so gern
    "ja!"
    }

PartPOneVoiceOneLyricsTwo =  \lyricmode {\set ignoreMelismata = ##t
    "Lus" -- tig ist es "ja! " __\skip1 Tra -- la -- la im "Wald," Vo
    -- gel im Bau -- "me " __\skip1 singt laut und so schoen "ja!" Tan
    -- zen wir al -- "le " __\skip1 Tra -- la -- la la "bald," Mut --
    ter und Va -- "ter " __\skip1 und Kin -- der im Tal "ja!"
    }

PartPOneVoiceOneLyricsThree =  \lyricmode {\set ignoreMelismata = ##t
    "Mun" -- ter und hei -- "ter " __\skip1 Tra -- la -- la zum
    "Fest," Blu -- men im Gar -- "ten " __\skip1 so bunt und so schoen
    "ja!" Sin -- gen wir fro -- "he " __\skip1 Tra -- la -- la la
    "Nest," Hei -- sa hop -- "sa " __\skip1 und Tra -- la -- la la "ja!"
    \skip1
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
                \new Lyrics \lyricsto "PartPOneVoiceOne" { \set stanza = "3." \PartPOneVoiceOneLyricsThree }
                >>
            >>
        
        >>
    \layout {}
    % To create MIDI output, uncomment the following line:
    %  \midi {\tempo 4 = 100 }
    }

