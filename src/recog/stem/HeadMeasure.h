#pragma once
// Notehead measurement beside a stem end: the column profile of a box next to the stem gives
// three candidate head widths; fuzzy tests for open and filled heads decide, and the
// notehead net can settle an open-or-filled doubt. The results go into a note slot.
#include <cstdint>

#include "base/Geometry.h"

namespace cant::recog {

struct CLocNote;
class CLocStaveParams;
struct StemPageContext;

// The measurement of one note slot. The slot's fields used: key (the value handed in: the
// staff step, even on a line), headRect, accepted (a head was found), leftOfStem (the side),
// solid, score, openHeadWord (stage one of the open test passed) and checkFlag (ask the net).
class CLocNoteHead {
 public:
  // side 1: the head ends at the box's right edge (left of a stem); side 0: it starts at the
  // box's left edge. The answer is nonzero when a head was found. A box or measuring
  // rectangle reaching past the page gives no head.
  static int MeasureHead(CLocNote& note, StemPageContext& page, int side, int value, const CRect& box,
                         const CLocStaveParams& params);
  // Whether MeasureHead would find a filled head (answer 1 with the slot solid); the slot
  // holds that head when it does. Cheaper: the open-head test runs only once the filled
  // one has passed.
  static bool MeasureSolidHead(CLocNote& note, StemPageContext& page, int side, int value, const CRect& box,
                               const CLocStaveParams& params);
  static int TestOpenHead(CLocNote& note, StemPageContext& page, const int16_t* v, int len,
                          const CLocStaveParams& params, unsigned* outWord);
  // mayStopEarly: give up (answer 0, the score not written) as soon as the features measured
  // so far keep the score from passing, for callers that use no failed score.
  static int TestFilledHead(CLocNote& note, StemPageContext& page, const int16_t* v, int len, double* outScore,
                            const CLocStaveParams& params, bool mayStopEarly = false);
  static void CheckHeadWithNet(CLocNote& note, StemPageContext& page, const CLocStaveParams& params);
};

// Profile measurements, open for tests. v holds n column counts; direction 1 anchors at the
// right end (the stem side of a head left of its stem), 0 at the left end.
int FindHeadEdge(const int16_t* v, int n, int expectedWidth, int height, int direction);
int FindHeadGap(const int16_t* v, int n, int expectedWidth, int direction);
// Column counts of the rectangle, each from the second on averaged with the (already
// averaged) one before it. False, nothing written, when the rectangle leaves the page.
bool SmoothedColumnCounts(StemPageContext& page, const CRect& r, int16_t* out);

}  // namespace cant::recog
