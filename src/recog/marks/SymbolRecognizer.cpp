/*
 * Takes a blob's box through a fixed path: Recognise grows it to the whole glyph, copies its black
 * into a CGlyphGrid, measures its moments and lets KindDistance judge it kind by kind, the
 * smallest accepted distance winning. The winner's rectangle goes into the page's own manager for
 * that kind, and later calls read those managers to refuse boxes that meet a symbol already taken.
 * The list of tried boxes likewise stops the other blobs of a judged glyph early, so results
 * depend on the order of the calls. Pedal signs also need a classifier set beforehand that agrees.
 * Limits are integer multiples of the line spacing s, so 10 * w < 24 * s means narrower than 2.4
 * spacings.
 */
#include "recog/marks/SymbolRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/GlyphBox.h"

namespace cant::recog {

// ---- the glyph grid ----

CGlyphGrid::CGlyphGrid(const CRecogRunLengths& runs, const CRect& rect)
    : w_(std::max(0, rect.Width())), h_(std::max(0, rect.Height())), bits_(size_t(w_) * size_t(h_), 0) {
  const RecogPageFormat& f = runs.Format();
  for (int y = 0; y < h_; ++y) {
    const int py = rect.top + y;
    // Bits start white, so whatever part of the rectangle lies off the page stays white instead of
    // being read from the run tables.
    if (py < 0 || py >= f.height) continue;
    for (int x = 0; x < w_;) {
      int s = rect.left + x, e = s;
      if (s < 0 || s >= f.width) {
        ++x;
        continue;
      }
      const int colour = runs.GetRowRunAt(s, e, py);
      // The run may go on past the rectangle, so its end is brought into local columns and clipped
      // to the grid's width.
      const int end = std::min(e - rect.left, w_);
      if (colour == 0)
        for (int k = x; k < end; ++k) bits_[size_t(y * w_ + k)] = 1;
      // Moves on by at least one column, so the loop ends even if a run's end does not lie beyond
      // x.
      x = std::max(end, x + 1);
    }
  }
}

int CGlyphGrid::ColumnCount(int x, int y0, int y1) const {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(h_, y1); ++y) n += At(x, y);
  return n;
}

int CGlyphGrid::RowCount(int y, int x0, int x1) const {
  int n = 0;
  for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) n += At(x, y);
  return n;
}

// On success the run is half-open and clipped to the grid, because At answers white outside it and
// so stops both walks. On failure start and end keep their old values, which callers with a
// default rely on.
bool CGlyphGrid::RowRun(int x, int y, int& start, int& end, bool next) const {
  if (y < 0 || y >= h_) return false;
  if (next)
    while (x < w_ && !At(x, y)) ++x;
  if (!At(x, y)) return false;
  start = end = x;
  while (At(start - 1, y)) --start;
  while (At(end, y)) ++end;
  return true;
}

bool CGlyphGrid::ColumnRun(int x, int y, int& start, int& end, bool next) const {
  if (x < 0 || x >= w_) return false;
  if (next)
    while (y < h_ && !At(x, y)) ++y;
  if (!At(x, y)) return false;
  start = end = y;
  while (At(x, start - 1)) --start;
  while (At(x, end)) ++end;
  return true;
}

int CGlyphGrid::Black() const { return int(std::count(bits_.begin(), bits_.end(), uint8_t(1))); }

// ---- moments ----

GlyphMeasures GlyphMeasures::Of(const CRecogRunLengths& runs, const CRect& rect) {
  GlyphMeasures out;
  // MeasureGlyph takes inclusive edges, hence the 1 taken off the half-open right and bottom.
  const CGlyphMeasures m = MeasureGlyph(runs, rect.left, rect.top, rect.right - 1, rect.bottom - 1);
  std::copy(std::begin(m.values), std::end(m.values), out.invariants.begin());
  out.black = m.blackCount;
  return out;
}

// Euclidean distance over the six invariants, truncated to an integer. For example {250, 164, 11,
// 10, 0, 0} against the first ff reference {265, 156, 11, 12, 0, 4} gives the root of 225 + 64 + 4
// + 16 = 309, so 17, within that kind's limit of 25.
int GlyphMeasures::Distance(const std::array<int, 6>& reference) const {
  double sum = 0;
  for (size_t k = 0; k < 6; ++k) {
    const double d = invariants[k] - reference[k];
    sum += d * d;
  }
  return int(std::sqrt(sum));
}

