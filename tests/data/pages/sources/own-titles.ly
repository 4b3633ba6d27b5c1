\version "2.24.1"
% A title page of an aria: title, subtitle with a numero sign, composer and tempo words with
% g, i and o in them. Made for Cantorelle's test pages.
\header {
  title = "Giulio Cesare in Egitto"
  subtitle = "Aria № 3"
  composer = "Georg Friedrich Händel"
}
mel = \relative c'' {
  \key f \major \time 4/4 \tempo "Allegro"
  c4 a f a | bes2 g4 bes | a4 f d f | c'2 r4 c | \break
  \tempo "Largo"
  d4 bes g bes | c4 a f a | g4 e c e | f1 | \break
  \tempo "Allegretto giocoso"
  a4 c f c | bes4 d g d | c4 a f a | f1 \bar "|."
}
\score {
  \new Staff \mel
  \layout {}
}
