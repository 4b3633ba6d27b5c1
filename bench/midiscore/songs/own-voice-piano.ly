\version "2.24.1"
% A song for voice (two verses) and piano whose right hand sits low; make_voice_piano.sh turns it into own-voice-piano-ly.mid.
melody = \relative c'' { \clef treble \time 4/4
  c4 d e f | g f e d | c b a b | c d e c | f e d c | b c d b | c e g f | e d c c \bar "|." }
verseOne = \lyricmode { If I could take the key and o -- pen wide the gate and walk in -- to the gar -- den where the ros -- es grow I would go through it and find it }
verseTwo = \lyricmode { When ev -- ery night I lock the door and close the win -- dow tight I still can hear the sing -- ing of the bird out -- side the house a -- gain to -- day }
right = \relative c' { \clef treble \time 4/4
  <g c e>2 q | <f a d> q | <g b d> q | <e g c> q | <g c e> q | <f a d> q | <g b d> q | <e g c> q }
left = \relative c, { \clef bass \time 4/4
  c2 g' | f c' | g d' | c, g' | c, g' | f c' | g d' | c, g' }
\score {
  <<
    \new Staff = "voice" \with { instrumentName = "Voice" } { \new Voice = "v" \melody }
    \new Lyrics \lyricsto "v" \verseOne
    \new Lyrics \lyricsto "v" \verseTwo
    \new PianoStaff \with { instrumentName = "Piano" } <<
      \new Staff = "rh" \right
      \new Staff = "lh" \left
    >>
  >>
  \layout { }
  \midi { \tempo 4 = 96 }
}