// ---- the recogniser ----

namespace {

// One row per Kind, indexed by the enum value, so rows and enum must keep the same order. The
// all-zero rows belong to the kinds that KindDistance rejects whatever their distance.
struct KindTable {
  std::array<int, 6> reference;
  int maxDistance;
};

// References (x 1000) and the largest distance each kind accepts.
constexpr KindTable kKinds[CSymbolRecognizer::kKindCount] = {
    {{0, 0, 0, 0, 0, 0}, 20},           {{0, 0, 0, 0, 0, 0}, 20},           {{290, 163, 21, 8, 0, 1}, 60},
    {{265, 136, 66, 21, 0, 7}, 60},     {{287, 178, 59, 12, 0, 1}, 50},     {{257, 85, 64, 27, 1, 7}, 55},
    {{253, 137, 88, 28, 1, 6}, 62},     {{297, 259, 23, 24, 0, 12}, 50},    {{265, 156, 11, 12, 0, 4}, 25},
    {{0, 0, 0, 0, 0, 0}, 20},           {{0, 0, 0, 0, 0, 0}, 20},           {{262, 170, 59, 17, 0, 6}, 60},
    {{285, 158, 34, 11, 0, 2}, 20},     {{278, 167, 25, 13, 0, 5}, 45},     {{227, 8, 5, 2, 0, 0}, 35},
};
constexpr std::array<int, 6> kSecondFF{250, 164, 11, 10, 0, 0};
// The sfz of rounder fonts, its letters standing apart and lower.
constexpr std::array<int, 6> kSecondSFZ{250, 104, 28, 9, 0, 2};
// Start value of the search for the smallest distance. It must stay above every maxDistance in the
// table (the largest is 62), or a glyph its own kind accepts would be dropped here.
constexpr int kAcceptLimit = 80;
constexpr int kPedalDownCode = 158, kPedalReleaseCode = 159;

// Boxes that merely share an edge value count as overlapping: one whose right is 20 meets one
// whose left is 20.
bool Overlap(const CRect& a, const CRect& b) {
  // Edges inclusive.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

CSymbolRecognizer::CSymbolRecognizer(const CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page)
    : runs_(runs), staves_(staves), page_(page) {
  // Indexed by Kind, so this order must follow the enum. The pointers lead into the page, which
  // must outlive this object.
  symbols_ = {&page.dynamicPPPP, &page.dynamicPPP, &page.dynamicPP,  &page.dynamicP,    &page.dynamicMP,
              &page.dynamicFP,   &page.dynamicMF,  &page.dynamicF,   &page.dynamicFF,   &page.dynamicFFF,
              &page.dynamicFFFF, &page.dynamicSF,  &page.dynamicSFZ, &page.pedalPed,    &page.pedalStar};
}

// An index outside the table is brought to the nearest stave, and the result is at least 1, so
// limits built from it do not collapse to zero.
int CSymbolRecognizer::Spacing(int stave) const {
  const int k = std::clamp(stave, 0, std::max(0, staves_.staveCount - 1));
  return std::max(1, int(staves_.staves[k].lineSpacing));
}

int CSymbolRecognizer::LineAt(int stave, int x, bool bottom) const {
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, staves_.staves[std::clamp(stave, 0, kMaxStaves - 1)]);
  // With no line known at this column the answer is row 0, which callers compare like a real row.
  if (lines.lineCount <= 0) return 0;
  return bottom ? lines.lineY[std::min(lines.lineCount, kMaxStaveLines) - 1] : lines.lineY[0];
}

bool CSymbolRecognizer::OverlapsAnySymbol(const CRect& rect) const {
  for (const CSymbol* s : symbols_)
    for (int i = 0; i < s->GetCount(); ++i)
      if (Overlap(s->GetItem(i)->rect, rect)) return true;
  return false;
}

// Works on r in place and may leave it partly grown when it answers false, so callers pass a copy
// and use it only on success.
bool CSymbolRecognizer::GrowToGlyph(CRect& r, int stave) const {
  if (staves_.staveCount <= 0 || r.IsRectEmpty()) return false;
  const RecogPageFormat& f = runs_.Format();
  const int s = Spacing(stave);
  const int cx = (r.left + r.right) / 2;
  // Only boxes between four spacings above the first stave's top line and four below the last
  // stave's bottom line are considered.
  if (r.bottom < LineAt(0, cx, false) - 4 * Spacing(0)) return false;
  const int last = staves_.staveCount - 1;
  if (r.top > LineAt(last, cx, true) + 4 * Spacing(last)) return false;
  // The widest step across white: with s = 20 it is 4, so black at most three white columns or
  // rows away still joins the glyph.
  const int gap = std::max(1, s / 5);
  const auto black = [&](int x0, int y0, int x1, int y1) {
    // Any black in the half-open box (clipped to the page).
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, f.width), y1 = std::min(y1, f.height);
    if (x1 - x0 == 1 && y1 > y0) {
      // One column: its run at the box's top, and when that is white the next run below.
      int st = y0, e;
      return runs_.GetColumnRunAt(x0, st, e) == 0 ? e > st : e < y1;
    }
    for (int y = y0; y < y1; ++y) {
      int st = x0, e;
      while (st < x1) {
        const int c = runs_.GetRowRunAt(st, e, y);
        if (c == 0 && e > st) return true;
        // A run that does not advance would loop forever here.
        if (e <= st) break;
        st = e;
      }
    }
    return false;
  };
  // Searches a strip beside the box and answers its outermost black column: the last one found on
  // the right side, the first one on the left. The row version below does the same for bottom and
  // top. -1 means the strip is white.
  const auto lastBlackColumn = [&](int x0, int x1, int y0, int y1, bool rightmost) {
    int found = -1;
    for (int x = x0; x < x1; ++x)
      if (black(x, y0, x + 1, y1)) {
        found = x;
        if (!rightmost) break;
      }
    return found;
  };
  const auto lastBlackRow = [&](int y0, int y1, int x0, int x1, bool lowest) {
    int found = -1;
    for (int y = y0; y < y1; ++y)
      if (black(x0, y, x1, y + 1)) {
        found = y;
        if (!lowest) break;
      }
    return found;
  };
  // Each side that moves lengthens the strips searched along the others, so the four searches
  // repeat until none finds black. The size check inside the loop stops growth into something
  // large, such as a glyph joined to other print: with s = 20, beyond 80 pixels either way.
  for (bool grown = true; grown;) {
    grown = false;
    int c = lastBlackColumn(r.right, std::min(r.right + gap, f.width), r.top, r.bottom, true);
    if (c >= 0) r.right = c + 1, grown = true;
    c = lastBlackColumn(std::max(r.left - gap, 0), r.left, r.top, r.bottom, false);
    if (c >= 0) r.left = c, grown = true;
    c = lastBlackRow(r.bottom, std::min(r.bottom + gap, f.height), r.left, r.right, true);
    if (c >= 0) r.bottom = c + 1, grown = true;
    c = lastBlackRow(std::max(r.top - gap, 0), r.top, r.left, r.right, false);
    if (c >= 0) r.top = c, grown = true;
    if (r.Width() > 4 * s || r.Height() > 4 * s) return false;
  }
  const int bottomLine = LineAt(stave, (r.left + r.right) / 2, true);
  // Refuses a box that crosses the stave's bottom line. With the line on row 500, rows 490 to 509
  // are refused, while a box ending on row 500 or starting there goes on.
  if (r.top < bottomLine && r.bottom > bottomLine + 1) return false;
  // The top cut at the last empty row of the upper half.
  for (int y = r.top + r.Height() / 2; y > r.top; --y)
    if (!black(r.left, y, r.right, y + 1)) {
      r.top = y + 1;
      break;
    }
  // Edges back to the black.
  while (r.top < r.bottom && !black(r.left, r.top, r.right, r.top + 1)) ++r.top;
  while (r.bottom > r.top && !black(r.left, r.bottom - 1, r.right, r.bottom)) --r.bottom;
  while (r.left < r.right && !black(r.left, r.top, r.left + 1, r.bottom)) ++r.left;
  while (r.right > r.left && !black(r.right - 1, r.top, r.right, r.bottom)) --r.right;
  return r.Height() >= s;
}

