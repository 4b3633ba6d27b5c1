/*
 * Finds ties, slurs, hairpins and the bracket lines of numbered endings in a page of black and
 * white pixel runs, and hands them to a score builder. Run works stave by stave: SetStave derives
 * the measures s, u, t and H that later tests lean on, ScanBand turns long black row runs into
 * seeds, and ExamineSeed tries a seed as an ending, a tuplet bracket, a hairpin and last as an
 * arc. Finds collect in arcs_, endings_ and tuplets_, and a box in arcs_ also silences later seeds
 * that fall on it. Flat cups may go to the page's pedal lines instead. CommitAll reads those
 * lists, so it belongs after Run.
 */
#include "recog/locpage/LocArches.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/PedalLineTracer.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

// Edges count as part of a box, so two boxes that share just one row or column already meet.
bool Meets(const CRect& a, const CRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Area of the intersection of two boxes taken with inclusive edges.
long long MeetArea(const CRect& a, const CRect& b) {
  // With inclusive edges the shared width needs the extra 1: columns 10..14 and 14..20 have 14 -
  // 14 + 1 = 1 column in common.
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
  return w > 0 && h > 0 ? static_cast<long long>(w) * h : 0;
}

// Each side is held at zero before multiplying, since two negative sides would otherwise give a
// positive area.
long long Area(const CRect& r) {
  return static_cast<long long>(std::max(0, r.right - r.left + 1)) * std::max(0, r.bottom - r.top + 1);
}

double Distance(const CPoint& a, const CPoint& b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

}  // namespace

// Spans the curve from end to end, and from the bulge's outer edge to the end that lies furthest
// from it. A cap with its box top at row 40 and ends at rows 50 and 54 gets rows 40..54. It is
// derived data: call this again whenever left, right or box changes, because merging, stave choice
// and commit read inner.
void CArcheInfo::UpdateInnerRect() {
  inner.left = left.x;
  inner.right = right.x;
  if (bulgesDown) {
    inner.top = std::min(left.y, right.y);
    inner.bottom = box.bottom;
  } else {
    inner.top = box.top;
    inner.bottom = std::max(left.y, right.y);
  }
}

// ---- pixels and staves ----

int CLocArches::PageWidth() const { return runs_ ? runs_->Format().width : 0; }
int CLocArches::PageHeight() const { return runs_ ? runs_->Format().height : 0; }

// True when the pixel is black. On the page r receives the run around (x, y) whatever its colour,
// with e one past its last pixel, so callers also use a false result to measure white gaps. Off
// the page r is left as the caller had it.
bool CLocArches::BlackRowRun(int x, int y, PixelRun& r) const {
  if (x < 0 || y < 0 || x >= PageWidth() || y >= PageHeight()) return false;
  // start goes in as the position asked about and comes back as the beginning of the run.
  int start = x, end = 0;
  const bool black = runs_->GetRowRunAt(start, end, y) == 0;
  r = {start, end};
  return black;
}

bool CLocArches::BlackColumnRun(int x, int y, PixelRun& r) const {
  if (x < 0 || y < 0 || x >= PageWidth() || y >= PageHeight()) return false;
  int start = y, end = 0;
  const bool black = runs_->GetColumnRunAt(x, start, end) == 0;
  r = {start, end};
  return black;
}

int CLocArches::LineY(int k, int x, int line) const {
  if (!staves_ || k < 0 || k >= staveCount_) return 0;
  CStaveLineSet set;
  set.x = x;
  CStaveLineSet::Interpolate(set, staves_->staves[k]);
  const int lines = std::clamp<int>(set.lineCount, 1, kMaxStaveLines);
  return set.lineY[line == 0 ? 0 : lines - 1];
}

// Makes stave i the current one and sets the tolerances from its line spacing. With s = 16, u is
// (80 + 2) / 4 = 20, the shortest seed, and t is (32 + 2) / 5 = 6, the measure of stroke
// thickness. An index out of range changes stave but leaves the measures of the stave before.
void CLocArches::SetStave(int i) {
  stave = i;
  if (!staves_ || i < 0 || i >= staveCount_) return;
  const RecogStaveRecord& r = staves_->staves[i];
  s = std::max(r.lineSpacing, 4);
  const int x = (r.left + r.right) / 2;
  // A stave with few lines has little or no height of its own, so H is held at four spacings at
  // least.
  H = std::max(BottomLine(i, x) - TopLine(i, x), 4 * s);
  u = (5 * s + 2) / 4;
  t = std::max((2 * s + 2) / 5, 2);
  lineWeight = r.lineThickness;
}

bool CLocArches::IsOnStaveLine(const CRect& seed) const {
  if (!staves_ || stave >= staveCount_) return false;
  CStaveLineSet set;
  set.x = (seed.left + seed.right) / 2;
  CStaveLineSet::Interpolate(set, staves_->staves[stave]);
  const int lines = std::clamp<int>(set.lineCount, 1, kMaxStaveLines);
  // lineWeight is used as a sum over the stave's lines, hence the division by 5. A value of 15
  // gives (3 + 2) / 2 = 2 rows of tolerance around a line.
  const int near = (lineWeight / 5 + 2) / 2;
  for (int k = 0; k < lines; ++k)
    if (std::abs(set.lineY[k] - seed.top) <= near) return true;
  return false;
}

// ---- the page pass ----

void CLocArches::Run(const RecogStaveTable& staves) {
  // The stave table is kept by pointer, not copied, and CommitAll still reads it through SetStave,
  // so it must outlive both calls.
  staves_ = &staves;
  staveCount_ = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  // The pixel runs may still be pending. Nothing can be measured before they settle, so a failure
  // ends the pass with nothing scanned.
  if (!runs_ || runs_->Pending()) {
    if (!runs_ || !runs_->Settle()) return;
  }
  // Comes before the scan because TryArc turns away seeds that lie in a tuplet's area.
  if (tupletsOn) FindBeamGroupTuplets();
  for (int i = 0; i < staveCount_; ++i) {
    SetStave(i);
    const RecogStaveRecord& r = staves.staves[i];
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, PageWidth() - 1);
    if (x1 <= x0) continue;
    // Neighbouring staves part the space between them halfway, measured at this stave's left edge.
    // The first stave reaches 2 * H above its top line and the last 3 * H below its top line, as
    // there is no neighbour to stop at.
    int top = i == 0 ? std::max(0, TopLine(i, x0) - 2 * H) : (BottomLine(i - 1, x0) + TopLine(i, x0)) / 2;
    int bottom = i + 1 >= staveCount_ ? std::min(PageHeight() - 1, TopLine(i, x0) + 3 * H)
                                       : (BottomLine(i, x0) + TopLine(i + 1, x0)) / 2;
    top = std::max(top, 0);
    ScanBand(x0, top, x1, bottom);
    SearchTiesInStave();
  }
  if (tupletsOn) PlaceNumberCandidates();
  // Pruning compares arcs across staves, so it waits until the last band has been scanned.
  PruneArcs();
  if (tupletsOn) CompleteTuplets();
  if (tupletsOn) RemoveTupletBrackets();
}

