#pragma once
// What the key-signature search after the clef asks of the accidental shape scorers: the
// page's AccidentalScorer (src/recog/signs) when the search joins the symbol stage, and the
// tests' stand-in scorers that set each answer.
#include <cstdint>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class IKeyAccidentalScorers {
 public:
  virtual ~IKeyAccidentalScorers() = default;
  // Index of the first peak of a profile of `count` entries whose maximum is `maximum`.
  virtual int FindFirstPeak(const int16_t* profile, int count, int maximum, int tolerance) = 0;
  // At most one falling stretch among the first `count` entries.
  virtual bool IsSinglePeaked(const int16_t* profile, int count) = 0;
  // Confidence 0 .. 1000 of a sharp in `box` centred on row y (half width hw, stroke spacing
  // n, stave height H) and of a flat; `out` receives the box scored.
  virtual int ScoreSharp(const ShortRect& box, ShortRect& out, int y, int hw, int n, int H) = 0;
  virtual int ScoreFlat(const ShortRect& box, ShortRect& out, int y, int H) = 0;
};

}  // namespace cant::recog