// ---- shape tests ----

bool CSymbolRecognizer::PTest(const CGlyphGrid& g, int x0, int y0, int x1, int y1, int s) {
  // Works on the black count of each column. The stem is the first column of the greatest count,
  // the bowl a second, separate peak to its right, and the part below the bowl must be nearly
  // bare. A part with a stem and no bowl peak passes as well, so callers add their own size tests.
  const int h = y1 - y0;
  // White columns on the left (the gap before the letter when cut out of a pair) are no part.
  while (x0 < x1 && g.ColumnCount(x0, y0, y1) == 0) ++x0;
  int n = x1 - (x0 + 2);
  if (n < 3 || h <= 0) return false;
  std::vector<int> prof(static_cast<size_t>(n));
  int lastEmpty = -1;
  for (int i = 0; i < n; ++i) {
    prof[size_t(i)] = g.ColumnCount(x0 + 2 + i, y0, y1);
    if (prof[size_t(i)] == 0) lastEmpty = i;
  }
  // Keeps only the columns before the last white one, so anything standing apart on the right has
  // no say in the peaks.
  if (lastEmpty >= 0) n = lastEmpty;
  if (n < 3) return false;
  const int top = *std::max_element(prof.begin(), prof.begin() + n);
  const auto at = [&](int i) { return i >= 0 && i < n ? prof[size_t(i)] : 0; };
  int stem = -1, bowl = -1, previous = -1;
  const int threshold = int(0.8 * 0.8 * s);
  for (int i = 2; i < n; ++i) {
    const int c = prof[size_t(i)];
    if (stem < 0) {
      // The stem needs at least 0.8 spacings of black, 16 pixels for s = 20. Columns before it are
      // not looked at as peaks.
      if (c == top && 5 * c >= 4 * s) stem = previous = i;
      continue;
    }
    // A peak is no lower than its two neighbours on either side and holds at least 0.64 spacings
    // of black, 12 pixels for s = 20. It must also lie more than half a spacing from the stem,
    // which keeps the stem's own flank from counting.
    if (c < at(i - 1) || c < at(i - 2) || c < at(i + 1) || c < at(i + 2) || c < threshold) continue;
    if (2 * (i - previous) <= s) continue;
    // One bowl only: a further peak means more strokes than a p has.
    if (bowl >= 0 || c > prof[size_t(stem)]) return false;
    bowl = previous = i;
  }
  if (stem < 0) return false;
  if (bowl < 0) return true;
  // The bowl closes above the middle and the stem goes on alone below it.
  const int bx = x0 + 2 + bowl, mid = y0 + h / 2;
  const int row = g.At(bx, mid) ? mid : mid - 1;
  int cs, ce;
  if (!g.ColumnRun(bx, row, cs, ce)) return false;
  // The bowl's side may reach at most a quarter of the height below the middle row.
  if (ce - 1 > mid + h / 4) return false;
  int white = ce;
  while (white < y1 && !g.At(bx, white)) ++white;
  // Black further down in the bowl's column is allowed only near the foot: with s = 20 it may
  // begin at most 6 rows above y1.
  if (10 * (y1 - white) > 3 * s) return false;
  // At half the bowl's depth the stem's black ends before the bowl side: the bowl is open.
  const int sx = x0 + 2 + stem, half = (cs + ce) / 2;
  int rs, re;
  if (!g.RowRun(std::max(x0, sx - s / 4), half, rs, re, true)) return false;
  return re < bx && re < x1;
}