// Scans the band twice. Going down, the first long run met on a cap is its top; going up, the
// first one met on a cup is its bottom. Endings, tuplet brackets and their short halves are looked
// for on the way down.
void CLocArches::ScanBand(int left, int top, int right, int bottom) {
  halfSeed_ = u / 2;
  const RecogRunTable& rows = runs_->Rows();
  const auto scanRow = [&](int y, bool downward) {
    if (y < 0 || y >= PageHeight()) return;
    // The row's black runs straight from its record: boundary i - 1 .. i for odd i.
    const uint16_t* rec = rows.Record(y);
    if (RecogRunTable::BlackCount(rec) <= u) return;
    const int n = RecogRunTable::BoundaryCount(rec);
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    for (int i = 1; i < n; i += 2) {
      // Runs are clipped to the stave's columns before their length is judged, so ink in the
      // margin cannot make a seed.
      const int a = std::max<int>(b[i - 1], left), e = std::min<int>(b[i], right);
      if (b[i - 1] >= right) break;
      // With s = 16 a run must be at least 21 pixels long to be a seed, while 6 pixels are enough
      // to be tried as half of a bracket, since 3 * 6 >= 16.
      if (e - a > u) {
        if (seedLog) seedLog->push_back(CRect(a, y, e, y));
        ExamineSeed(CRect(a, y, e, y), downward);
      } else if (tupletsOn && downward && 3 * (e - a) >= s) {
        TryShortBracketHalf(CRect(a, y, e, y));
      }
    }
  };
  for (int y = top; y <= bottom; ++y) scanRow(y, true);
  // Stops one row short of top, where an upward trace would have the least room left in the band.
  for (int y = bottom; y > top; --y) scanRow(y, false);
}

// A seed is a single row: top equals bottom and right is one past the last black pixel.
void CLocArches::ExamineSeed(const CRect& seed, bool downward) {
  if (IsOnStaveLine(seed)) return;
  // A thick stroke gives a long run on several rows. Once one of them has made an arc or hairpin,
  // the others fall inside its box and are dropped here.
  for (const CArcheInfo& a : arcs_)
    if (a.box.top <= seed.top && seed.top <= a.box.bottom && seed.left <= a.box.right && a.box.left < seed.right)
      return;
  if (downward) {
    TryEnding(seed);
    const int middle = (seed.left + seed.right) / 2;
    if (tupletsOn && (seed.top < TopLine(stave, middle) || seed.top > BottomLine(stave, middle))) TryBracketTuplet(seed);
  }
  // TryHairpin overwrites its argument with the box it found, so each direction starts from a
  // fresh copy of the seed.
  CRect box = seed;
  const bool crescendo = TryHairpin(box, true);
  box = seed;
  const bool decrescendo = TryHairpin(box, false);
  // The hairpin test comes first because a wedge's upper line would also pass for the flat top of
  // an arc.
  if (!crescendo && !decrescendo) TryArc(seed, downward);
}

// ---- hairpins ----

bool CLocArches::TraceEdgeDown(int x, int y, bool toLeft, CPoint& end) const {
  // Follows one line of a hairpin downwards row by row, holding on to the outer end of its run.
  // Such a line is shallow, so the run's ends should shift by b or more per row; rows that stay in
  // place point to a stem or another steep stroke. With u = 20, b is 4 pixels. The trace succeeds
  // if it got below its first row.
  const int b = u / 5;
  PixelRun prev;
  if (!BlackRowRun(x, y, prev)) return false;
  end = CPoint(toLeft ? prev.s : prev.e - 1, y);
  bool stretch = false;
  int count = 0;
  PixelRun start;
  // With t = 6 the limits are 3.6 and 3, so in both directions a fourth row that stays in place
  // ends the trace as a failure.
  const double longest = toLeft ? 0.6 * t : t / 2.0;
  for (int row = y + 1; row < PageHeight(); ++row) {
    const int px = toLeft ? prev.s : prev.e - 1;
    PixelRun run;
    if (!BlackRowRun(px, row, run)) {
      // The next black run towards the line's course; too far off ends the line.
      const int nx = toLeft ? run.e : run.s - 1;
      if (std::abs(nx - px) >= b || !BlackRowRun(nx, row, run)) return end.y > y;
    } else {
      // A short white gap on the far side is crossed.
      PixelRun gap;
      const int gx = toLeft ? run.s - 1 : run.e;
      if (!BlackRowRun(gx, row, gap) && gap.e > gap.s && gap.e - gap.s < b) {
        PixelRun beyond;
        if (BlackRowRun(toLeft ? gap.s - 1 : gap.e, row, beyond)) run = beyond;
      }
    }
    if (std::abs(run.s - prev.s) < b || std::abs(run.e - prev.e) < b) {
      if (stretch && (std::abs(run.s - start.s) <= b || std::abs(run.e - start.e) <= b)) {
        ++count;
        // A narrow run with both ends still where the stretch began is an upright stroke, and one
        // repeated row is enough to refuse it.
        if (run.e - run.s < 2 * b && std::abs(run.s - start.s) <= b && std::abs(run.e - start.e) <= b) return false;
        if (count > longest) return false;
      } else {
        stretch = true;
        count = 1;
        start = run;
      }
    } else {
      stretch = false;
    }
    end = CPoint(toLeft ? run.s : run.e - 1, row);
    prev = run;
  }
  return end.y > y;
}

// Accepts a hairpin that lies wholly in the space above or below the current stave, clear of the
// lines by a tenth of a spacing, and gives it to the nearer stave. When both are equally near, the
// lower stave gets it in either branch.
bool CLocArches::CheckHairpinStave(CArcheInfo& w) const {
  const int x = (w.box.left + w.box.right) / 2, m = s / 10, middle = (w.box.top + w.box.bottom) / 2;
  if (w.box.bottom > BottomLine(stave, x)) {
    if (w.box.top <= BottomLine(stave, x) + m) return false;
    w.stave = stave;
    if (stave + 1 < staveCount_) {
      if (w.box.bottom >= TopLine(stave + 1, x) - m) return false;
      if (middle - BottomLine(stave, x) >= TopLine(stave + 1, x) - middle) w.stave = stave + 1;
    }
    return true;
  }
  if (w.box.bottom >= TopLine(stave, x) - m) return false;
  w.stave = stave;
  if (stave == 0) return true;
  if (w.box.top <= BottomLine(stave - 1, x) + m) return false;
  if (middle - BottomLine(stave - 1, x) < TopLine(stave, x) - middle) w.stave = stave - 1;
  return true;
}

// Walks from the open end to the apex and looks at the column midway between the two lines. The
// white run there must be closed in by them, give or take t / 2; text or a stave line between them
// makes the column bad. More than u bad columns in a row, or too large a share of them, refuses
// the hairpin.
bool CLocArches::VerifyHairpinInside(const CArcheInfo& w, bool crescendo) const {
  const int width = w.box.right - w.box.left;
  if (width <= 0) return false;
  const int from = crescendo ? w.box.right : w.box.left, to = crescendo ? w.box.left : w.box.right;
  const int step = crescendo ? -1 : 1;
  int bad = 0, badRun = 0, walked = 0, x = from;
  bool good = false;
  for (; x != to; x += step) {
    const int yu = CArcheInfo::EdgeYAt(w.upperA, w.upperB, x), yl = CArcheInfo::EdgeYAt(w.lowerA, w.lowerB, x);
    const int middle = (yu + yl) / 2;
    PixelRun r;
    const bool black = BlackColumnRun(x, middle, r);
    ++walked;
    if (!black && r.s >= yu - t / 2 && r.e <= yl + t / 2 + 1) {
      good = true;
      badRun = 0;
      continue;
    }
    // Near the apex the lines flow together and the middle turns black. That is expected once
    // white has been seen and the calculated gap is at most 2 * t / 3, which is 4 rows for t = 6.
    if (black && good && width > 3 * u && yl - yu <= 2 * t / 3) break;  // the lines have met
    ++bad;
    if (++badRun > u) return false;
  }
  if (bad > (crescendo ? 0.45 : 0.25) * walked) return false;
  // From where the walk stopped, go on to where the calculated lines cross. What remains to the
  // apex must be a small part of the width, or the two lines do not really converge there.
  for (; x != to; x += step)
    if (CArcheInfo::EdgeYAt(w.lowerA, w.lowerB, x) <= CArcheInfo::EdgeYAt(w.upperA, w.upperB, x)) break;
  return std::abs(to - x) <= (crescendo ? 0.25 : 0.35) * width;
}

