/*
 * Finds the accidental printed to the left of each note of a group and replaces the note's value
 * by its code and its box by the accidental's. For each note, locators for double sharp, sharp or
 * natural, and flat measure black columns left of a limit, and one result is chosen. Conflicts and
 * neighbouring notes then move limits to the left and ask for another round, until a round finds
 * nothing. Sizes are fractions of the stave height H. The measurements share one work buffer, so a
 * profile must be read or copied before the next is taken.
 */
#include "recog/signs/NoteAccidentalFinder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

namespace {

// Edges count as inside, so rectangles that merely touch pass here; the overlap measure sorts them
// out by their zero width or height.
bool Inside(int x, int y, const ShortRect& r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

bool CornerInside(const ShortRect& a, const ShortRect& b) {
  return Inside(a.left, a.top, b) || Inside(a.right, a.top, b) || Inside(a.left, a.bottom, b) ||
         Inside(a.right, a.bottom, b);
}

ShortRect Rect(int l, int t, int r, int b) {
  ShortRect s;
  SetShortRect(s, l, t, r, b);
  return s;
}

// Columns counted from `from` while they pass, walking by `step`, at most `limit` of them.
template <class Pass>
int CountWhile(const int16_t* p, int count, int from, int step, int limit, Pass pass) {
  int k = 0;
  for (int i = from; i >= 0 && i < count && k < limit && pass(p[i]); i += step) ++k;
  return k;
}

}  // namespace

// The share is taken of a's area, so the order of the arguments matters. With a = (0, 0, 10, 20)
// and b = (5, 0, 15, 20) the common part is 5 by 20 of 200, giving 500. Rectangles that cross
// without a corner of one lying in the other give 0.
int OverlapPerMille(const ShortRect& a, const ShortRect& b) {
  if (!CornerInside(a, b) && !CornerInside(b, a)) return 0;
  const long long area = static_cast<long long>(a.right - a.left) * (a.bottom - a.top);
  if (area <= 0) return 0;
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  if (w <= 0 || h <= 0) return 0;
  return static_cast<int>(static_cast<long long>(w) * h * 1000 / area);
}

ShortRect ShortRectUnion(const ShortRect& a, const ShortRect& b) {
  return Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom));
}

// H_ is the distance between the outer lines. On a five-line stave H/4 is thus one line spacing
// and H/8 half of one, which is how the fractions in the locators can be read.
NoteAccidentalFinder::NoteAccidentalFinder(const CRecogRunLengths& runs, int16_t* buffer, const CStaveLineSet& lines)
    : runs_(runs), buf_(buffer), scorer_(runs, buffer) {
  y0_ = lines.lineY[0];
  yL_ = lines.lineY[std::clamp(lines.lineCount, 1, kMaxStaveLines) - 1];
  H_ = yL_ - y0_;
}

// Leaves the counts in buf_, entry 0 being the column at left. The locators treat a count of 0 as
// no result.
AccidentalScorer::Profile NoteAccidentalFinder::Columns(int left, int top, int right, int bottom) {
  return scorer_.Columns(left, top, right, bottom);
}

// Points off the page count as white, so callers may probe past its edges.
bool NoteAccidentalFinder::IsBlack(int x, int y) const {
  if (x < 0 || y < 0 || x >= runs_.Format().width || y >= runs_.Format().height) return false;
  int s = y, e = y;
  return runs_.GetColumnRunAt(x, s, e) == 0 && e > s && y >= s && y < e;
}