// First looks at the rows down to half a spacing, where the left half should hold little black,
// then at the stroke's thickness. The left quarter is left out of the row counts, so every row
// must have black in the remaining three quarters.
bool CSymbolRecognizer::FTest(const CGlyphGrid& g, int s) {
  const int w = g.Width(), h = g.Height();
  const int x0 = w / 4;
  int narrowest = w;
  for (int y = 0; y < h; ++y) {
    const int c = g.RowCount(y, x0, w);
    if (c == 0) return false;
    narrowest = std::min(narrowest, c);
  }
  const int mid = w / 2;
  int bad = 0;
  for (int y = 0; y <= s / 2 && y < h; ++y) {
    int rs, re;
    if (g.At(0, y)) {
      g.RowRun(0, y, rs, re);
      int ns, ne;
      const bool follow = g.RowRun(re, y, ns, ne, true);
      // A row is bad when black at its left edge is 0.3 spacings wide or more, or when a second
      // run also ends in the left half.
      if (10 * re >= 3 * s || (follow && ne <= mid)) ++bad;
    } else {
      int ws = 0;
      while (ws < w && !g.At(ws, y)) ++ws;
      if (ws <= mid) {
        int ns = 0, ne = 0;
        const bool b1 = g.RowRun(ws, y, ns, ne, true);
        int ms = 0, me = 0;
        const bool b2 = b1 && g.RowRun(ne, y, ms, me, true);
        if ((b1 && 10 * (ne - ns) >= 3 * s) || (b2 && (me <= mid || me >= w - s / 2))) ++bad;
      }
    }
  }
  // Tolerates some bad rows: with s = 20 up to 6 of the 11 rows looked at.
  if (10 * bad > 3 * s) return false;
  // Rows that are all thick enough settle it. Otherwise the stroke is followed down from the top
  // right corner, stepping to the middle of each row's run so that a leaning stroke is not lost.
  if (10 * narrowest >= 3 * s) return true;
  int x = g.At(w - 1, 0) ? w - 1 : w - 2;
  int rs, re;
  if (!g.RowRun(x, 0, rs, re)) return false;
  long sum = 0;
  int rows = 0, widest = 0;
  for (int y = 0; y < h; ++y) {
    if (!g.RowRun(x, y, rs, re)) break;
    sum += re - rs;
    ++rows;
    widest = std::max(widest, re - rs);
    x = (rs + re - 1) / 2;
  }
  // For s = 20 the followed stroke must average at least 6 pixels and stay below 8 in every row.
  return rows > 0 && sum >= long(rows) * int(0.3 * s) && widest < int(0.4 * s);
}

