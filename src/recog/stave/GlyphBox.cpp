/*
 * Measures a glyph's shape from the page's black and white runs and fits a box around a glyph.
 * Measuring walks the column runs once, turns raw sums into central moments and derives scaled
 * integers from them. Tightening trims and grows the caller's box in place through a helper that
 * holds a reference to it, so each step sees the edges the previous one left. A rejected box is
 * therefore not restored: the caller gets it back as far as it was changed.
 */
#include "recog/stave/GlyphBox.h"

#include <algorithm>
#include <cmath>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

// ---- CShapeMoments ----

bool CShapeMoments::Measure(const CRecogRunLengths& rl, const CRecogBox& box) {
  *this = CShapeMoments{};
  if (box.width <= 1 || box.height <= 1) return false;
  // Dividing offsets by half the diagonal makes the measures independent of the glyph's scale,
  // apart from pixel rounding.
  const double R = std::sqrt(double(box.width) * box.width + double(box.height) * box.height) / 2.0;
  // The box's middle is only a provisional origin that keeps the sums small; the shift to the
  // centroid follows after the loop.
  const int mx = box.x + box.width / 2, my = box.y + box.height / 2;
  double m10 = 0, m01 = 0, m20 = 0, m02 = 0, m11 = 0, m30 = 0, m03 = 0, m21 = 0, m12 = 0;
  long long n = 0;
  for (int x = box.x; x < box.x + box.width; ++x) {
    int y = box.y;
    while (y < box.y + box.height) {
      int start = y, end = 0;
      const int white = rl.GetColumnRunAt(x, start, end);
      if (end <= y) break;  // outside the page
      // The last run may reach below the box, so it is clipped before its pixels are counted.
      const int stop = std::min(end, box.y + box.height);
      if (!white) {
        const double u = (x - mx) / R;
        for (int r = y; r < stop; ++r) {
          const double v = (r - my) / R;
          m10 += u;
          m01 += v;
          m20 += u * u;
          m02 += v * v;
          m11 += u * v;
          m30 += u * u * u;
          m03 += v * v * v;
          m21 += u * u * v;
          m12 += u * v * v;
          ++n;
        }
      }
      y = stop;
    }
  }
  // Without black pixels the division below would be by zero; the members still hold the zeros set
  // at the start.
  if (n == 0) return false;
  const double k = 1.0 / double(n);
  m10 *= k, m01 *= k, m20 *= k, m02 *= k, m11 *= k, m30 *= k, m03 *= k, m21 *= k, m12 *= k;
  // Standard shift from raw to central moments. Two pixels at u = 0 and u = 1 have m10 = m20 = m30
  // = 0.5, which gives mu20 = 0.25 and, being symmetric, mu30 = 0.
  mu20 = m20 - m10 * m10;
  mu02 = m02 - m01 * m01;
  mu11 = m11 - m10 * m01;
  mu30 = m30 - 3 * m10 * m20 + 2 * m10 * m10 * m10;
  mu03 = m03 - 3 * m01 * m02 + 2 * m01 * m01 * m01;
  mu21 = m21 - 2 * m10 * m11 - m01 * m20 + 2 * m10 * m10 * m01;
  mu12 = m12 - 2 * m01 * m11 - m10 * m02 + 2 * m01 * m01 * m10;
  blackCount = n;
  return true;
}

double CShapeMoments::Anisotropy() const { return std::sqrt(Phi2()); }
// This and the following measures are the usual combinations of second and third order central
// moments that stay the same when the shape is rotated. Phi2 to Phi4 are sums of squares and
// cannot be negative; Phi5 and Phi6 can.
double CShapeMoments::Phi2() const { return (mu20 - mu02) * (mu20 - mu02) + 4 * mu11 * mu11; }
double CShapeMoments::Phi3() const {
  return (mu30 - 3 * mu12) * (mu30 - 3 * mu12) + (3 * mu21 - mu03) * (3 * mu21 - mu03);
}
double CShapeMoments::Phi4() const { return (mu30 + mu12) * (mu30 + mu12) + (mu21 + mu03) * (mu21 + mu03); }
double CShapeMoments::Phi5() const {
  const double a = mu30 + mu12, b = mu21 + mu03;
  return (mu30 - 3 * mu12) * a * (a * a - 3 * b * b) + (3 * mu21 - mu03) * b * (3 * a * a - b * b);
}
double CShapeMoments::Phi6() const {
  const double a = mu30 + mu12, b = mu21 + mu03;
  return (mu20 - mu02) * (a * a - b * b) + 4 * mu11 * a * b;
}