// Follows a diagonal of the box, down to the right for direction >= 0 and up to the right
// otherwise, and records the height of the black run it meets in each column, 0 on white. In a box
// 9 wide and 17 high, column 4 is probed 8 rows from the starting edge.
void NoteAccidentalFinder::SlopedColumnRunHeights(const ShortRect& box, int16_t* profile, int& maximum,
                                                  int& minimum, int direction) {
  maximum = 0;
  minimum = 4095;
  const int w = box.right - box.left, h = box.bottom - box.top;
  for (int i = 0; i < w; ++i) {
    const int dy = w > 1 ? i * (h - 1) / (w - 1) : 0;
    const int y = direction >= 0 ? box.top + dy : box.bottom - 1 - dy;
    int run = 0;
    if (IsBlack(box.left + i, y)) {
      int s = y, e = y;
      runs_.GetColumnRunAt(box.left + i, s, e);
      run = e - s;
    }
    profile[i] = static_cast<int16_t>(run);
    maximum = std::max(maximum, run);
    minimum = std::min(minimum, run);
  }
}

// Returns a confidence, or 0 with code 0 and out untouched. The stroke nearest the note is found
// first, the sign's width is grown around it, and the shape is then tested before the scorer is
// asked.
int NoteAccidentalFinder::LocateSharpBeforeNote(int x, int step, int y, int H, ShortRect& out, int& code) {
  code = 0;
  const int n = 2 * H / 5;
  if (n <= 0) return 0;
  int wl = x - H / 2 - H / 4;
  const int wr = x - 3;
  bool leftFixed = false;
  AccidentalScorer::Profile pr = Columns(wl, y0_, wr, yL_ + 1);
  if (pr.count == 0) return 0;
  // A column black over the whole stave height is a line such as a bar line; the window then
  // starts past it and must not be widened again.
  if (pr.max > H - 1) {
    const int lp = FindLastPeak(buf_, pr.count - 1, pr.max, 1);
    if (lp >= 0) {
      wl += lp + 2;
      leftFixed = true;
    }
  }
  pr = Columns(wl, y - n, wr, y + n);
  // Without clear contrast there is no stroke to find: a mean of 10 needs a minimum of 7 or less
  // and a maximum of 13 or more.
  if (pr.count == 0 || !(pr.min < pr.mean - 2 && pr.mean + 2 < pr.max)) return 0;
  const int oi = FindLastPeak(buf_, pr.count - 1, pr.max, H / 8);
  if (oi < 0) return 0;
  const int o = wl + oi;
  const int left = leftFixed ? wl : o - n;
  const int right = std::min(o + n, x);
  if (o < left || o >= right) return 0;
  const int oo = o - left;

  // The strokes around o in the upper and lower bands.
  int edgeL[2] = {}, edgeR[2] = {};
  // The width is measured above and below y separately, walking both ways from o until the columns
  // fall to a threshold between the mean and the lightest column on that side.
  for (int half = 0; half < 2; ++half) {
    pr = half == 0 ? Columns(left, y - H / 4, right, y) : Columns(left, y, right, y + H / 4);
    if (pr.count == 0 || !(pr.min < pr.mean - 1 || pr.mean + 1 < pr.max)) return 0;
    const int minLeft = oo > 0 ? RangeMinimum(buf_, 0, oo) : buf_[0];
    const int thrL = (pr.mean + minLeft) / 2;
    const int k = CountWhile(buf_, pr.count, oo, -1, half == 0 ? pr.count : n, [&](int v) { return v > thrL; });
    const int m = std::max(1, oo + 1 < pr.count ? RangeMinimum(buf_, oo + 1, pr.count) : 1);
    // With a mean of 12 and m = 4 the threshold is 8 for an even step and 6 for an odd one, so odd
    // steps let the sign reach further right.
    const int thrR = (step % 2 == 0) ? (pr.mean + m) / 2 : (pr.mean + 3 * m) / 4;
    const int b = CountWhile(buf_, pr.count, oo, 1, pr.count, [&](int v) { return v > thrR; });
    edgeL[half] = o - k + 1;
    edgeR[half] = o + b;
  }
  // Columns must pass in both bands. Ink that reaches the window's left edge has no visible end
  // there and is refused.
  const int bl = std::max(edgeL[0], edgeL[1]);
  const int br = std::min(edgeR[0], edgeR[1]);
  if (bl == left) return 0;
  const int w = br - bl;
  // With H = 80, n is 32 and widths of 14 to 64 columns pass.
  if (w < n / 16 + n / 8 + n / 4 || w > 2 * n) return 0;
  if (Columns(bl, y - n, br, y).max < n / 2 || Columns(bl, y, br, y + n).max < n / 2) return 0;

  int mx = 0, mn = 0;
  scorer_.ColumnRunHeightsBridged(bl, br, y, buf_, mx, mn, H / 8, H / 8);
  // For H = 80 the longest run must measure 20 to 75 rows; a longer one would be a stem or bar
  // line.
  if (mx < H / 4 || mx > H / 16 + H / 8 + H / 4 + H / 2) return 0;
  // A sharp or natural needs two tall strokes, one in each half of the width, with a column under
  // three quarters of the tallest run between them.
  const int p1 = FindFirstPeak(buf_, w, mx, mx / 4);
  const int p2 = FindLastPeak(buf_, w - 1, mx, mx / 4);
  if (p1 < 0 || p2 < 0 || p1 == p2 || p1 > w / 2 || p2 < w / 2) return 0;
  bool dip = false;
  for (int i = p1; i < p2; ++i)
    if (4 * buf_[i] < 3 * mx) dip = true;
  if (!dip) return 0;

  const ShortRect box = Rect(bl, y - n, br, y + n);
  ShortRect sharpOut, naturalOut;
  int sharp = scorer_.ScoreSharp(box, sharpOut, y, w / 2, n, H);
  if (sharp < 150) sharp = 0;
  // A natural is held to the sharp's floor: a score of a point or two out of the natural's
  // features is other ink before the note (the hooks of a rest, a clef's stroke).
  int natural = scorer_.ScoreNatural(box, naturalOut, y, w / 2, n, H);
  if (natural < 150) natural = 0;
  // A tie goes to the sharp. The box handed out is the measured one, not the scorer's.
  if (natural > sharp) {
    code = kAccNatural;
    out = box;
    return natural;
  }
  if (sharp > 0) {
    code = kAccSharp;
    out = box;
  }
  return sharp;
}