// Looks for an m in the left half: exactly three column peaks of at least 0.8 spacings, more than
// 0.3 spacings apart and joined by arches at an even height.
bool CSymbolRecognizer::ThreeStrokeTest(const CGlyphGrid& g, int s) {
  const int w = g.Width(), h = g.Height();
  const int middle = w / 2;
  const int n = std::min(w, middle + 1);
  std::vector<int> prof(static_cast<size_t>(n));
  for (int x = 0; x < n; ++x) prof[size_t(x)] = g.ColumnCount(x, 0, h);
  const auto at = [&](int i) { return i >= 0 && i < n ? prof[size_t(i)] : 0; };
  int strokes = 0, previous = -1, archTop = 0;
  bool emptySince = false;
  for (int x = 2; x <= middle && x < n; ++x) {
    const int c = prof[size_t(x)];
    if (strokes > 0 && c == 0) {
      // A white column before the third stroke means the strokes are not one letter; after it,
      // white is the gap to the next letter.
      if (strokes <= 2) return false;
      emptySince = true;
    }
    if (5 * c < 4 * s || c < at(x - 1) || c < at(x - 2) || c < at(x + 1) || c < at(x + 2)) continue;
    if (strokes > 0 && 10 * (x - previous) <= 3 * s) continue;
    if (strokes == 3) return false;
    int rs, re;
    if (strokes == 0) {
      if (!g.ColumnRun(x, 0, rs, re, true)) return false;
      archTop = rs;
    } else {
      const int between = (x + previous) / 2;
      // Halfway between two strokes the topmost black must lie within 0.3 spacings of the first
      // stroke's top, 6 rows for s = 20. Strokes joined only lower down fail here.
      if (!g.ColumnRun(between, 0, rs, re, true) || 10 * std::abs(rs - archTop) > 3 * s) return false;
    }
    ++strokes;
    previous = x;
  }
  (void)emptySince;
  return strokes == 3;
}

