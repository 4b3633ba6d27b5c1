#pragma once
// Stemmed notes drawn onto a generated page: chords on one stem (a second goes to the other
// side of the stem), a chosen stem direction and length, and two voices on one stroke (the
// second voice hangs from the stroke's other end). The truth tells, for every head, the stem
// it belongs to and its side.
#include <string>
#include <vector>

#include "support/pages/PageGenerator.h"

namespace cant::pages {

struct ChordSpec {
  int stave = 0;
  double x = 0;                 // left edge of a head on the stem's usual side
  std::vector<double> steps;    // staff steps of the heads (0 = bottom line), any order
  bool up = true;               // stem up: heads at its lower end, usually left of it
  double length = 3.5;          // from the outermost head's centre to the stem's tip, in spaces
  std::string head = "noteheadBlack";
  // Second voice on the same stroke: heads at the stroke's other end, stem the other way.
  std::vector<double> other_steps;
  std::string other_head = "noteheadBlack";
  // Flags at the stem's free end (0 to 4) and augmentation dots behind every head.
  int flags = 0;
  int dots = 0;
};

struct HeadTruth {
  std::string name;
  double step = 0;
  Box box;
  bool left_of_stem = false;
  bool solid = true;
  int stem = 0;   // index into StemmedTruth::stems
  int voice = 0;  // 0 the chord's own heads, 1 the second voice
  int dots = 0;
};

struct StemTruth {
  int stave = 0;
  Box box;
  bool up = true;
  int flags = 0;
  Box flag_box;  // the flags' ink when there are flags
};

struct StemmedTruth {
  std::vector<StemTruth> stems;
  std::vector<HeadTruth> heads;
};

// Draws the chords (with the ledger lines their heads need) onto the page and adds them to
// the page's symbol truth as well. False for an unknown head name or stave.
bool DrawChords(GeneratedPage& page, MusicFont& font, const std::vector<ChordSpec>& chords, StemmedTruth& truth,
                std::string* error = nullptr);

// A page of `count` staves at spacing `sp` (300 dpi) with stemmed heads and chords of every
// kind made from a seed: single heads on lines, spaces and ledger lines, chords with seconds,
// both stem directions, black and half heads, and two voices on a stroke now and then.
struct StemmedPage {
  PageSpec spec;
  std::vector<ChordSpec> chords;
};
StemmedPage RandomStemmedPage(uint32_t seed, double sp, int staves = 6);

}  // namespace cant::pages
