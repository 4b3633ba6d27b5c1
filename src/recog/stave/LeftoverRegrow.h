#pragma once
// The full extent of a leftover black region on a copy of the page from which the stave
// lines were taken out: the region is grown from its first black pixel inside a window of
// the stave's size, and the pieces of stave line it crosses are put back and the region
// grown again, so that a symbol resting on a line keeps the ink the line shares with it while
// the line itself does not carry the region along the stave.
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/RegionTracer.h"

namespace cant::recog {

class CLeftoverRegrower {
 public:
  // `page` (0 black, 255 white) becomes the regrower's own copy, moved in when the caller
  // has no further use for it; every box of `lineSegments` (the pieces of the stave lines, in
  // any order) is painted white in the copy.
  CLeftoverRegrower(CRecogGreyImage page, const std::vector<CRecogBox>& lineSegments);
  // The same copy made from the 1-bit page (which must stay as it is while the regrower
  // lives) a band of rows at a time, when a candidate first reaches the band: a page's
  // leftovers touch little of it.
  CLeftoverRegrower(const RecogBitmapView& page, const std::vector<CRecogBox>& lineSegments);
  CLeftoverRegrower(const CLeftoverRegrower&) = delete;
  CLeftoverRegrower& operator=(const CLeftoverRegrower&) = delete;

  // The candidate grown on the line-free copy; h is the height from the top line to the
  // middle line of the stave nearest the candidate. (-1, -1, -1, -1) when the candidate holds
  // no black pixel of the copy or h is not positive.
  CRecogBox Regrow(const CRecogBox& candidate, int h);
  // Paints black the line pieces that cross the box widened by one row upwards and two rows
  // downwards, within the box's columns; false when none crosses it.
  bool RestoreCrossingLines(const CRecogBox& box);

  // The whole copy (every band made).
  const CRecogGreyImage& Image() {
    EnsureRows(0, static_cast<int>(image_.height()));
    return image_;
  }

 private:
  static constexpr int kBandRows = 32;
  void AddSegments(const std::vector<CRecogBox>& lineSegments, bool paint);
  // Makes the bands holding rows [top, bottom): the page's rows with the line pieces in them
  // painted white.
  void EnsureRows(int top, int bottom);

  CRecogGreyImage image_;
  std::vector<CRecogBox> segments_;
  // Indices into segments_ by the columns each segment covers.
  std::vector<std::vector<int>> byColumn_;
  CRegionTracer tracer_;
  RecogBitmapView page_;
  // Per band of kBandRows rows: made yet, and the segments with rows in it.
  std::vector<char> bandMade_;
  std::vector<std::vector<int>> bandSegments_;
};

}  // namespace cant::recog