bool CSymbolRecognizer::PedalTest(const CRect& r, const CGlyphGrid& g, int stave, bool star) const {
  const int s = Spacing(stave);
  const int w = g.Width(), h = g.Height();
  const int cx = (r.left + r.right) / 2;
  if (r.bottom <= LineAt(0, cx, false)) return false;
  if (star) {
    // The star is at least 0.7 spacings each way and at least 40 percent black.
    if (10 * w < 7 * s || 10 * h < 7 * s || 10 * g.Black() < 4 * w * h) return false;
    int widest = 0;
    for (int y = 0; y < h; ++y) {
      const int c = g.RowCount(y, 0, w);
      if (c == 0) return false;
      widest = std::max(widest, c);
    }
    // Rows spanning the whole glyph lie near its middle.
    if (widest == w)
      for (int y = 0; y < h; ++y)
        if (g.RowCount(y, 0, w) == w && 5 * std::abs(h - 2 * y) > s) return false;
    const int my = h / 2;
    int rs, re;
    if (!g.RowRun(0, my, rs, re, true)) return false;
    // No column through the middle row's first run may be longer than two spacings, which refuses
    // a glyph hanging on a stem or another long upright.
    for (int x = rs; x < re; ++x) {
      int cs, ce;
      if (g.ColumnRun(x, my, cs, ce) && ce - cs > 2 * s) return false;
    }
    return true;
  }
  // With s = 20 the pedal-down mark is 58 to 76 pixels wide and 33 to 46 high.
  if (100 * w < 290 * s || 100 * w > 380 * s || 100 * h < 162 * s || 100 * h > 230 * s) return false;
  if (r.bottom <= LineAt(stave, cx, false)) return false;
  int widest = 0;
  for (int y = 0; y < h; ++y) widest = std::max(widest, g.RowCount(y, 0, w));
  if (10 * widest < 16 * s - 30) return false;
  bool low = false;
  // A row nearly as full as the fullest, within 3 pixels, must lie in the lowest quarter, where
  // the letters stand side by side.
  for (int y = 3 * h / 4; y < h && !low; ++y) low = g.RowCount(y, 0, w) >= widest - 3;
  if (!low) return false;
  std::vector<int> cols(static_cast<size_t>(w));
  int tallest = 0, firstTallest = 0;
  for (int x = 0; x < w; ++x) {
    cols[size_t(x)] = g.ColumnCount(x, 0, h);
    if (cols[size_t(x)] > tallest) tallest = cols[size_t(x)], firstTallest = x;
  }
  // The P's stem stands in the left third. A script P leans, and the d's upright may then be
  // the taller: the stem needs only four fifths of the tallest column.
  int stem = 0;
  for (int x = 0; 3 * x < w; ++x) stem = std::max(stem, cols[size_t(x)]);
  if (3 * firstTallest >= w && 5 * stem < 4 * tallest) return false;
  if (std::find(cols.begin(), cols.end(), 0) != cols.end()) {
    int lastTallest = 0;
    for (int x = 0; x < w; ++x)
      if (cols[size_t(x)] == tallest) lastTallest = x;
    int emptyRuns = 0;
    bool inEmpty = false, emptyAfterTallest = false;
    for (int x = 0; x < w; ++x) {
      const int c = cols[size_t(x)];
      // Each tallest column starts the count of white gaps afresh, so one gap is allowed before it
      // and one after.
      if (c == tallest) emptyRuns = 0;
      if (c == 0) {
        if (!inEmpty && ++emptyRuns > 1) return false;
        inEmpty = true;
        if (x > lastTallest) emptyAfterTallest = true;
      } else {
        inEmpty = false;
      }
      if (10 * c > 9 * h) return false;
      // Past a gap to the right of the last tallest column only low black may follow, at most half
      // a spacing per column.
      if (emptyAfterTallest && 2 * c > s) return false;
    }
  }
  for (int y = h / 3; y < h; ++y) {
    if (g.At(0, y)) continue;
    int x = 0;
    while (x < w && !g.At(x, y)) ++x;
    // The first row in the lower two thirds whose black begins right of the middle decides: it
    // passes only within a fifth of a spacing of the bottom, the last 4 rows for s = 20.
    if (x > w / 2) return 5 * (h - y) <= s;
  }
  return true;
}

