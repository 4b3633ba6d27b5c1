// Segno and coda signs near a stave: compact blocks of ink found by column and row counts in
// a window around a candidate region, grown over their ink, and classified.
#include <algorithm>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/text/TextImage.h"

namespace cant::recog {

namespace {

// Inclusive edges to the 16-bit form of the count queries (right and bottom exclusive),
// clipped to the page; false when nothing is left.
bool ToCountRect(int left, int top, int right, int bottom, int width, int height, ShortRect& out) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right + 1, width);
  bottom = std::min(bottom + 1, height);
  if (right <= left || bottom <= top || right > 0x7FFF || bottom > 0x7FFF) return false;
  out = ShortRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                  static_cast<int16_t>(bottom)};
  return true;
}

}  // namespace

void CLocPage::FindJumpSigns(const RecogStaveRecord& stave, const CRect& region, int& runningX, int staveIndex) {
  if (!runs_) return;
  const int s = stave.lineSpacing;
  if (s <= 0) return;
  const int x = region.left;
  const int left = std::max(runningX + 1, x - 4 * s), right = x + 4 * s;
  const int top = region.top, bottom = std::max(region.bottom - s / 2, 0);
  runningX = x + 4 * s;
  ShortRect window;
  if (!ToCountRect(left, top, right, bottom, pageWidth_, pageHeight_, window)) return;
  std::vector<int16_t> columns(static_cast<size_t>(window.right - window.left));
  int mn = 0, mx = 0, mean = 0, sum = 0;
  runs_->ColumnBlackCounts(window, &mn, &mx, &mean, columns.data(), &sum);
  if (mx <= s) return;
  std::vector<int16_t> rows(static_cast<size_t>(window.bottom - window.top));
  for (size_t c = 0; c < columns.size();) {
    if (columns[c] <= s) {
      ++c;
      continue;
    }
    size_t end = c;
    while (end + 1 < columns.size() && columns[end + 1] > s) ++end;
    const int bandLeft = window.left + static_cast<int>(c), bandRight = window.left + static_cast<int>(end);
    const ShortRect band{static_cast<int16_t>(bandLeft), window.top, static_cast<int16_t>(bandRight + 1), window.bottom};
    runs_->RowBlackCounts(band, &mn, &mx, &mean, rows.data());
    for (size_t r = 0; r < rows.size();) {
      if (rows[r] <= 0) {
        ++r;
        continue;
      }
      size_t last = r;
      while (last + 1 < rows.size() && rows[last + 1] > 0) ++last;
      TestJumpSign(CRect(bandLeft, window.top + static_cast<int>(r), bandRight, window.top + static_cast<int>(last)),
                   stave, runningX, staveIndex);
      r = last + 1;
    }
    c = end + 1;
  }
}

bool CLocPage::TestJumpSign(const CRect& block, const RecogStaveRecord& stave, int& runningX, int staveIndex) {
  if (!runs_) return false;
  const int s = stave.lineSpacing;
  if (block.bottom - block.top + 1 < 1.5 * s) return false;
  CRect r = block;
  if (!runs_->GrowBoxUntilWhite(r, 6 * s)) return false;
  const int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
  if (width < s || height < s) return false;
  // Signs stand over the stave, not at its start, where the system's brackets and braces
  // are, nor beyond its end.
  const int middle = (r.left + r.right) / 2;
  if (middle < stave.left + s || middle > stave.right) return false;
  // Items as the manager keeps them: right and bottom one past the block.
  const CRect box(r.left, r.top, r.right + 1, r.bottom + 1);
  const long long area = static_cast<long long>(width) * height;
  bool larger = false;
  for (int i = 0; i < jumps.GetCount();) {
    const CRect& o = jumps.GetItem(i)->rect;
    const bool meets = o.left < box.right && box.left < o.right && o.top < box.bottom && box.top < o.bottom;
    if (meets && static_cast<long long>(o.Width()) * o.Height() > area) {
      larger = true;
      break;
    }
    if (meets)
      jumps.RemoveAt(i);
    else
      ++i;
  }
  runningX = r.right;
  if (larger || !jumpClassifier_) return false;
  CImage glyph(width, height);
  glyph.Fill(0);
  for (int x = r.left; x <= r.right; ++x) {
    for (int y = r.top; y <= r.bottom;) {
      int start = y, end = y;
      const int colour = runs_->GetColumnRunAt(x, start, end);
      if (end <= y) break;
      if (colour == 0)
        for (int k = std::max(start, r.top); k < std::min(end, r.bottom + 1); ++k) glyph.SetPixel(x - r.left, k - r.top, 1);
      y = end;
    }
  }
  const char answer = jumpClassifier_(glyph);
  if (answer == '0') return false;
  if (answer == 'C') {
    // The coda's vertical stroke runs through its middle.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    bool stroke = false;
    for (int x = cx - 3; x <= cx + 2 && !stroke; ++x) {
      int start = cy, end = cy;
      stroke = runs_->GetColumnRunAt(x, start, end) == 0 && end - start > 0.8 * width;
    }
    if (!stroke) return false;
  }
  jumps.AddValueItem(staveIndex, box, answer);
  return true;
}

}  // namespace cant::recog
