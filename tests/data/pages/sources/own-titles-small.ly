\version "2.24.1"
% Title-page texts at a small staff size, among them a line of small bold text in which the
% letters stand tight. Made for Cantorelle's test pages.
#(set-global-staff-size 17)
\header {
  title = "Giulio Cesare in Egitto"
  subtitle = "Aria № 3"
  subsubtitle = "Allegretto giocoso"
  composer = "G. F. Handel"
  poet = "Largo"
  tagline = ##f
}
\markup { \fontsize #2 "Giulio Cesare in Egitto — Allegro — Aria № 3" }
\markup { "Giulio Cesare in Egitto, Allegro, Largo, Aria № 3, Allegretto giocoso" }
\markup { \italic "Giulio Cesare in Egitto, Allegro, Largo, Aria № 3" }
\markup { \bold \fontsize #-2 "Giulio Cesare in Egitto, Allegro, Aria № 3" }
mel = \relative c'' {
  \time 4/4 \tempo "Allegro"
  c4 a f a | g2 g4 b | a4 f d f | c'2 r4 c | \break
  \tempo \markup \italic "Largo"
  d4 b g b | c4 a f a | g4 e c e | f1 | \break
  \tempo \markup \medium "Allegretto giocoso"
  a4 c f c | b4 d g d | c4 a f a | f1 \bar "|."
}
\score { \new Staff \mel \layout {} }