// Of two hairpins of one kind whose common area is at least half of both, the smaller gives way.
// Areas 1000 and 1500 with 800 in common qualify, as 1600 reaches both; with 700 in common they
// stay apart. Pass an element of arcs_ itself: a copy would be taken for its own duplicate.
bool CLocArches::IsDuplicateHairpin(const CArcheInfo& w) const {
  const long long own = Area(w.box);
  for (const CArcheInfo& o : arcs_) {
    if (&o == &w || o.kind != w.kind) continue;
    const long long meet = MeetArea(w.box, o.box), other = Area(o.box);
    if (2 * meet >= own && 2 * meet >= other && other >= own) return true;
  }
  return false;
}

// Builds a wedge from its upper line. A crescendo has its apex at the left, so the seed is traced
// down to the left and the second line back to the right; a decrescendo mirrors this. On success
// seed becomes the box of the hairpin.
bool CLocArches::TryHairpin(CRect& seed, bool crescendo) {
  const int middle = (seed.left + seed.right) / 2;
  if (!(seed.top <= TopLine(stave, middle) || seed.top >= BottomLine(stave, middle))) return false;
  // The upper line from the seed down to the apex.
  const CPoint far = crescendo ? CPoint(seed.right - 1, seed.top) : CPoint(seed.left, seed.top);
  CPoint apex;
  if (!TraceEdgeDown(crescendo ? seed.left : seed.right - 1, seed.top, crescendo, apex) || apex.y <= seed.top)
    return false;
  if (std::abs(far.x - apex.x) < 2 * u) return false;
  // The lower line leaves the apex the other way.
  PixelRun column;
  if (!BlackColumnRun(apex.x, apex.y, column)) return false;
  bool found = false;
  CPoint lowerStart, lowerEnd;
  // The lower line may leave the blot at the apex on several rows. Those within 0.8 * t are tried,
  // and the trace that reaches furthest from the apex is kept.
  for (int r = column.s; r < column.e; ++r) {
    if (std::abs(r - apex.y) > 0.8 * t) continue;
    PixelRun row;
    if (!BlackRowRun(apex.x, r, row)) continue;
    CPoint e;
    if (!TraceEdgeDown(crescendo ? row.e - 1 : row.s, r, !crescendo, e)) continue;
    if (!found || (crescendo ? e.x > lowerEnd.x : e.x < lowerEnd.x)) {
      found = true;
      lowerStart = CPoint(apex.x, r);
      lowerEnd = e;
    }
  }
  if (!found) {
    // The apex pixel is black, so passing this test means its column ends right there and the row
    // below is white. The lower line is then sought two rows down, across a gap of one pixel, and
    // just for an upper line longer than 3 * u.
    if (column.e - apex.y >= 2 || std::abs(far.x - apex.x) <= 3 * u) return false;
    const int r = apex.y + 2;
    PixelRun row;
    if (!BlackRowRun(apex.x, r, row) || row.e - row.s > u) return false;
    if (!TraceEdgeDown(crescendo ? row.e - 1 : row.s, r, !crescendo, lowerEnd)) return false;
    lowerStart = CPoint(apex.x, r);
  }
  CArcheInfo w;
  w.kind = crescendo ? kArcKindCrescendo : kArcKindDecrescendo;
  w.upperA = crescendo ? apex : far;
  w.upperB = crescendo ? far : apex;
  w.lowerA = crescendo ? lowerStart : lowerEnd;
  w.lowerB = crescendo ? lowerEnd : lowerStart;
  // The two lines seldom end in the same column. The opening is put at the end nearer the apex, so
  // both lines exist where their distance is measured.
  const int opening = crescendo ? std::min(far.x, lowerEnd.x) : std::max(far.x, lowerEnd.x);
  if (std::abs(opening - apex.x) < 2 * u) return false;
  const int yu = CArcheInfo::EdgeYAt(w.upperA, w.upperB, opening), yl = CArcheInfo::EdgeYAt(w.lowerA, w.lowerB, opening);
  const int lines = staves_ && staves_->staves[stave].sampleCount > 0 ? std::max(staves_->staves[stave].samples[0].lineCount, 1) : 5;
  // The open end must be wider than a good half of one stave line's thickness, or the two lines
  // are really one stroke.
  if (yl - yu < 0.6 * lineWeight / lines) return false;
  w.box = crescendo ? CRect(apex.x, yu, opening, yl) : CRect(opening, yu, apex.x, yl);
  if (!CheckHairpinStave(w)) return false;
  const double a = Distance(w.upperA, w.upperB), b = Distance(w.lowerA, w.lowerB);
  // The lines may differ by u or by 0.4 of the shorter one, whichever is more. For u = 20 and
  // lengths of 100 and 135 the limit is 40, so they pass; 145 would not.
  if (std::abs(a - b) > std::max(double(u), 0.4 * std::min(a, b))) return false;
  if (!VerifyHairpinInside(w, crescendo)) return false;
  if (!crescendo) {
    // Reports success without a second entry, which also keeps ExamineSeed from trying the seed as
    // an arc.
    for (const CArcheInfo& o : arcs_)
      if (o.kind == w.kind && o.stave == w.stave && o.box == w.box) return true;  // found before
  }
  arcs_.push_back(w);
  seed = w.box;
  return true;
}

bool CLocArches::TryArc(const CRect& seed, bool downward) {
  if (IsInTupletArea(seed)) return false;
  const int middle = (seed.left + seed.right) / 2;
  const bool outside = seed.top < TopLine(stave, middle) || seed.top > BottomLine(stave, middle);
  if (!IsThinSeed(seed)) return false;
  // A downward scan meets a cap's top first, an upward one a cup's bottom.
  return BuildArc(seed, !downward, outside);
}

// Refuses strokes that are too thick for the flat part of a curve. For t = 6, columns of 5 pixels
// or more count as thick, and nine such columns in a seed of 20 are enough. White columns do not
// count.
bool CLocArches::IsThinSeed(const CRect& seed) const {
  const int w = seed.right - seed.left;
  if (w <= 0) return false;
  double share = 0;
  for (int x = seed.left; x < seed.right; ++x) {
    PixelRun r;
    if (BlackColumnRun(x, seed.top, r) && (r.e - r.s) > 0.8 * t) {
      share += 1.0 / w;
      if (share > 0.4) return false;
    }
  }
  return true;
}

// Gives the one-row box the thickness of the stroke. It is read at the first column thinner than t
// from either side, because columns where a stem or note head touches the curve would make it far
// too deep. The first reading replaces the edge, the second can just widen it.
void CLocArches::TightenBox(CRect& box, bool downward) const {
  const int row = downward ? box.top : box.bottom;
  const auto apply = [&](int x, bool first) {
    PixelRun r;
    if (!BlackColumnRun(x, row, r) || r.e - r.s >= t) return false;
    if (downward) box.bottom = first ? r.e - 1 : std::max(box.bottom, r.e - 1);
    else box.top = first ? r.s : std::min(box.top, r.s);
    return true;
  };
  for (int x = box.left; x < box.right; ++x)
    if (apply(x, true)) break;
  for (int x = box.right - 1; x >= box.left; --x)
    if (apply(x, false)) break;
}

// Sets the rows between which a curve outside the stave may run: from the stave above the space to
// the stave below it, a tenth of a spacing clear of both. At the outermost staves the page edge
// takes the place of the missing neighbour.
void CLocArches::GetTraceLimits(int x, int y, int& upper, int& lower) const {
  const int d = BottomLine(stave, x);
  if (d < y) {
    upper = d + s / 10;
    lower = stave + 1 < staveCount_ ? TopLine(stave + 1, x) - s / 10 : PageHeight();
  } else {
    lower = TopLine(stave, x) - s / 10;
    upper = stave > 0 ? BottomLine(stave - 1, x) + s / 10 : 0;
  }
}

