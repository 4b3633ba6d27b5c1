/*
 * Tests whether a flat stroke below a stave is a pedal line by following black runs through rows
 * and columns. Check is the entry: Confirm traces the stroke from its centre column, scores its
 * thinness and follows both ends, and an end with code 2 sends the search on to the neighbouring
 * piece. The steps share line_, saved_ and the end codes, and each confirmed or tried piece
 * overwrites them, so callers save what they need beforehand. Joined pieces widen line_ and leave
 * their meeting points in joints_.
 */
#include "recog/locpage/PedalLineTracer.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

// Spacing is kept at 1 or more because TraceLine divides by it. Without runs the page size stays 0
// and every pixel look-up fails.
CPedalLineTracer::CPedalLineTracer(const CRecogRunLengths* runs, const RecogStaveRecord* stave, int spacing)
    : runs_(runs), stave_(stave), spacing_(std::max(spacing, 1)) {
  if (runs_) {
    width_ = runs_->Format().width;
    height_ = runs_->Format().height;
  }
}

// True only for a black pixel. On a white one inside the page, start and end still receive the
// white run, which TraceLine and ExtendEnd use to cross gaps.
bool CPedalLineTracer::RowRun(int x, int y, int& start, int& end) const {
  start = end = x;
  if (!runs_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  start = x;
  return runs_->GetRowRunAt(start, end, y) == 0;
}

bool CPedalLineTracer::ColumnRun(int x, int y, int& start, int& end) const {
  start = end = y;
  if (!runs_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  start = y;
  return runs_->GetColumnRunAt(x, start, end) == 0;
}

bool CPedalLineTracer::Black(int x, int y) const {
  int s = 0, e = 0;
  return ColumnRun(x, y, s, e);
}

void CPedalLineTracer::SetThin() {
  const int lines = stave_ ? stave_->samples[0].lineCount : 0;
  // A lineThickness of 10 over 5 lines gives 10 * 2.5 / 5 = 5.
  thin_ = lines > 0 ? static_cast<int>(stave_->lineThickness * 2.5 / lines) : 1;
}

bool CPedalLineTracer::IsBelowStave(const CRect& box) const {
  if (!stave_) return false;
  const int lines = std::min<int>(stave_->samples[0].lineCount, kMaxStaveLines);
  if (lines <= 0) return false;
  CStaveLineSet set;
  set.x = (box.left + box.right) / 2;
  if (CStaveLineSet::Interpolate(set, *stave_) == 0) return false;
  return set.lineY[lines - 1] < box.top;
}

double CPedalLineTracer::TraceLine() {
  const int x = (box_.left + box_.right) / 2;
  int y = box_.bottom;
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  int s = 0, e = 0;
  if (!ColumnRun(x, y, s, e)) {
    // Onto the nearer ink of the column: the white run's last row above or first row below.
    const int above = s - 1, below = e;
    // In a white run from 90 to 110 with y 100, ink above is 11 rows away and below 10, so y
    // becomes 110. A tie goes below.
    y = (y - above < below - y) ? above : below;
    if (y < 0 || y >= height_) return 0;
    if (!ColumnRun(x, y, s, e)) return 0;
  }
  line_ = CRect(x, s, x + 1, e);
  int widest = -1, widestRow = s;
  for (int row = s; row < e; ++row) {
    int rs = 0, re = 0;
    if (!RowRun(x, row, rs, re)) continue;
    line_.left = std::min(line_.left, rs);
    line_.right = std::max(line_.right, re);
    if (re - rs > widest) widest = re - rs, widestRow = row;
  }
  int count = 0;
  for (int c = line_.left; c < line_.right; ++c) {
    int a = 0, b = 0;
    if (!ColumnRun(c, widestRow, a, b)) continue;
    // The column's run must be thin and also lie within thin_ of both the top and the bottom of
    // the line box, so columns of a box that is itself too tall do not count.
    if (b - a <= thin_ && b - line_.top <= thin_ && line_.bottom - a <= thin_) ++count;
  }
  // At spacing 16, 64 thin columns give the full 1.0 and 32 give 0.5.
  return std::min(1.0, count / (4.0 * spacing_));
}

int CPedalLineTracer::ExtendEnd(int direction, int& code) {
  const int cx = (saved_.left + saved_.right) / 2;
  const int cy = (saved_.top + saved_.bottom) / 2;
  int rs = 0, re = 0;
  if (!RowRun(cx, cy, rs, re)) return 0;
  const int beyond = direction < 0 ? rs - 1 : re;
  int ws = 0, we = 0;
  if (beyond < 0 || beyond >= width_ || RowRun(beyond, cy, ws, we)) return 0;
  // The far side of the white gap (may lie outside the page: then it is never reached).
  const int far = direction < 0 ? ws - 1 : we;

  const int start = direction < 0 ? line_.left : line_.right - 1;
  int edge = start;
  int high = saved_.top, low = saved_.top;
  bool reached = false;
  while (true) {
    int a = 0, b = 0;
    // Follows ink outwards at the middle of the height gathered so far, so the walk can climb
    // along a slanted mark.
    if (!ColumnRun(edge, (high + low) / 2, a, b)) break;
    high = std::min(high, a);
    low = std::max(low, b);
    edge += direction;
    if (edge - direction == far) {
      reached = true;
      break;
    }
  }
  if (low > line_.bottom) return 0;
  if (edge == start) {
    code = 1;
    return 1;
  }
  edge -= direction;  // back onto the last black column
  const int moved = std::abs(edge - start);
  if (reached && high < cy && low + thin_ >= cy && low - high > thin_) {
    code = 2;
  } else if (moved < thin_ && low - high > thin_) {
    code = 0;
  } else {
    return 0;
  }
  if (direction < 0) {
    line_.left = edge;
  } else {
    line_.right = edge + 1;
  }
  line_.top = std::min(line_.top, high);
  line_.bottom = std::max(line_.bottom, low);
  return 1;
}

double CPedalLineTracer::ScoreLine(bool traceOnly) {
  const double trace = TraceLine();
  // Must come before the ends are followed: ExtendEnd takes its centre row from saved_ while it
  // enlarges line_.
  saved_ = line_;
  if (traceOnly) {
    leftCode_ = rightCode_ = 1;
    return trace;
  }
  const int left = ExtendEnd(-1, leftCode_);
  const int right = ExtendEnd(+1, rightCode_);
  return 0.5 * trace + 0.25 * left + 0.25 * right;
}

bool CPedalLineTracer::Confirm(const CRect& box, bool joinLeft, bool joinRight) {
  box_ = box;
  if (!IsBelowStave(box)) return false;
  SetThin();
  leftCode_ = rightCode_ = -1;
  // One failed end caps the score at 0.75, so both ends must succeed, and the trace must then
  // reach at least 0.75.
  if (ScoreLine(false) < 0.875) return false;
  const int rightCode = rightCode_;
  const CRect saved = saved_;
  if (joinLeft && leftCode_ == 2) JoinNeighbour(-1);
  if (joinRight && rightCode == 2) {
    saved_ = saved;
    JoinNeighbour(+1);
  }
  return true;
}

bool CPedalLineTracer::AcceptThin(const CRect& box) {
  box_ = box;
  if (!IsBelowStave(box)) return false;
  SetThin();
  const double trace = TraceLine();
  saved_ = line_;
  // Code 1 on both sides stops the walk in JoinOne from going beyond such a piece.
  leftCode_ = rightCode_ = 1;
  // At spacing 16 this takes 13 thin columns, as 13 / 64 is just over 0.2.
  return trace > 0.2;
}

bool CPedalLineTracer::JoinOne(int direction, bool& further) {
  further = false;
  const int cy = (saved_.top + saved_.bottom) / 2;
  const int x = direction < 0 ? line_.left - 1 : line_.right;
  int rs = 0, re = 0;
  if (!RowRun(x, cy, rs, re)) return false;
  const CRect prior = line_;
  const CRect priorSaved = saved_;
  // Confirm expects inclusive edges, hence the 1 taken off the exclusive right and bottom.
  const CRect candidate(rs, line_.top, re - 1, line_.bottom - 1);
  bool ok = Confirm(candidate, false, false);
  if (ok) {
    further = (direction < 0 ? leftCode_ : rightCode_) == 2;
  } else {
    ok = AcceptThin(candidate);
  }
  if (!ok) {
    line_ = prior;
    saved_ = priorSaved;
    return false;
  }
  // Halfway between the facing ends: a new piece ending at 300 and a prior one starting at 310
  // give 305.
  joints_.push_back(direction < 0 ? (line_.right + prior.left) / 2 : (line_.left + prior.right) / 2);
  line_ = CRect(std::min(line_.left, prior.left), std::min(line_.top, prior.top),
                std::max(line_.right, prior.right), std::max(line_.bottom, prior.bottom));
  return true;
}

void CPedalLineTracer::JoinNeighbour(int direction) {
  // Piece after piece outwards; a long dashed line is walked, not recursed.
  bool further = true;
  while (further) {
    const int before = direction < 0 ? line_.left : line_.right;
    if (!JoinOne(direction, further)) break;
    // A piece that adds nothing in the direction walked ends the walk.
    if ((direction < 0 ? line_.left : line_.right) == before) break;
  }
}

bool CPedalLineTracer::Check(const CRect& box) {
  joints_.clear();
  if (!Confirm(box, false, false)) return false;
  const int leftCode = leftCode_, rightCode = rightCode_;
  const CRect saved = saved_;
  if (leftCode == 2) JoinNeighbour(-1);
  if (rightCode == 2) {
    saved_ = saved;
    JoinNeighbour(+1);
  }
  // Joining overwrote the codes with those of other pieces; the first stroke's own are put back
  // for the readers and the test below.
  leftCode_ = leftCode;
  rightCode_ = rightCode;
  std::sort(joints_.begin(), joints_.end());
  // A plain line with two clean ends and no joints is turned down, since nothing marks it as a
  // pedal line.
  return leftCode != 1 || rightCode != 1 || !joints_.empty();
}

}  // namespace cant::recog