CGlyphMeasures MeasureGlyph(const CRecogRunLengths& rl, int left, int top, int right, int bottom) {
  CGlyphMeasures out;
  CShapeMoments m;
  // The edges are included, so left 10 and right 19 make a width of 10. A box that cannot be
  // measured yields the all-zero result.
  if (!m.Measure(rl, CRecogBox{left, top, right - left + 1, bottom - top + 1})) return out;
  // The roots compress the range of the higher measures. Phi5 and Phi6 lose their sign through
  // fabs, since sqrt of a negative value would be NaN.
  const double v[6] = {m.Phi1(), std::sqrt(m.Phi2()), std::sqrt(m.Phi3()), std::sqrt(m.Phi4()),
                       std::sqrt(std::fabs(m.Phi5())), std::sqrt(std::fabs(m.Phi6()))};
  for (int i = 0; i < 6; ++i) out.values[i] = static_cast<int>(v[i] * 1000.0);
  out.blackCount = static_cast<int>(m.blackCount);
  return out;
}

// ---- TightenGlyphBox ----

namespace {

// Works directly on the caller's box, whose edges are included. The Grow methods return false once
// the box exceeds four line spacings in their direction, which marks it as too large for a glyph.
class Tightener {
 public:
  Tightener(const CRecogRunLengths& rl, int L, CRect& b) : rl_(rl), L_(L), b_(b) {}

  // Column x is white from the box's top row down to its bottom row.
  bool ColumnWhite(int x) const {
    int start = b_.top, end = 0;
    // The end of a run is exclusive, so end - 1 is its last row. One white run from the top row to
    // the bottom row proves the column empty.
    return rl_.GetColumnRunAt(x, start, end) == 1 && end - 1 >= b_.bottom;
  }
  bool RowWhite(int y) const {
    int start = b_.left, end = 0;
    return rl_.GetRowRunAt(start, end, y) == 1 && end - 1 >= b_.right;
  }
  bool WidthOk() const { return b_.right - b_.left + 1 <= 4 * L_; }
  bool HeightOk() const { return b_.bottom - b_.top + 1 <= 4 * L_; }
  int PageWidth() const { return rl_.Format().width; }
  int PageHeight() const { return rl_.Format().height; }

  bool GrowRight() {
    while (b_.right + 1 < PageWidth() && !ColumnWhite(b_.right + 1)) {
      // The size is tested before the step, so with L = 10 a box 40 wide may still grow to 41 and
      // is then refused.
      if (!WidthOk()) return false;
      ++b_.right;
    }
    return WidthOk();
  }
  bool GrowLeft() {
    while (b_.left - 1 >= 0 && !ColumnWhite(b_.left - 1)) {
      if (!WidthOk()) return false;
      --b_.left;
    }
    return WidthOk();
  }
  bool GrowBottom() {
    while (b_.bottom + 1 < PageHeight() && !RowWhite(b_.bottom + 1)) {
      if (!HeightOk()) return false;
      ++b_.bottom;
    }
    return HeightOk();
  }
  // A short black run alone in the row above (a speck) stops the growth.
  bool IsSpeckRow(int y) const {
    // True only when the row has a single black run shorter than a fifth of a line spacing and
    // white from there to the right edge. With L = 20 a run of 3 pixels qualifies and one of 4
    // does not.
    int start = b_.left, end = 0;
    int colour = rl_.GetRowRunAt(start, end, y);
    if (colour == 1) {
      if (end > b_.right) return false;
      start = end;
      colour = rl_.GetRowRunAt(start, end, y);
    }
    const int blackStart = start, blackEnd = end;
    if (static_cast<double>(blackEnd - blackStart) >= 0.2 * L_) return false;
    int ws = blackEnd, we = 0;
    if (ws > b_.right) return false;
    return rl_.GetRowRunAt(ws, we, y) == 1 && we - 1 >= b_.right;
  }
  bool GrowTop() {
    while (b_.top - 1 >= 0 && !RowWhite(b_.top - 1)) {
      if (!HeightOk()) return false;
      // A speck ends the growth without rejecting the box; the top stays below it.
      if (IsSpeckRow(b_.top - 1)) break;
      --b_.top;
    }
    return HeightOk();
  }