// Follows one side of a curve from the seed to its tip, upwards for a cup and downwards for a cap.
// Only a white starting pixel makes it fail; otherwise end holds the last row that was followed,
// or the start of an upright stretch.
bool CLocArches::TraceEnd(int x, int y, int dir, bool leftSide, bool outside, bool cup, CPoint& end) const {
  int upper = 0, lower = PageHeight();
  if (outside) GetTraceLimits(x, y, upper, lower);
  const int limit = dir < 0 ? upper : lower;
  PixelRun prev;
  if (!BlackRowRun(x, y, prev)) return false;
  end = CPoint(leftSide ? prev.s : prev.e - 1, y);
  const double handOver = cup ? u : 1.5 * u;
  bool stretch = false;
  int stretchCount = 0, stretchRow = 0;
  PixelRun stretchRun;
  for (int row = y + dir; row >= 0 && row < PageHeight(); row += dir) {
    const bool beyond = dir < 0 ? row < limit : row > limit;
    if (outside && beyond) break;
    const int px = leftSide ? prev.s : prev.e - 1;
    PixelRun run;
    if (!BlackRowRun(px, row, run)) {
      if (!outside) break;
      // A gap: the curve may go on a little further towards the middle.
      PixelRun white = run;
      const int nx = leftSide ? white.e : white.s - 1;
      if (std::abs(nx - px) > 3 || !BlackRowRun(nx, row, run)) break;
    }
    const int length = run.e - run.s, previous = prev.e - prev.s;
    const int toGo = std::abs(limit - row);
    // A very long run within about a line's thickness of the limit is the stave line itself, not
    // the curve.
    if (outside && length > 3 * u && toGo < lineWeight / 5) break;
    // A run more than twice as long as the one before means the curve has run into something else.
    // Inside a stave that ends it at once; outside, a run that was already long may still grow,
    // unless the limit is two rows away or less.
    if (length > 2 * previous && (!outside || previous < handOver || toGo <= 2)) break;
    if (std::abs(run.e - prev.e) < 2 || std::abs(run.s - prev.s) < 2) {
      // The curve runs vertically: an end once it has done so for half the tolerance.
      if (stretch && (std::abs(run.e - stretchRun.e) <= 1 || std::abs(run.s - stretchRun.s) <= 1)) {
        // The end is set back to where the stretch began, so a stem touched by the tip does not
        // lengthen the curve. With t = 6 the fourth upright row triggers this.
        if (++stretchCount > t / 2) {
          end = CPoint(leftSide ? stretchRun.s : stretchRun.e - 1, stretchRow);
          return true;
        }
      } else {
        stretch = true;
        stretchCount = 1;
        stretchRun = run;
        stretchRow = row;
      }
    } else {
      stretch = false;
    }
    end = CPoint(leftSide ? run.s : run.e - 1, row);
    prev = run;
  }
  return true;
}

// Traces both ends, then rules out flat strokes, reads the thickness, picks a stave, and merges or
// filters before storing. False also covers a seed used up elsewhere, as a pedal line, a tuplet or
// part of a known arc.
bool CLocArches::BuildArc(const CRect& seed, bool cup, bool outside) {
  const int dir = cup ? -1 : 1;
  CPoint left, right;
  if (!TraceEnd(seed.left, seed.top, dir, true, outside, cup, left)) return false;
  if (!TraceEnd(seed.right - 1, seed.top, dir, false, outside, cup, right)) return false;
  // An end must not lie inside the seed's own columns. A cup keeps the traced row and just moves
  // the column outwards; a cap falls back to the seed's end pixel.
  if (cup) {
    left.x = std::min(left.x, seed.left);
    right.x = std::max(right.x, seed.right - 1);
  } else {
    if (left.x > seed.left) left = CPoint(seed.left, seed.top);
    if (right.x < seed.right - 1) right = CPoint(seed.right - 1, seed.top);
  }
  RefineArcEnds(seed, left, right, !cup);
  const int riseL = cup ? seed.top - left.y : left.y - seed.top;
  const int riseR = cup ? seed.top - right.y : right.y - seed.top;
  const int rise = std::max(riseL, riseR);
  // Outside the stave a flat cup may be a pedal line.
  const auto pedalLine = [&] {
    CRect box(seed.left, std::min(left.y, right.y), seed.right - 1, std::max(left.y, right.y));
    // At least one line spacing high, and on the page.
    box.top = std::min(box.top, box.bottom - s);
    if (box.top < 0) box.OffsetRect(0, -box.top);
    return AbsorbPedalLine(box, stave);
  };
  // A flat stroke is never an arc.
  if (0.6 * t > rise) return cup && outside && pedalLine();
  const int width = right.x - left.x;
  // Something wider than half the page must rise by at least t at both ends, which a slightly bent
  // long line does not.
  if (!(PageWidth() / 2 >= width || std::min(riseL, riseR) >= t)) return false;
  // Ends that hardly reach past the stroke make no arc either: a flat stroke turned up at an
  // end, as a pedal line is at its notch.
  if (seed.left + width - (seed.right - 1) < halfSeed_) return cup && outside && pedalLine();
  CArcheInfo arc;
  arc.box = CRect(seed.left, seed.top, seed.right - 1, seed.top);
  TightenBox(arc.box, !cup);
  arc.kind = ArcKind(left, right, t);
  arc.bulgesDown = cup ? 1 : 0;
  arc.left = left;
  arc.right = right;
  arc.UpdateInnerRect();
  arc.stave = outside ? AssignStave(stave, cup ? 1 : -1, arc.box.left, (arc.box.top + arc.box.bottom) / 2) : stave;
  if (outside && cup && AbsorbPedalLine(arc.inner, arc.stave)) return false;
  // Merging comes before the noise tests, so a piece that completes a known arc is not judged by
  // its own shape.
  if (MergeWithExisting(arc)) return false;
  if (outside ? (IsNoiseArc(arc) || IsSolidArc(arc)) : IsNoiseArcInside(arc)) return false;
  if (outside && tupletsOn && TryArcTuplet(arc)) return false;
  arcs_.push_back(arc);
  return true;
}

// A cup goes to the stave above it and a cap to the one below, unless that stave is at least about
// four times as far away. In a space of 100 rows, a cup 30 rows above stave n goes to n - 1, since
// 70 / 4 = 17 is less than 30. At 15 rows it stays, since 85 / 4 = 21.
int CLocArches::AssignStave(int n, int direction, int x, int y) const {
  int result = n;
  if (direction > 0 && n > 0) {
    const int d = TopLine(n, x) - y;
    if (d > 0 && (y - BottomLine(n - 1, x)) / 4 < d) result = n - 1;
  } else if (direction < 0 && n + 1 < staveCount_) {
    const int d = y - BottomLine(n, x);
    if (d > 0 && (TopLine(n + 1, x) - y) / 4 < d) result = n + 1;
  }
  return std::clamp(result, 0, std::max(staveCount_ - 1, 0));
}

// ---- checks ----