// Looks for one stem with a bowl to its right. The result is the flat's score, or 0 as soon as a
// test fails.
int NoteAccidentalFinder::LocateFlatBeforeNote(int x, int step, int y, int H, ShortRect& out) {
  if (H <= 0) return 0;
  int wl = x - H / 2;
  const int wr = x - 2;
  AccidentalScorer::Profile pr = Columns(wl, y0_, wr, yL_ + 1);
  if (pr.count == 0) return 0;
  if (pr.max >= H - 2) {
    const int lp = FindLastPeak(buf_, pr.count - 1, pr.max, 2);
    // Steps over the remaining dark columns of a full-height line, so that the line is not taken
    // for the flat's stem.
    int i = lp + 1;
    while (i < pr.count && buf_[i] > pr.mean) ++i;
    wl += i;
  }
  // The window reaches twice as far above y as below it, because a flat's stem rises above its
  // bowl.
  pr = Columns(wl, y - H / 2, wr - 1, y + H / 4);
  if (pr.count == 0) return 0;
  const int stem = FindLastPeak(buf_, pr.count - 1, pr.max, H / 8);
  if (stem < 0) return 0;
  int i = stem;
  while (i >= 0 && buf_[i] >= pr.mean) --i;
  const int stemLeft = wl + i + 1;
  const int right = std::min(stemLeft + H / 8 + H / 2, x);

  pr = Columns(stemLeft, y - H / 4, right, y + H / 4);
  if (pr.count == 0 || !(pr.min + 1 < pr.mean && pr.mean < pr.max - 1)) return 0;
  // With a minimum of 4 and a mean of 12 the bowl's threshold is 8 for a step above 127 and 6
  // otherwise.
  const int thr = step > 127 ? (pr.min + pr.mean) / 2 : (pr.mean + 3 * pr.min) / 4;
  // A column just right of the stem, 12 for H = 80, has to be dark already; the bowl is followed
  // from there to its first light column.
  const int start = H / 8 + H / 32;
  if (start >= pr.count || buf_[start] <= thr) return 0;
  int end = start;
  while (end < pr.count && buf_[end] > thr) ++end;
  if (end < H / 16 || end > H / 8 + H / 4 || pr.max <= H / 4) return 0;
  const int bandMean = pr.mean;
  const int bowlEnd = stemLeft + end;

  int mx = 0, mn = 0;
  scorer_.ColumnRunHeightsBridged(stemLeft, bowlEnd, y, buf_, mx, mn, 3, H / 8);
  if (mx < H / 4 || mx > H / 2 + H / 4) return 0;
  // The plain runs replace the bridged ones in the buffer. A column in the right half as tall as
  // three quarters of the longest run is a second stroke, which a flat does not have.
  scorer_.ColumnRunHeights(stemLeft, bowlEnd, y, buf_, mx, mn);
  for (int c = end / 2; c < end; ++c)
    if (4 * buf_[c] >= 3 * mx) return 0;
  bool bowl = false;
  // The last quarter must still hold some ink, or the stem has no bowl closing on the right.
  for (int c = 3 * end / 4; c < end; ++c)
    if (buf_[c] > (bandMean + mn) / 2) bowl = true;
  if (!bowl) return 0;
  return scorer_.ScoreFlat(Rect(stemLeft, y - H / 4, bowlEnd, y + H / 4), out, y, H);
}

