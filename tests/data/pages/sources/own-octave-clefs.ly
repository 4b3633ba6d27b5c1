\version "2.24.1"
% Octave clefs: each kind at a system's start, then each as a change at a bar's start, then
% two changes inside a bar.
\paper { indent = 0 }
\score {
  \new Staff {
    \clef "treble_8" \time 4/4 e4 f g a | b c' d' e' | \break
    \clef "treble^8" c''4 d'' e'' f'' | g'' a'' b'' c''' | \break
    \clef "bass_8" c,4 d, e, f, | g, a, b, c | \break
    \clef "bass^8" c'4 d' e' f' | g' a' b' c'' | \break
    \clef "treble" c'4 d' e' f' | \clef "treble_8" g a b c' | d' c' b a | \break
    \clef "bass" c4 d e f | \clef "bass_8" g, a, b, c | d c b, a, | \break
    \clef "treble" c''4 d'' e'' f'' | \clef "treble^8" g'' a'' b'' c''' | d''' c''' b'' a'' | \break
    \clef "bass" c4 d e f | \clef "bass^8" g' a' b' c'' | d'' c'' b' a' | \break
    \clef "treble" c'4 d' \clef "treble_8" e f | g a b c' | \break
    \clef "bass" c4 d \clef "bass_8" e, f, | g, a, b, c \bar "|."
  }
}