bool CLocArches::MergeWithExisting(CArcheInfo& n) {
  // Compares a new arc with the stored ones whose inner boxes it meets. True means the new one
  // needs no entry of its own: it was dropped, took the place of the old one, or lent it an end.
  for (CArcheInfo& e : arcs_) {
    if (e.kind != kArcKindSlur && e.kind != kArcKindTie) continue;
    if (!Meets(n.inner, e.inner)) continue;
    if (n.left == e.left || n.right == e.right) return true;
    // An arc with an end hardly beyond its own flat part is half a curve. If the new one is such a
    // half it is dropped; if the old one is, the new one replaces it.
    if (std::abs(n.left.x - n.box.left) <= 1 || std::abs(n.right.x - n.box.right) <= 1) return true;
    if (std::abs(e.left.x - e.box.left) <= 1 || std::abs(e.right.x - e.box.right) <= 1) {
      e = n;
      return true;
    }
    const long long meet = MeetArea(n.inner, e.inner);
    if (n.bulgesDown != e.bulgesDown && (2 * meet > Area(n.inner) || 2 * meet > Area(e.inner))) {
      // Of two opposite bulges over the same ink the one with the larger inner box stays. With a
      // common area of 300, an old box of 400 and a new one of 900 give 0.75 against 0.33, so the
      // new arc wins.
      if (double(meet) / std::max(Area(e.inner), 1LL) > double(meet) / std::max(Area(n.inner), 1LL)) e = n;
      return true;
    }
    const int eh = e.box.bottom - e.box.top + 1;
    const double centres = std::abs((n.box.top + n.box.bottom) / 2.0 - (e.box.top + e.box.bottom) / 2.0);
    if (centres >= 0.2 * eh) continue;
    // Two pieces of one curve lie at nearly the same height and begin or end within 0.3 of the box
    // height of each other. The stored arc then takes over the other piece's far end.
    const double g = 0.3 * eh;
    bool merged = false;
    if (n.box.left > e.box.left && n.box.left - e.box.left < g) {
      e.box.right = n.box.right;
      e.right = n.right;
      merged = true;
    }
    if (n.box.right < e.box.right && e.box.right - n.box.right < g) {
      e.box.left = n.box.left;
      e.left = n.left;
      merged = true;
    }
    if (merged) {
      e.UpdateInnerRect();
      return true;
    }
  }
  return false;
}

// Average share of black in the two rectangles between the flat part and the ends. A real curve
// crosses them as a thin line and leaves them mostly white; a blot fills them. A rectangle without
// area or partly off the page counts as fully black, so a missing arm speaks against the arc.
double CLocArches::ArmDensity(const CArcheInfo& a) const {
  const auto density = [&](int x0, int x1, int yEnd) {
    CRecogBox b;
    b.x = std::min(x0, x1);
    b.y = std::min(yEnd, a.box.top);
    b.width = std::abs(x1 - x0);
    b.height = std::max(yEnd, a.box.bottom) - b.y;
    if (b.width <= 0 || b.height <= 0 || b.x < 0 || b.y < 0 || b.x + b.width > PageWidth() ||
        b.y + b.height > PageHeight())
      return 1.0;
    std::vector<int16_t> counts(static_cast<size_t>(b.width) + 1);
    long black = 0;
    for (int x = b.x; x < b.x + b.width; ++x) {
      int y = b.y;
      while (y < b.y + b.height) {
        PixelRun r;
        const bool isBlack = BlackColumnRun(x, y, r);
        const int e = std::min(r.e, b.y + b.height);
        if (isBlack) black += e - y;
        if (e <= y) break;
        y = e;
      }
    }
    return double(black) / (double(b.width) * b.height);
  };
  return (density(a.left.x, a.box.left, a.left.y) + density(a.box.right, a.right.x, a.right.y)) / 2;
}

// Judges a curve outside the stave by its arms: c and d are how far they reach beyond the flat
// part to the left and right. Refused are long flat shapes, shapes without arms, and arms that
// hardly slope.
bool CLocArches::IsNoiseArc(const CArcheInfo& a) const {
  const int c = a.box.left - a.left.x, d = a.right.x - a.box.right;
  const int iw = a.inner.right - a.inner.left, ih = a.inner.bottom - a.inner.top;
  if (iw > 10 * u && ih <= 1.2 * t) return true;
  if (c >= 1 && d < 1) {
    const int r = std::min(std::abs(a.left.y - a.box.top), std::abs(a.left.y - a.box.bottom));
    // A single arm needs a slope of 0.4, and 0.75 if it is shorter than u. With u = 20, an arm 10
    // wide is refused at 6 rows of rise and passes this test at 8.
    if (double(r) / c < 0.4 || (c < u && double(r) / c < 0.75)) return true;
  } else if (c < 1) {
    const int r = std::min(std::abs(a.right.y - a.box.top), std::abs(a.right.y - a.box.bottom));
    if (d <= 0 || double(r) / d < 0.4 || (d < u && double(r) / d < 0.75)) return true;
  }
  if (d > 2 * u && std::max(std::abs(a.right.y - a.box.top), std::abs(a.right.y - a.box.bottom)) < t) return true;
  if (c > 2 * u && std::max(std::abs(a.left.y - a.box.top), std::abs(a.left.y - a.box.bottom)) < t) return true;
  const int aw = a.box.right - a.box.left;
  if (aw > 3 * u && c + d < u) return true;
  // Arms that together are at least as wide as the flat part are shape enough, and the ink is not
  // measured.
  if (aw <= c + d) return false;
  return ArmDensity(a) > 0.9;
}

// Lets the page's pedal lines claim a flat stroke. True means the ink belongs to a pedal line,
// either one already listed or one added here.
bool CLocArches::AbsorbPedalLine(const CRect& box, int k) {
  if (!page_ || !staves_ || k < 0 || k >= staveCount_) return false;
  // The box comes with inclusive edges, while the tests below want right and bottom one past the
  // last pixel.
  const CRect pixels(box.left, box.top, box.right + 1, box.bottom + 1);
  if (page_->IsBoxOnLongPedal(pixels)) return true;
  // A tuplet's bracket (a part of it found with its hook) carries its number, no pedal.
  const auto meets = [&](const CRect& a) {
    return !a.IsRectEmpty() && a.left <= pixels.right && pixels.left <= a.right && a.top <= pixels.bottom &&
           pixels.top <= a.bottom;
  };
  for (const CTuplet& tu : tuplets_)
    if (meets(tu.leftPart) || meets(tu.rightPart)) return false;
  CPedalLineTracer tracer(runs_, &staves_->staves[k], staves_->staves[k].lineSpacing);
  if (!tracer.Check(box)) return false;
  CRect line = tracer.LineBox();
  std::vector<int> steps = tracer.Joints();
  int key = k;
  CLocMgrLongPedal& pedals = page_->longPedals;
  for (int i = 0; i < pedals.GetCount(); ++i) {
    const CRect& r = pedals.GetItem(i)->rect;
    // A line that meets a known one, or ends less than a line spacing from its end on the
    // same rows, is one line with it: a notch where the pedal is changed parts them.
    const int gap = std::max(r.left, line.left) - std::min(r.right, line.right);
    if (gap >= s || std::min(r.bottom, line.bottom) <= std::max(r.top, line.top)) continue;
    // r refers into the item just taken off the list, so item has to live until the joined box and
    // steps have been worked out.
    auto item = pedals.RemoveAt(i);
    const auto* known = static_cast<const CLocMgrLongPedal::TPedalLineItem*>(item.get());
    key = known->key;
    // When the pieces do not overlap, the middle of the gap becomes a joint. A line ending at 300
    // and one beginning at 306 give a joint at 303.
    if (gap >= 0) steps.push_back((std::max(r.left, line.left) + std::min(r.right, line.right)) / 2);
    line = CRect(std::min(line.left, r.left), std::min(line.top, r.top), std::max(line.right, r.right),
                 std::max(line.bottom, r.bottom));
    std::vector<int> merged = known->steps;
    for (int x : steps)
      if (std::find(merged.begin(), merged.end(), x) == merged.end()) merged.push_back(x);
    std::sort(merged.begin(), merged.end());
    steps = std::move(merged);
    break;
  }
  // The joined line is added under the key of the known one, and under k if it stands alone.
  pedals.AddPedalLineItem(key, line, steps);
  return true;
}