// Expects a small compact mark around the column H/4 left of x, grows it sideways while columns
// hold more than H/16 black, and gives points for symmetry and for the notches between its arms.
int NoteAccidentalFinder::LocateDoubleSharp(int x, int y, int H, ShortRect& out) {
  const int wl = x - H / 2 - 1;
  const int top = y - H / 8, bottom = y + H / 8;
  AccidentalScorer::Profile pr = Columns(wl, top, x, bottom);
  const int c0 = x - H / 4 - wl;
  if (pr.count == 0 || c0 < 0 || c0 >= pr.count) return 0;
  const int t = H / 16;
  if (buf_[c0] <= t) return 0;
  int a = c0, b = c0;
  while (a > 0 && buf_[a - 1] > t) --a;
  while (b + 1 < pr.count && buf_[b + 1] > t) ++b;
  const int L = wl + a, R = wl + b + 1, W = R - L, Hh = bottom - top;
  if (W < H / 8 || W > H / 8 + H / 4) return 0;
  const AccidentalScorer::Profile inner = Columns(L + W / 4, top + Hh / 3, R - W / 4, bottom - Hh / 3);
  // The middle of the mark, where the strokes cross, must be at least half black.
  if (inner.count == 0 || 2 * inner.mean < (bottom - Hh / 3) - (top + Hh / 3)) return 0;
  pr = Columns(L, top, R, bottom);
  if (pr.mean == pr.min || pr.mean == pr.max) return 0;

  int pts = 0;
  // Each pair is met from both ends and a middle entry matches itself; a third of the entries has
  // to agree within 1.
  const auto mirrored = [](const int16_t* p, int count) {
    int pairs = 0;
    for (int i = 0; i < count; ++i)
      if (std::abs(p[i] - p[count - 1 - i]) <= 1) ++pairs;
    return pairs;
  };
  // Reads the column profile taken just before, so it has to come before Rows refills the buffer.
  if (3 * mirrored(buf_, W) >= W) pts += 2;
  const AccidentalScorer::Profile rows = scorer_.Rows(L, top, R, bottom);
  if (3 * mirrored(buf_, rows.count) >= rows.count) pts += 2;

  std::vector<int16_t> down(W), up(W), other(std::max(W, Hh));
  int mx1 = 0, mn1 = 0, mx2 = 0, mn2 = 0;
  const ShortRect box = Rect(L, top, R, bottom);
  // Both diagonals of an x should meet similar runs. A run above 3H/8 belongs to a stem or line
  // and ends the test.
  SlopedColumnRunHeights(box, down.data(), mx1, mn1, 1);
  SlopedColumnRunHeights(box, up.data(), mx2, mn2, -1);
  if (mx1 > H / 8 + H / 4 || mx2 > H / 8 + H / 4) return 0;
  // Nearly all columns must agree: 17 of 20.
  const int need = W - W / 8 - 1;
  int agree = 0;
  for (int i = 0; i < W; ++i)
    if (std::abs(down[i] - up[i]) <= 5) ++agree;
  if (agree >= need) pts += 2;
  Columns(L, top, R, y);
  // The upper half's profile is copied out because measuring the lower half overwrites it; the
  // left and right halves below are handled the same way.
  std::copy(buf_, buf_ + W, other.begin());
  Columns(L, y, R, bottom);
  agree = 0;
  for (int i = 0; i < W; ++i)
    if (std::abs(other[i] - buf_[i]) <= 3) ++agree;
  if (agree >= need) pts += 2;
  const int mid = (L + R) / 2;
  scorer_.Rows(L, top, mid, bottom);
  std::copy(buf_, buf_ + Hh, other.begin());
  scorer_.Rows(mid, top, R, bottom);
  agree = 0;
  for (int i = 0; i < Hh; ++i)
    if (std::abs(other[i] - buf_[i]) <= 3) ++agree;
  if (agree >= Hh - Hh / 8 - 1) pts += 2;

  // White notches at the centre column in the top and bottom thirds, at the centre rows in
  // the left and right thirds: the crossing strokes of an x.
  const auto whiteRun = [&](int x0, int y0, bool vertical) {
    // 0 stands for black here, so the callers' run > 0 means that the point is white.
    if (IsBlack(x0, y0)) return 0;
    int s = vertical ? y0 : x0, e = s;
    if (vertical) runs_.GetColumnRunAt(x0, s, e);
    else runs_.GetRowRunAt(s, e, y0);
    return e - s;
  };
  const int cx = L + W / 2, cy = top + Hh / 2;
  for (int side = 0; side < 2; ++side) {
    for (int r = 0; r < Hh / 3; ++r) {
      const int row = side == 0 ? top + r : bottom - 1 - r;
      const int run = whiteRun(cx, row, false);
      // The white run must end within the mark's arms: for W = 20 it has to be shorter than 15,
      // otherwise it is open space beside the mark.
      if (run > 0 && run < W - W / 4) {
        pts += 3;
        break;
      }
    }
    for (int c = 0; c < W / 3; ++c) {
      const int col = side == 0 ? L + c : R - 1 - c;
      bool found = false;
      for (int row = cy - 3; row <= cy + 3 && !found; ++row) {
        const int run = whiteRun(col, row, true);
        if (run > 0 && run < Hh - Hh / 4) found = true;
      }
      if (found) {
        pts += 3;
        break;
      }
    }
  }
  // The symmetry tests give up to 10 points and the four notches 12. With 18 needed, one notch or
  // two symmetry tests may fail, but not one of each; 18 points return 818.
  if (pts < 18) return 0;
  out = box;
  return pts * 1000 / 22;
}

