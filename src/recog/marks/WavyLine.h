#pragma once
// A tall, narrow box holding a vertical wavy stroke: its left and right edges swing from side
// to side with about the same amplitude and a regular period over most of its height (an
// arpeggio line, or a wavy line standing where a barline was looked for).
#include "base/Geometry.h"

namespace cant::recog {

class CRecogRunLengths;

// `box` (half-open) becomes the stroke's window on true. `limit` bounds the heights examined;
// `periodLimit` is the largest mean wave period accepted divided by 1.5.
bool IsWavyVerticalLine(const CRecogRunLengths& runs, CRect& box, int limit, int periodLimit);

// The bracket set in front of a chord to keep it from being spread: a straight stroke at
// least two spacings tall and at most a third of a spacing thick, at the left of `box`
// (half-open), with a hook reaching right at its top and at its bottom, and nothing else in
// the box.
bool IsArpeggioBracket(const CRecogRunLengths& runs, const CRect& box, int spacing);

// A stroke whose ink drifts sideways from its top to its bottom, as the slanted stem of a rest
// of many hooks does: over the upper and the lower quarter of `box` (half-open), the middles
// of the rows' ink (from their first black column to their last) lie more than a third of a
// spacing apart on average. An arpeggio line swings about an upright axis.
bool IsSlantedStroke(const CRecogRunLengths& runs, const CRect& box, int spacing);

// The black run of row y met at a quarter of the window from its left (or the next one to its
// right), when it lies wholly inside the window (start >= left, end <= right): the window
// becomes the run. Otherwise both become -1.
void FindRunInWindow(const CRecogRunLengths& runs, int& left, int& right, int y);

}  // namespace cant::recog