// Looks for two note heads on different stems with the same key, one near each end and the first
// wholly left of the second, as a tie would join. Near means within the root of 8 spacings
// squared: for s = 16 that is 2048, or about 45 pixels.
bool CLocArches::HasNotePairAtEnds(const CArcheInfo& a) const {
  CLocStave* st = page_ ? page_->GetExistingStave(a.stave) : nullptr;
  if (!st) return false;
  const long long limit = 8LL * s * s;
  const auto near = [&](const CRect& h, const CPoint& p) {
    const long long dx = (h.left + h.right) / 2 - p.x, dy = (h.top + h.bottom) / 2 - p.y;
    return dx * dx + dy * dy <= limit;
  };
  for (int i = 0; i < st->StemCount(); ++i) {
    const CLocStem& A = st->stems[i];
    for (int p = 0; p < std::min(A.noteCount, kMaxNotesPerStem); ++p) {
      const CRect& ha = A.notes[p].headRect;
      if (!near(ha, a.left)) continue;
      for (int j = 0; j < st->StemCount(); ++j) {
        if (j == i) continue;
        const CLocStem& B = st->stems[j];
        for (int q = 0; q < std::min(B.noteCount, kMaxNotesPerStem); ++q) {
          const CRect& hb = B.notes[q].headRect;
          if (B.notes[q].key == A.notes[p].key && ha.right < hb.left && near(hb, a.right)) return true;
        }
      }
    }
  }
  return false;
}

// Inside a stave a long flat shape is usually a piece of a stave line, yet ties can be just as
// flat. So flatness condemns it just when no matching pair of notes sits at its ends.
bool CLocArches::IsNoiseArcInside(const CArcheInfo& a) const {
  const int iw = a.inner.right - a.inner.left, ih = a.inner.bottom - a.inner.top;
  if (iw > 10 * u && ih <= 1.2 * t && !HasNotePairAtEnds(a)) return true;
  const int apexH = a.box.bottom - a.box.top + 1;
  const int rise = a.bulgesDown ? std::max(a.box.bottom - a.left.y, a.box.bottom - a.right.y)
                                : std::max(a.left.y - a.box.top, a.right.y - a.box.top);
  if (a.right.x - a.left.x > 10 * u && rise < 2 * apexH && !HasNotePairAtEnds(a)) return true;
  const int c = a.box.left - a.left.x, d = a.right.x - a.box.right;
  if (a.box.right - a.box.left <= c + d) return false;
  return ArmDensity(a) > 0.9;
}

// Catches compact blots, such as a piece of a note head, that have at most one real arm. Columns
// thicker than 2 * t weigh five times: in a flat part 40 wide each adds 0.125, so four of them
// pass the limit of 0.4.
bool CLocArches::IsSolidArc(const CArcheInfo& a) const {
  if (a.right.x - a.box.left >= 2 * u && a.box.right - a.left.x >= 2 * u) return false;
  if (a.box.left - a.left.x > 2 && a.right.x - a.box.right > 2) return false;
  const int w = a.box.right - a.box.left + 1;
  const int row = a.bulgesDown ? a.box.bottom : a.box.top;
  double sum = 0;
  for (int x = a.box.left; x <= a.box.right; ++x) {
    PixelRun r;
    if (!BlackColumnRun(x, row, r)) continue;
    const int len = r.e - r.s;
    if (len > 2 * t) sum += 5.0 / w;
    else if (len > 0.8 * t) sum += 1.0 / w;
    if (sum > 0.4) return true;
  }
  return false;
}

