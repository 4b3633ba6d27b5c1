#pragma once
// Sharp, natural and flat scorers on a box of the page, and the small profile functions the
// accidental and key-signature searches share. Every measure comes from the page's run tables
// through one work buffer of 16-bit counts; no pixel is read directly.
#include <cstdint>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogRunLengths;

// Index of the first entry equal to `maximum`, or earlier the highest entry of the first
// stretch above maximum - tolerance (the first on equal heights). `count` bounds the scan: an
// absent maximum gives the last index reached (count - 1), or -1 for an empty profile.
int FindFirstPeak(const int16_t* profile, int count, int maximum, int tolerance);
// The same scanning backwards from `start`; -1 when no entry above maximum - tolerance is met.
int FindLastPeak(const int16_t* profile, int start, int maximum, int tolerance);
// Smallest of entries a .. b - 1 (entry a when a >= b).
int RangeMinimum(const int16_t* profile, int a, int b);
// At most one falling stretch among the first `count` entries.
bool IsSinglePeaked(const int16_t* profile, int count);
// Zero entries among the first (bottom - top) entries of the band's profile.
int CountZeroEntries(const ShortRect& band, const int16_t* profile);

// Per-mille confidence of a scorer's points: 0 unless they exceed `needed`.
inline int ScorerConfidence(int points, int needed, int span) {
  return points > needed ? (points - needed) * 1000 / span : 0;
}

class AccidentalScorer {
 public:
  // `buffer` holds at least as many entries as the widest or tallest box measured.
  AccidentalScorer(const CRecogRunLengths& runs, int16_t* buffer) : runs_(runs), buf_(buffer) {}

  // Confidence 0 .. 1000; `out` is set to the box when it is positive. `hw` half the box width,
  // `n` the stroke spacing measure (2H / 5), `H` the stave height.
  int ScoreSharp(const ShortRect& box, ShortRect& out, int y, int hw, int n, int H);
  int ScoreNatural(const ShortRect& box, ShortRect& out, int y, int hw, int n, int H);
  int ScoreFlat(const ShortRect& box, ShortRect& out, int y, int H);

  // Height of the black column run through row y for columns x0 .. x1 - 1 (0 on white).
  void ColumnRunHeights(int x0, int x1, int y, int16_t* profile, int& maximum, int& minimum) const;
  // As ColumnRunHeights, a run near row y (within `reach`) continued across a white gap of
  // up to `gap` rows counting as one.
  void ColumnRunHeightsBridged(int x0, int x1, int y, int16_t* profile, int& maximum, int& minimum, int gap,
                               int reach) const;

  // Column black counts of the band into the work buffer: false for an empty band.
  struct Profile {
    int min = 0, max = 0, mean = 0, count = 0;
  };
  Profile Columns(int left, int top, int right, int bottom);
  Profile Rows(int left, int top, int right, int bottom);

 private:
  int StrokePairPoints(const ShortRect& box, int top, int bottom, bool upper, bool natural, int hw, int& leftPeak,
                       int& rightPeak);
  int TwoStrokeScore(const ShortRect& box, int y, int hw, int n, int H, bool natural);
  // Height of the black column run through (x, y), 0 on white; `start`/`end` get the run.
  int RunThrough(int x, int y, int& start, int& end) const;

  const CRecogRunLengths& runs_;
  int16_t* buf_;
};

}  // namespace cant::recog