int CSymbolRecognizer::KindDistance(Kind kind, const CRect& r, const CGlyphGrid& g, const GlyphMeasures& m,
                                    int stave) const {
  const KindTable& k = kKinds[kind];
  const int s = Spacing(stave);
  const int w = g.Width(), h = g.Height();
  int d = m.Distance(k.reference);
  if (kind == kFF) d = std::min(d, m.Distance(kSecondFF));
  // The rounder sfz is also lower: 2.2 spacings tall instead of 2.8.
  const bool lowSFZ = kind == kSFZ && m.Distance(kSecondSFZ) < d;
  if (lowSFZ) d = m.Distance(kSecondSFZ);
  // The distance is checked before the shape tests, which can only reject: a kind that passes them
  // answers this same distance.
  if (d > k.maxDistance) return -1;
  const auto pRight = [&] { return PTest(g, w / 2, 0, w, h, s); };
  switch (kind) {
    case kPP: {
      if (10 * w < 24 * s || 10 * h < 14 * s || !pRight()) return -1;
      // The left letter ends at the thinnest column between the middle and the right half's middle.
      const int mid = w / 2, end = (w + mid) / 2, rows = (h + h / 2) / 2;
      // Counts only the upper three quarters of the rows, so a foot below does not hide the gap
      // between the letters. For w = 60 and h = 40 it searches columns 30 to 44 over rows 0 to 29,
      // the first of equal columns winning.
      int cut = mid, least = h + 1;
      for (int x = mid; x < end; ++x) {
        const int c = g.ColumnCount(x, 0, rows);
        if (c < least) least = c, cut = x;
      }
      return PTest(g, 0, 0, cut, h, s) ? d : -1;
    }
    case kP:
      if (w < s || 10 * w >= 28 * s || 10 * h < 14 * s || m.invariants[5] == 0) return -1;
      // A p ends in its stem alone: three runs in a row of the lowest quarter are the legs
      // of an arch and what stands between them (a fermata's dot).
      for (int y = h - h / 4; y < h; ++y) {
        int runs = 0, rs, re;
        for (int x = 0; runs < 3 && g.RowRun(x, y, rs, re, true); x = re) ++runs;
        if (runs >= 3) return -1;
      }
      return PTest(g, 0, 0, w, h, s) ? d : -1;
    case kMP:
      if (10 * w < 26 * s || 10 * w > 38 * s || 10 * h < 15 * s) return -1;
      return ThreeStrokeTest(g, s) && pRight() ? d : -1;
    case kFP: {
      if (w < 2 * s || h < 2 * s) return -1;
      // The p's stem: the black run on the bottom row nearest the middle.
      int split = w / 2, rs, re;
      // Takes the run through the middle pixel, else the first one to its right; with neither, the
      // split stays at the middle.
      if (g.RowRun(w / 2, h - 1, rs, re) || g.RowRun(w / 2, h - 1, rs, re, true)) split = rs;
      int top = 0;
      // Finds the highest row whose black reaches the right edge, or one column short of it, in a
      // run of at least a tenth of a spacing. The p is tested from there down, which leaves out
      // what the f has above it.
      while (top < h) {
        int a, b;
        if (g.RowRun(w - 1, top, a, b) && 10 * (b - a) >= s) break;
        if (g.At(w - 1, top) == false && g.RowRun(w - 2, top, a, b) && 10 * (b - a) >= s) break;
        ++top;
      }
      if (top >= h || !PTest(g, split, top, w, h, s)) return -1;
      // An f leans, so its column counts change gradually; a jump of more than a spacing between
      // neighbours means an upright stroke.
      for (int x = 1; x < split; ++x)
        if (g.ColumnCount(x, 0, h) - g.ColumnCount(x - 1, 0, h) > s) return -1;
      return d;
    }
    case kMF:
      if (w < 2 * s || h < 2 * s) return -1;
      return ThreeStrokeTest(g, s) && FTest(g, s) ? d : -1;
    case kF: {
      if (w < s || h < 2 * s || h > 4 * s || 2 * w >= 3 * h) return -1;
      int narrow = 0, widest = 0;
      for (int y = 0; y < h; ++y) {
        const int c = g.RowCount(y, 0, w);
        if (c == 0) return -1;
        widest = std::max(widest, c);
        // Rows with less than a fifth of a spacing of black count as narrow, and at most s of them
        // are allowed.
        if (5 * c < s) ++narrow;
      }
      for (int x = 0; x < w; ++x)
        if (g.ColumnCount(x, 0, h) >= h) return -1;
      return 2 * widest >= s && narrow <= s ? d : -1;
    }
    case kFF: {
      if (w < 2 * s || 10 * h < 21 * s || 2 * w > 3 * h) return -1;
      for (int y = 0; y < h; ++y)
        if (g.RowCount(y, 0, w) == 0) return -1;
      for (int x = 0; x < w; ++x) {
        const int c = g.ColumnCount(x, 0, h);
        // A white column would separate the letters, and one black over nearly the full height
        // would be an upright stem; neither belongs to this joined, leaning pair.
        if (c == 0 || c >= h - 2) return -1;
      }
      return 5 * m.black >= w * h ? d : -1;
    }
    case kSF:
      if (w < 2 * s || h < 2 * s) return -1;
      return FTest(g, s) ? d : -1;
    case kSFZ:
      return 10 * w >= 28 * s && 10 * h >= (lowSFZ ? 22 : 28) * s ? d : -1;
    case kPed:
      return pedalSigns_ && PedalTest(r, g, stave, false) ? d : -1;
    case kStar:
      return pedalSigns_ && PedalTest(r, g, stave, true) ? d : -1;
    default:
      return -1;  // the kinds of three and four letters are never taken
  }
}