void CLocArches::PruneArcs() {
  const auto isArc = [](const CArcheInfo& a) { return a.kind == kArcKindSlur || a.kind == kArcKindTie; };
  for (size_t i = 0; i < arcs_.size();) {
    // Taken by value, since the erasures below move the elements of arcs_ and would leave a
    // reference pointing at another arc.
    const CArcheInfo a = arcs_[i];
    if (!isArc(a)) {
      ++i;
      continue;
    }
    if (a.stave == 0 && a.bulgesDown && a.box.bottom < TopLine(0, a.box.left)) {
      // A false arc above the first stave takes the arcs above it with it.
      for (size_t j = arcs_.size(); j-- > i + 1;) {
        const CArcheInfo& b = arcs_[j];
        if (isArc(b) && b.bulgesDown == a.bulgesDown && b.box.bottom < a.box.bottom && b.box.left < a.right.x &&
            b.box.right > a.left.x)
          arcs_.erase(arcs_.begin() + static_cast<std::ptrdiff_t>(j));
      }
      arcs_.erase(arcs_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    bool removed = false;
    for (size_t j = i + 1; j < arcs_.size(); ++j) {
      const CArcheInfo& b = arcs_[j];
      if (!isArc(b) || b.bulgesDown != a.bulgesDown) continue;
      // Two arcs bulging the same way with an end less than 10 pixels apart discredit each other,
      // and both go. The later one is erased first to keep index i valid.
      if (Distance(a.left, b.left) < 10 || Distance(a.right, b.right) < 10) {
        arcs_.erase(arcs_.begin() + static_cast<std::ptrdiff_t>(j));
        arcs_.erase(arcs_.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
    }
    if (!removed) ++i;
  }
}

// ---- endings ----

bool CLocArches::FarFromStave(int k, int x, int y) const {
  // More than one line spacing above the top line or below the bottom line of stave k at this
  // column.
  const int spacing = staves_ && k < staveCount_ ? staves_->staves[k].lineSpacing : s;
  return y > BottomLine(k, x) + spacing || y < TopLine(k, x) - spacing;
}

bool CLocArches::IsInEnding(const CRect& box) const {
  // The rows of one thick line give its line again a pixel or two further out.
  const int m = t / 2;
  for (const CEnding& e : endings_)
    if (e.box.left - m <= box.left && e.box.top - m <= box.top && box.right <= e.box.right + m &&
        box.bottom <= e.box.bottom + m)
      return true;
  return false;
}

// Follows a thin line outwards from both ends of the seed, stepping to the furthest row its column
// touches, so a slight slant is no obstacle. It stops at a column as tall as thin, which is where
// a hook begins. Each round moves outwards or returns, so the loop ends. With bridge set, gaps of
// up to 2 pixels to the left and 4 to the right are crossed.
void CLocArches::ExtendLineEnds(const CRect& seed, CPoint& left, CPoint& right, bool bridge) const {
  const int thin = 2 * lineWeight / 5 + 2;
  const auto follow = [&](CPoint p, int dir, int bridgeGap) {
    for (;;) {
      PixelRun col;
      if (!BlackColumnRun(p.x, p.y, col) || col.e - col.s >= thin) return p;
      // The row of the column's run that reaches furthest.
      CPoint best = p;
      for (int y = col.s; y < col.e; ++y) {
        PixelRun row;
        if (!BlackRowRun(p.x, y, row)) continue;
        const int x = dir < 0 ? row.s : row.e - 1;
        if (dir < 0 ? x < best.x : x > best.x) best = CPoint(x, y);
      }
      // A short white gap beyond is crossed.
      PixelRun beyond;
      const int nx = best.x + dir;
      if (bridgeGap > 0 && !BlackRowRun(nx, best.y, beyond) && beyond.e > beyond.s && beyond.e - beyond.s < bridgeGap) {
        const int over = dir < 0 ? beyond.s - 1 : beyond.e;
        PixelRun next;
        if (BlackRowRun(over, best.y, next)) best = CPoint(dir < 0 ? next.s : next.e - 1, best.y);
      }
      if (best.x == p.x) return p;
      p = best;
    }
  };
  left = follow(CPoint(seed.left, seed.top), -1, bridge ? 3 : 0);
  right = follow(CPoint(seed.right - 1, seed.top), 1, bridge ? 5 : 0);
}

// Longest black stroke hanging from the given row over the columns from..to, with to excluded. A
// white gap shorter than t under the line is allowed, and ink above the row is not counted.
int CLocArches::HookLength(int from, int to, int step, int row) const {
  int longest = 0;
  for (int x = from; x != to; x += step) {
    PixelRun under;
    const bool black = BlackColumnRun(x, row + 1, under);
    if (!black && under.e - (row + 1) >= t) continue;  // nothing hangs from the line here
    int start = row + 1;
    if (!black) start = under.e;
    PixelRun hook;
    if (!BlackColumnRun(x, start, hook)) continue;
    longest = std::max(longest, hook.e - std::max(row, hook.s));
  }
  return longest;
}

// True when the line touches a stem that carries notes, which makes it a beam or part of a note.
// The stave nearest to the line and its two neighbours are searched, as a stem can reach far from
// its own stave.
bool CLocArches::IsOnStem(const CRect& line) const {
  if (!page_) return false;
  int nearest = -1;
  const int middle = (line.top + line.bottom) / 2;
  int best = 0x7fffffff;
  for (int k = 0; k < staveCount_; ++k) {
    const int d = std::abs((TopLine(k, line.left) + BottomLine(k, line.left)) / 2 - middle);
    if (d < best) {
      best = d;
      nearest = k;
    }
  }
  for (int k = nearest - 1; k <= nearest + 1; ++k) {
    CLocStave* st = k >= 0 ? page_->GetExistingStave(k) : nullptr;
    if (!st) continue;
    for (int i = 0; i < st->StemCount(); ++i) {
      const CLocStem& stem = st->stems[i];
      if (stem.noteCount <= 0) continue;
      const CRect& r = stem.stemRect;
      if (r.left <= line.right && line.left <= r.right && r.top <= line.bottom + 1 && line.top <= r.bottom) return true;
    }
  }
  return false;
}

// Finds a thick bar, such as a beam, in the lower half of the box. A window 1.5 spacings wide and
// two rows high slides right in half steps and must stay 45% black; for s = 16 that is 22 of 48
// pixels. The bar must start at the left edge and cover a third of the width. Bands on a stave are
// passed over, since its lines are dark as well.
bool CLocArches::HasSolidBand(const CRect& box) const {
  const int a = (3 * s + 1) / 2;
  const int width = box.right - box.left;
  if (a <= 0 || width <= 0) return false;
  const auto blackIn = [&](int x0, int y) {
    long n = 0;
    for (int yy = y; yy < y + 2; ++yy) {
      for (int x = x0; x < x0 + a;) {
        PixelRun r;
        const bool black = BlackRowRun(x, yy, r);
        const int e = std::min(r.e, x0 + a);
        if (e <= x) break;
        if (black) n += e - x;
        x = e;
      }
    }
    return n;
  };
  for (int y = box.bottom - 1; y >= (box.top + box.bottom) / 2; --y) {
    int covered = 0;
    for (int x = box.left; x + a <= box.right; x += (a + 1) / 2) {
      if (blackIn(x, y) * 1000 < 450L * a * 2) break;
      covered = x + a - box.left;
    }
    if (covered * 3 < width) continue;
    if (!MeetsStave(CRect(box.left, y, box.left + covered, y + 2))) return true;
  }
  return false;
}

bool CLocArches::MeetsStave(const CRect& band) const {
  for (int k = 0; k < staveCount_; ++k) {
    const RecogStaveRecord& st = staves_->staves[k];
    const int left = std::max(band.left, st.left), right = std::min(band.right - 1, st.right);
    if (left > right) continue;
    // Between its top and bottom line over the columns the band shares with it.
    const int top = std::min(TopLine(k, left), TopLine(k, right));
    // The outermost rows at the two shared edges are taken, so a slanted stave is covered over the
    // whole stretch.
    const int bottom = std::max(BottomLine(k, left), BottomLine(k, right));
    if (band.top <= bottom && top < band.bottom) return true;
  }
  return false;
}

uint8_t CLocArches::NumberMask(const std::vector<ArcTextItem>& items, const CRect& region, int spacing) {
  uint8_t mask = 0;
  int previousRight = region.left;
  for (const ArcTextItem& item : items) {
    if (item.text.empty()) continue;
    if (item.box.left >= previousRight + 2 * spacing || item.box.top >= region.top + 2 * spacing) continue;
    int bit = -1;
    const char c = item.text[0];
    if (c == '1' || c == 'I' || c == 'l') bit = 0;
    else if (c >= '2' && c <= '8') bit = c - '1';
    if (bit < 0) continue;
    mask = static_cast<uint8_t>(mask | (1u << bit));
    previousRight = item.box.right;
  }
  return mask;
}

// Works out the space inside the bracket by stepping past the ink of the line and its hooks, then
// has the text there read. numbers stays as it was when there is no text reader or no room.
void CLocArches::ReadEndingNumber(CEnding& e) const {
  if (!readText_) return;
  const int height = e.box.bottom - e.box.top;
  const int middle = (e.box.left + e.box.right) / 2;
  const int bottom = std::min(e.box.bottom + height / 2, TopLine(e.stave, middle) - 1);
  // The number lies under the line and right of the left hook.
  int top = e.box.top + 1;
  // Searches upwards from the middle for a row run longer than half the bracket, which is the line
  // itself. Starting below it keeps a thick or slanted line out of the text region.
  for (int y = (e.box.top + bottom) / 2; y >= e.box.top; --y) {
    PixelRun r;
    if (BlackRowRun(middle, y, r) && r.e - r.s > (e.box.right - e.box.left) / 2) {
      top = y + 1;
      break;
    }
  }
  int left = e.box.left;
  for (int x = e.box.left; x < middle; ++x) {
    PixelRun col;
    // The hook's columns are black from top to past the middle of the region; the first column
    // that is not lies beside the hook.
    if (!BlackColumnRun(x, top, col) || col.e < bottom - (bottom - top) / 2) {
      left = x;
      break;
    }
  }
  // Nor does it reach into the right hook.
  int right = e.box.right - 1;
  if (e.rightHook) {
    for (int x = e.box.right; x > middle; --x) {
      PixelRun col;
      if (!BlackColumnRun(x, top, col) || col.e < bottom - (bottom - top) / 2) {
        right = x;
        break;
      }
    }
  }
  const CRect region(left + 1, top, right, bottom);
  if (region.right <= region.left || region.bottom <= region.top) return;
  e.numbers = NumberMask(readText_(region), region, s);
  // A bold number the text reader rejects: its first glyph read as a digit on its own.
  CRect glyph;
  if (e.numbers == 0 && readGlyphDigit_ && FirstGlyphBox(region, glyph)) {
    const int n = readGlyphDigit_(glyph);
    if (n >= 1 && n <= 8 && glyph.left < region.left + 2 * s && glyph.top < region.top + 2 * s)
      e.numbers = static_cast<uint8_t>(1u << (n - 1));
  }
}

// Box of the first group of touching inked columns, with right and bottom one past the ink. For s
// = 16 it must be at least 8 rows high and at most 32 wide and 48 high.
bool CLocArches::FirstGlyphBox(const CRect& region, CRect& glyph) const {
  // The ink rows of a column inside the region: its first and last black row, none when white.
  const auto inkRows = [&](int x, int& top, int& bottom) {
    top = -1;
    for (int y = region.top; y < region.bottom;) {
      PixelRun r;
      const bool black = BlackColumnRun(x, y, r);
      if (r.e <= y) break;
      if (black) {
        if (top < 0) top = std::max(r.s, region.top);
        bottom = std::min(r.e, region.bottom);
      }
      y = r.e;
    }
    return top >= 0;
  };
  int x = region.left, top = 0, bottom = 0;
  while (x < region.right && !inkRows(x, top, bottom)) ++x;
  if (x >= region.right) return false;
  glyph = CRect(x, top, x + 1, bottom);
  for (++x; x < region.right && inkRows(x, top, bottom); ++x) {
    glyph.top = std::min(glyph.top, top);
    glyph.bottom = std::max(glyph.bottom, bottom);
    glyph.right = x + 1;
  }
  // Specks and strokes are no glyph.
  const int width = glyph.right - glyph.left, height = glyph.bottom - glyph.top;
  return 2 * height >= s && width <= 2 * s && height <= 3 * s;
}

// Recognises an ending bracket: a long thin line, clear of the staves, with a hook hanging from at
// least one end. It belongs to the stave below it, so a seed under the current stave is given to
// the next one.
bool CLocArches::TryEnding(const CRect& seed) {
  const int y = seed.top, middle = (seed.left + seed.right) / 2;
  if (!FarFromStave(stave, middle, y)) return false;
  const int k = y > BottomLine(stave, seed.left) ? stave + 1 : stave;
  if (k >= staveCount_ || !FarFromStave(k, middle, y)) return false;
  // A thin line.
  long sum = 0;
  int columns = 0;
  for (int x = seed.left; x < seed.right; ++x) {
    PixelRun r;
    if (!BlackColumnRun(x, y, r)) continue;
    // Capped at t, so the few tall columns where a hook hangs cannot spoil the average of a thin
    // line.
    sum += std::min(r.e - r.s, t);
    ++columns;
  }
  if (columns == 0 || double(sum) / columns >= 0.9 * t) return false;
  CPoint left, right;
  ExtendLineEnds(seed, left, right);
  const int highest = std::min({left.y, y, right.y});
  // The ends may climb by no more than t above the seed; a steeper line is no bracket.
  if (y - highest > t) return false;
  if (k > 0 && highest < BottomLine(k - 1, left.x)) return false;
  const CRect line(left.x, y, right.x, y);
  if (right.x - left.x < 5 * u || IsInEnding(line)) return false;
  if (IsOnStem(line)) return false;
  const int spacing = staves_->staves[k].lineSpacing;
  const int leftHook = HookLength(left.x, left.x + u / 2, 1, y);
  // A hook that reaches into the stave is a barline or stem rather than part of the bracket.
  if (y + leftHook > TopLine(k, left.x)) return false;
  const int rightHook = HookLength(right.x, right.x - u / 2, -1, y);
  // A hook counts from 1.5 line spacings on, which is 24 rows for a spacing of 16.
  const bool hasLeft = 2 * leftHook >= 3 * spacing, hasRight = 2 * rightHook >= 3 * spacing;
  if (!hasLeft && !hasRight) return false;
  CEnding e;
  e.stave = k;
  e.box = CRect(left.x, y, right.x, y + std::max(leftHook, rightHook));
  e.leftHook = hasLeft ? 1 : 0;
  e.rightHook = hasRight ? 1 : 0;
  if (e.box.bottom > TopLine(k, left.x) || HasSolidBand(e.box)) return false;
  // The number stands beside the left hook, so a bracket that is open at the left, as when it
  // continues from an earlier system, is not read.
  if (hasLeft) ReadEndingNumber(e);
  endings_.push_back(e);
  return true;
}

// ---- commit ----

bool CLocArches::IsInClef(const CRect& box) const {
  if (!page_) return false;
  for (int i = 0; i < page_->clefs.GetCount(); ++i) {
    const auto* clef = page_->clefs.GetItem(i);
    if (!clef) continue;
    const CRect& r = clef->rect;
    if (box.left >= r.left && box.right <= r.right && box.top >= r.top && box.bottom <= r.bottom) return true;
  }
  return false;
}

// Hands the finds to the builder in a fixed order: arcs and hairpins, then tuplets, then endings.
// Ties are settled first because the second round over the arcs uses them to judge the slurs.
void CLocArches::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  const auto emit = [&](CArcheInfo& a, bool slursAllowed) {
    if (IsInTupletArea(a.inner)) return;
    if (!a.IsHairpin() && IsInClef(a.inner)) return;
    // A fermata's arc that a stem or rest already holds.
    if (page_ && page_->IsBoxOnStemOrRest(a.inner)) return;
    // a must be the stored element here, not a copy, because the duplicate test leaves out the
    // hairpin itself by its address.
    if (a.IsHairpin() && IsDuplicateHairpin(a)) return;
    if (!builder.SelectPageStave(cursor, a.stave)) return;
    if (a.IsHairpin()) {
      builder.AddHairpin(cursor, a.box, a.kind == kArcKindCrescendo);
      a.committed = 1;
      return;
    }
    RecogArc arc;
    arc.box = a.box;
    arc.left = a.left;
    arc.right = a.right;
    arc.innerTop = a.inner.top;
    arc.innerBottom = a.inner.bottom;
    arc.bulgesDown = a.bulgesDown != 0;
    int kind = a.kind;
    a.committed = builder.AddTieOrSlur(cursor, arc, slursAllowed, kind) ? 1 : 0;
    // kind is read back after the call, so the next round sees what the builder settled on, above
    // all which arcs are ties.
    if (a.committed) a.kind = kind;
  };
  // In this round slurs are not allowed, so an arc the builder takes just as a slur stays
  // uncommitted and is offered again below.
  for (CArcheInfo& a : arcs_) emit(a, false);
  for (CArcheInfo& a : arcs_) {
    if (a.committed) continue;
    // An arc with ties of its own stave both above and below it, sharing some of its columns, sits
    // in the midst of a chord's ties. It gets its second chance without leave to become a slur.
    bool above = false, below = false;
    for (const CArcheInfo& tie : arcs_) {
      if (&tie == &a || tie.kind != kArcKindTie || tie.stave != a.stave) continue;
      if (tie.inner.right < a.inner.left || a.inner.right < tie.inner.left) continue;
      above = above || tie.box.top < a.box.top;
      below = below || a.box.bottom < tie.box.bottom;
      if (above && below) break;
    }
    emit(a, !(above && below));
  }
  // The source decides the order in which tuplets reach the builder: 1 first, then 2, then 0.
  for (const int source : {1, 2, 0}) {
    for (size_t i = 0; i < tuplets_.size(); ++i) {
      const CTuplet& tu = tuplets_[i];
      if (tu.source != source || !IsCommittableTuplet(tu, i) || !builder.SelectPageStave(cursor, tu.stave)) continue;
      // An "8" on an octave line is the line's.
      if (tu.number == 8 && page_ && page_->MeetsListedRect(tu.numberBox)) continue;
      // Brings back H for the tuplet's stave, since the scan left the measures of the last one.
      // The box is then adjusted by half that height.
      SetStave(tu.stave);
      CRect box = tu.box;
      if (tu.side < 1) {
        box.bottom += H / 2;
      } else {
        // On this side the box may hold its rows in either order, so they are sorted before the
        // bottom is drawn up by H / 2.
        const int top = std::min(box.top, box.bottom), bottom = std::max(box.top, box.bottom);
        box.top = top;
        box.bottom = bottom - H / 2;
      }
      builder.AddTuplet(cursor, box, tu.number);
    }
  }
  for (const CEnding& e : endings_) {
    if (!builder.SelectPageStave(cursor, e.stave)) continue;
    builder.AddEnding(cursor, e.box, e.leftHook != 0, e.rightHook != 0, e.numbers);
  }
}

}  // namespace cant::recog