 private:
  const CRecogRunLengths& rl_;
  int L_;
  CRect& b_;
};

bool LinesAt(const RecogStaveRecord& s, int x, CStaveLineSet& out) {
  out = CStaveLineSet{};
  out.x = x;
  CStaveLineSet::Interpolate(out, s);
  return out.lineCount > 0;
}

// The clamp to at least 1 keeps the index from becoming -1 when there are no lines.
int LastLine(const CStaveLineSet& l) { return l.lineY[std::clamp<int>(l.lineCount, 1, kMaxStaveLines) - 1]; }

}  // namespace

bool TightenGlyphBox(const CRecogRunLengths& rl, const RecogStaveTable& staves, int16_t* rowBuffer, CRect& box,
                     int stave) {
  const int count = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  if (stave < 0 || stave >= count) return false;
  const RecogStaveRecord& own = staves.staves[stave];
  const int L = own.lineSpacing;
  if (L <= 0 || box.right < box.left || box.bottom < box.top) return false;
  const int cx = (box.left + box.right) / 2;
  CStaveLineSet lines;
  // Only the page's outer staves limit the position: a box more than four spacings above the first
  // stave or below the last one is refused.
  if (LinesAt(staves.staves[0], cx, lines) && box.bottom < lines.lineY[0] - 4 * staves.staves[0].lineSpacing)
    return false;
  if (LinesAt(staves.staves[count - 1], cx, lines) &&
      box.top > LastLine(lines) + 4 * staves.staves[count - 1].lineSpacing)
    return false;

  Tightener t(rl, L, box);
  while (box.left < box.right && t.ColumnWhite(box.left)) ++box.left;
  // Refuses a box that is white up to its last column, and also one that is a single column wide.
  if (box.left >= box.right) return false;
  // The order matters: columns are tested over the rows the box came with, rows over the width
  // already grown.
  if (!t.GrowRight() || !t.GrowLeft() || !t.GrowBottom() || !t.GrowTop()) return false;

  if (LinesAt(own, (box.left + box.right) / 2, lines)) {
    const int bottomLine = LastLine(lines);
    // A box that the stave's bottom line passes through is not accepted.
    if (box.top < bottomLine && bottomLine < box.bottom) return false;
  }

  // Cut off what stands above an empty row in the upper half (a dot over the glyph).
  const int rows = box.bottom - box.top + 1;
  // The growth above has limited the height to 4 * L rows, which bounds what is written to the
  // buffer.
  std::fill(rowBuffer, rowBuffer + rows, int16_t{0});
  int mn = 0, mx = 0, mean = 0;
  ShortRect r;
  // The right and bottom edges become exclusive here, hence the + 1.
  SetShortRect(r, box.left, box.top, box.right + 1, box.bottom + 1);
  rl.RowBlackCounts(r, &mn, &mx, &mean, rowBuffer);
  int lastEmpty = -1;
  for (int i = 0; i < (box.bottom - box.top) / 2; ++i)
    if (rowBuffer[i] == 0) lastEmpty = i;
  // With top 100 and bottom 120, rows 100 to 109 are examined. If 104 and 105 are empty, the top
  // moves to 105 and the trimming below takes it to 106.
  if (lastEmpty >= 0) box.top += lastEmpty;

  while (box.top + 1 < box.bottom && t.RowWhite(box.top)) ++box.top;
  while (box.top < box.bottom - 1 && t.RowWhite(box.bottom)) --box.bottom;

  // The rows have changed since the first pass, so the right edge and then the top are settled
  // again.
  if (!t.GrowRight()) return false;
  while (box.right > box.left && t.ColumnWhite(box.right)) --box.right;
  if (box.right <= box.left) return false;
  if (!t.GrowTop()) return false;
  // The difference of included edges must reach L, so the glyph has at least L + 1 rows.
  return box.bottom - box.top >= L;
}

CRecogBox SquareGlyphBox(int x, int y, int w, int h) {
  if (w <= h) {
    // The difference is negative or zero here, so x moves left. For x 10, y 20, w 8, h 16 the
    // square starts at x 6 with side 16; the margin of 2 then gives 4, 18, 20, 20.
    x += (w - h) / 2;
    w = h;
  } else {
    y -= (w - h) / 2;
    h = w;
  }
  const int f = w / 8;
  return CRecogBox{x - f, y - f, w + 2 * f, h + 2 * f};
}

}  // namespace cant::recog