bool CSymbolRecognizer::Recognise(const CRect& inclusive, int stave) {
  ++calls_;
  const CRect rect(inclusive.left, inclusive.top, inclusive.right + 1, inclusive.bottom + 1);
  // A box lying inside one already tried for the same stave is refused at once, whether that one
  // was taken or not.
  for (const Tried& t : tried_)
    if (t.stave == stave && t.rect.left <= rect.left && t.rect.top <= rect.top && t.rect.right >= rect.right &&
        t.rect.bottom >= rect.bottom) {
      ++alreadyTried_;
      return false;
    }
  if (stave < 0 || stave >= staves_.staveCount || OverlapsAnySymbol(rect)) return false;
  CRect glyph = rect;
  if (!GrowToGlyph(glyph, stave)) {
    // Records the box as given, since the grown copy may have been left half way.
    tried_.push_back({stave, rect});
    return false;
  }
  // Asked again because growing may have brought the glyph up against a symbol the blob itself did
  // not touch.
  if (OverlapsAnySymbol(glyph)) return false;
  tried_.push_back({stave, glyph});
  const CGlyphGrid grid(runs_, glyph);
  const GlyphMeasures measures = GlyphMeasures::Of(runs_, glyph);
  int best = -1, bestDistance = kAcceptLimit;
  for (int k = 0; k < kKindCount; ++k) {
    const Kind kind = Kind(k);
    if ((kind == kPed || kind == kStar) && !pedalSigns_) continue;
    const int d = KindDistance(kind, glyph, grid, measures, stave);
    // Strictly smaller, so at equal distance the kind asked first keeps the glyph.
    if (d >= 0 && d < bestDistance) bestDistance = d, best = k;
    if (kind == kP && best == kP) {
      // A p may end a pp, mp or fp whose first letter stands apart.
      CRect wide(2 * glyph.left - glyph.right, glyph.top, glyph.right, glyph.bottom);
      // Reaches one glyph width to the left, from 100 .. 130 to 70 .. 130 for example, and lets
      // the box grow and shrink to its black. Only a box that really gained something on the left
      // is tried as a pair, and a pair found is taken at once, before the remaining kinds are
      // asked.
      if (GrowToGlyph(wide, stave) && wide.left < glyph.left) {
        const CGlyphGrid g2(runs_, wide);
        const GlyphMeasures m2 = GlyphMeasures::Of(runs_, wide);
        int pair = -1, pairDistance = kAcceptLimit;
        for (const Kind two : {kPP, kMP, kFP}) {
          const int d2 = KindDistance(two, wide, g2, m2, stave);
          if (d2 >= 0 && d2 < pairDistance) pairDistance = d2, pair = two;
        }
        if (pair >= 0) {
          symbols_[size_t(pair)]->AddRect(stave, wide);
          return true;
        }
      }
    }
  }
  if (best < 0) return false;
  if (best == kPed || best == kStar) {
    // A pedal sign needs the net's agreement on top of its shape. Without a net, or when its code
    // differs, the glyph is dropped with no return to the next best kind.
    if (!pedalNet_) return false;
    const int code = pedalNet_->ClassifyPedal(SquareGlyphBox(glyph.left, glyph.top, glyph.Width(), glyph.Height()));
    if (code != (best == kPed ? kPedalDownCode : kPedalReleaseCode)) return false;
  }
  symbols_[size_t(best)]->AddRect(stave, glyph);
  return true;
}

}  // namespace cant::recog