// Leaves the winner in chosen. A double sharp wins whatever its confidence; a flat must be
// strictly more confident than the sharp or natural.
bool NoteAccidentalFinder::ResolveAccidentalCandidates(NoteCandidates& c) {
  Candidate& ch = c.chosen;
  Candidate& fl = c.flat;
  if ((ch.code == kAccSharp || ch.code == kAccNatural) && ch.confidence > 0 && fl.confidence > 0 &&
      fl.code == kAccFlat) {
    // Measures from the flat's lowest quarter to the sharp's bottom. For a flat on rows 40 to 80
    // and a sharp ending at 100 that is 30 rows, and a column with 23 black ones removes the flat.
    const int top = fl.box.bottom - (fl.box.bottom - fl.box.top) / 4;
    const int bottom = ch.box.bottom;
    const AccidentalScorer::Profile pr = Columns(std::min(ch.box.left, fl.box.left), top,
                                                 std::max(ch.box.right, fl.box.right), bottom);
    // The flat's stroke reaches down through the sharp: it was one of the sharp's strokes.
    if (pr.count > 0 && 4 * pr.max >= 3 * (bottom - top)) fl.confidence = 0;
  }
  if (c.doubleSharp.confidence > 0) ch = c.doubleSharp;
  else if (ch.confidence < fl.confidence) ch = fl;
  return ch.confidence > 0;
}

