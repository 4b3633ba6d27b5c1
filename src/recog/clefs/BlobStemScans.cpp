/*
 * Answers the stem passes' blob and dot questions by converting their rectangles, calling the blob
 * scanner and converting its answer back. The row, edge and ignore vectors are kept from call to
 * call, so two threads must not use one object at once.
 */
#include "recog/clefs/BlobStemScans.h"

#include <algorithm>

namespace cant::recog {

namespace {

CRecogBox ToBox(const CRect& r) { return {r.left, r.top, r.Width(), r.Height()}; }
CRect ToRect(const CRecogBox& b) { return {b.x, b.y, b.x + b.width, b.y + b.height}; }

}  // namespace

bool CBlobStemScans::FindFilledBlob(const CRect& area, int minSize, int maxSize, int rightMargin, CRect& blob,
                                    int& column) {
  if (area.IsRectEmpty()) return false;
  const ShortRect box{static_cast<int16_t>(area.left), static_cast<int16_t>(area.top),
                      static_cast<int16_t>(area.right), static_cast<int16_t>(area.bottom)};
  // A blob's trace reaches one box height above and below the box.
  const size_t rows = static_cast<size_t>(area.Height());
  if (rows_.size() < rows) rows_.resize(rows);
  // Two edge values per row over three box heights make six per row, so 10 rows ask for 62 values.
  // The buffers grow but do not shrink, so a later, smaller area gets longer spans than it needs.
  if (edges_.size() < 6 * rows + 2) edges_.resize(6 * rows + 2);
  ShortRect out;
  const int found = scanner_.FindFilledBlob(box, rows_, edges_, minSize, maxSize, rightMargin, out);
  if (found == 0) return false;
  column = found;
  blob = CRect(out.left, out.top, out.right, out.bottom);
  return true;
}

bool CBlobStemScans::IsDotAt(const CRect& box, int staveHeight) { return scanner_.IsDotAt(ToBox(box), staveHeight); }

CRect CBlobStemScans::ScanBoxCentre(const CRect& box, const std::vector<CRect>& ignore,
                                    const CLocStaveParams& params) {
  ignore_.clear();
  for (const CRect& r : ignore) ignore_.push_back(ToBox(r));
  const CRecogBox dot = scanner_.ScanBoxCentre(ToBox(box), ignore_, DotStaveValues::FromParams(params));
  if (dot.width <= 0 || dot.height <= 0) return {};
  return ToRect(dot);
}

}  // namespace cant::recog