// On entry values holds each note's step and boxes its head; on return values holds codes, and a
// box changes only where an accidental was found. Entries from kMaxNotes on are left alone.
bool NoteAccidentalFinder::FindNoteAccidentals(ShortRect* boxes, int* values, int count) {
  count = std::clamp(count, 0, kMaxNotes);
  NoteCandidates rec[kMaxNotes];
  int limit[kMaxNotes], step[kMaxNotes], cy[kMaxNotes];
  for (int i = 0; i < count; ++i) {
    limit[i] = boxes[i].left;
    step[i] = values[i];
    cy[i] = (boxes[i].top + boxes[i].bottom) / 2;
  }
  const int H = H_;
  const auto has = [&](int i) { return rec[i].chosen.confidence > 0; };
  // Every retest follows a move of a window to the left, so the rounds end; the bound is a
  // guard against a page whose measures do not settle.
  for (int round = 0; round < 4 * kMaxNotes; ++round) {
    bool found = false;
    for (int i = 0; i < count; ++i) {
      NoteCandidates& r = rec[i];
      if (!r.retest || has(i)) continue;
      r.retest = false;
      r.chosen = r.flat = r.doubleSharp = r.secondFlat = Candidate{};
      ShortRect box;
      int conf = LocateDoubleSharp(limit[i], cy[i], H, box);
      if (conf > 0) r.doubleSharp = {box, kAccDoubleSharp, cy[i], conf};
      int code = 0;
      conf = LocateSharpBeforeNote(limit[i], step[i], cy[i], H, box, code);
      if (conf > 0) r.chosen = {box, code, cy[i], conf};
      conf = LocateFlatBeforeNote(limit[i], step[i], cy[i], H, box);
      if (conf > 0) {
        r.flat = {box, kAccFlat, cy[i], conf};
        const int saved = limit[i];
        const ShortRect first = r.flat.box;
        const int quarter = (first.right - first.left) / 4;
        // A second sign is sought directly left of the flat, with the limit moved there for the
        // time being.
        limit[i] = first.left - 1;
        ShortRect box2;
        const int conf2 = LocateFlatBeforeNote(limit[i], step[i], cy[i], H, box2);
        // The second flat must come within a quarter of the first one's width: for a first flat at
        // 100 to 112 it has to end at 97 or later.
        if (conf2 == 0 || box2.right < first.left - quarter) {
          int code2 = 0;
          const int s2 = LocateSharpBeforeNote(limit[i], step[i], cy[i], H, box2, code2);
          if (s2 > 0 && box2.right >= first.left - quarter) {
            // A sharp or natural touching the flat is merged into it: the code stays flat, the
            // confidence becomes the mean of both and the limit stays moved.
            r.flat.confidence = (r.flat.confidence + s2) / 2;
            r.flat.box = ShortRectUnion(first, box2);
          } else {
            limit[i] = saved;
          }
        } else {
          r.secondFlat = {box2, kAccFlat, cy[i], conf2};
          r.flat.code = kAccDoubleFlat;
          r.flat.confidence = std::max(r.flat.confidence, conf2);
          r.flat.box = ShortRectUnion(first, box2);
        }
      }
      if (ResolveAccidentalCandidates(r)) found = true;
    }
    // Overlapping finds of two notes: the lower confidence loses.
    for (int i = 0; i < count; ++i) {
      for (int j = i + 1; j < count; ++j) {
        if (!has(i) || !has(j)) continue;
        // Up to half of the first box may be shared before the two finds count as the same ink.
        if (OverlapPerMille(rec[i].chosen.box, rec[j].chosen.box) <= 500) continue;
        int loser;
        if (rec[i].chosen.confidence != rec[j].chosen.confidence) {
          loser = rec[i].chosen.confidence < rec[j].chosen.confidence ? i : j;
        } else {
          // On equal confidence the find with the taller black column wins; if these are equal
          // too, the later note keeps it.
          const int mi = Columns(rec[i].chosen.box.left, rec[i].chosen.box.top, rec[i].chosen.box.right,
                                 rec[i].chosen.box.bottom).max;
          const int mj = Columns(rec[j].chosen.box.left, rec[j].chosen.box.top, rec[j].chosen.box.right,
                                 rec[j].chosen.box.bottom).max;
          loser = mj < mi ? j : i;
        }
        const int winner = loser == i ? j : i;
        rec[loser].chosen = Candidate{};
        rec[loser].retest = true;
        // The loser looks again left of the winner's box, so it cannot claim the same ink twice.
        limit[loser] = rec[winner].chosen.box.left;
      }
    }
    // Chord neighbours without accidentals share the leftmost limit.
    for (int i = 0; i < count; ++i) {
      if (has(i)) continue;
      for (int j = std::max(0, i - 2); j <= std::min(count - 1, i + 2); ++j) {
        // Only notes at most two entries apart and within 5 steps are tied together. Limits of 100
        // and 94 both become 94, and the moved note is searched again.
        if (j == i || has(j) || limit[j] <= limit[i] || std::abs(step[j] - step[i]) > 5) continue;
        limit[j] = limit[i];
        rec[j].retest = true;
      }
    }
    // Staggering: close neighbours search left of an accidental found.
    for (int i = 0; i < count; ++i) {
      if (!has(i)) continue;
      // A neighbour's own accidental may stand further left to avoid this one, so its search ends
      // just before this box.
      const int edge = rec[i].chosen.box.left - 1;
      for (int j = std::max(0, i - 2); j <= std::min(count - 1, i + 2); ++j) {
        if (j == i || has(j) || std::abs(step[j] - step[i]) > 5 || limit[j] <= edge) continue;
        limit[j] = edge;
        rec[j].retest = true;
      }
    }
    if (!found) break;
  }
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (has(i)) {
      values[i] = rec[i].chosen.code;
      boxes[i] = rec[i].chosen.box;
      any = true;
    } else {
      values[i] = kAccNone;
    }
  }
  return any;
}

bool FindStaveNoteAccidentals(const CRecogRunLengths& runs, ShortRect* boxes, int* values, int count,
                              const CLocStaveParams& params, int16_t* buffer) {
  const RecogStaveRecord* stave = params.stave;
  // At least two lines are needed for a stave height to measure by. Otherwise the notes are marked
  // as having no accidental and their boxes stay.
  if (!stave || stave->sampleCount <= 0 || stave->samples[0].lineCount < 2) {
    for (int i = 0; i < std::clamp(count, 0, NoteAccidentalFinder::kMaxNotes); ++i) values[i] = kAccNone;
    return false;
  }
  NoteAccidentalFinder finder(runs, buffer, stave->samples[0]);
  return finder.FindNoteAccidentals(boxes, values, count);
}

bool FindStaveNoteAccidentals(const CRecogRunLengths& runs, ShortRect* boxes, int* values, int count,
                              const CLocStaveParams& params) {
  // The buffer is null only without a stave, and the call below then returns before using it.
  int16_t* buffer = params.stave ? params.GetTransferBuffer(5) : nullptr;
  return FindStaveNoteAccidentals(runs, boxes, values, count, params, buffer);
}

}  // namespace cant::recog
