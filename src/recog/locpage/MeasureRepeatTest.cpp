/*
 * Decides whether a box on a five-line stave holds a slash with a dot at its upper left and
 * another at its lower right, working from black and white runs rather than pixels. Test first
 * matches the box to the stave lines, then widens it to the body between the second and fourth
 * lines, and only then scores that body row by row. The checks must run in this order, since each
 * leaves lines_, box_ and the sizes drawn from S_ for the next step. A memo, when there is one,
 * keeps scores so that the same body is not walked twice.
 */
#include "recog/locpage/MeasureRepeatTest.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"

namespace cant::recog {

bool CMeasureRepeatTest::ScoreMemo::Find(const CRecogRunLengths* runs, const std::array<int, 7>& key,
                                         double& score) const {
  // Scores of other runs, or of the page before its runs were made again, are not used.
  if (runs != runs_ || !runs || runs->Encodings() != encodings_) return false;
  const auto it = scores_.find(key);
  if (it == scores_.end()) return false;
  score = it->second;
  return true;
}

// The memo serves one run table in one encoding at a time, so a change of either drops every
// stored score before the new one goes in.
void CMeasureRepeatTest::ScoreMemo::Keep(const CRecogRunLengths* runs, const std::array<int, 7>& key, double score) {
  if (!runs) return;
  if (runs != runs_ || runs->Encodings() != encodings_) {
    scores_.clear();
    runs_ = runs;
    encodings_ = runs->Encodings();
  }
  scores_[key] = score;
}

bool CMeasureRepeatTest::Test(int stave, const CRect& box) {
  doubtful_ = false;
  score_ = 0;
  if (!CheckStave(stave, box) || !CheckBody()) return false;
  // The key is built after CheckBody has moved the edges, so different starting boxes that settle
  // on the same body share one score.
  const std::array<int, 7> key{box_.left, box_.top, box_.right, box_.bottom,
                               lines_.lineY[1], lines_.lineY[2], lines_.lineY[3]};
  if (!memo_ || !memo_->Find(runs_, key, score_)) {
    score_ = ScoreSlash();
    if (memo_) memo_->Keep(runs_, key, score_);
  }
  // A score from 0.62 up to just under 0.81 is accepted but marked doubtful; a rejected box is
  // never marked.
  if (score_ < 0.62) return false;
  doubtful_ = score_ < 0.81;
  return true;
}

bool CMeasureRepeatTest::CheckStave(int stave, const CRect& box) {
  if (!runs_ || !staves_ || stave < 0 || stave >= 36 || stave >= staves_->staveCount) return false;
  const RecogStaveRecord& rec = staves_->staves[stave];
  if (rec.sampleCount <= 0 || rec.samples[0].lineCount != 5) return false;
  lines_ = CStaveLineSet{};
  lines_.x = box.left;
  CStaveLineSet::Interpolate(lines_, rec);
  if (lines_.lineCount != 5) return false;
  const int y1 = lines_.lineY[1], y3 = lines_.lineY[3];
  // The box may overshoot the second and fourth lines by 15% of their distance: with lines at 100
  // and 140, it must lie within 94 to 146.
  const int e = static_cast<int>((y3 - y1) * 0.15);
  box_ = box;
  return box.top >= y1 - e && box.bottom <= y3 + e;
}

int CMeasureRepeatTest::ColumnCount(int x, int top, int bottom) const {
  if (x < 0 || x >= pageWidth_ || bottom < top) return 0;
  return CRecogRunLengths::CountBlackOnLine(runs_->Columns().Record(x), std::max(top, 0),
                                            std::min(bottom + 1, pageHeight_));
}

bool CMeasureRepeatTest::CheckBody() {
  const int y1 = lines_.lineY[1], y3 = lines_.lineY[3];
  S_ = (y3 - y1) / 2;
  gap_ = std::max(2, S_ / 10);
  step_ = std::max(2, S_ / 7);
  least_ = std::max(3, S_ / 5);
  const int width = box_.right - box_.left + 1;
  if (width <= 0 || y3 <= y1) return false;
  auto full = [&](int y) {
    if (y < 0 || y >= pageHeight_) return false;
    // The end passed for a run count is one past the last pixel, hence the + 1 on the inclusive
    // right edge.
    const int c = CRecogRunLengths::CountBlackOnLine(runs_->Rows().Record(y), std::max(box_.left, 0),
                                                     std::min(box_.right + 1, pageWidth_));
    return c >= width * 9 / 10;
  };
  // Rows at least nine tenths black are taken as stave line and skipped from both ends. If every
  // row is full, the box's own top and bottom stand in.
  int top = -1, bottom = -1;
  for (int y = y1; y < y3 && top < 0; ++y)
    if (!full(y)) top = y;
  for (int y = y3 - 1; y >= y1 && bottom < 0; --y)
    if (!full(y)) bottom = y;
  if (top < 0) {
    top = box_.top;
    bottom = box_.bottom;
  } else if (top > y1 + S_ / 2 || bottom < y3 - S_ / 2) {
    return false;
  }
  // The edges: walking outward, a column whose count differs from the one before it (by
  // more than one on the left) is where the body ends.
  int reference = ColumnCount(box_.left, top, bottom);
  // Each walk ends after S_ / 2 columns without a change, ten when S_ is 20, so the edge kept is
  // the outermost change met before such a calm stretch.
  int left = box_.left, calm = 0;
  for (int x = box_.left - 1; x >= 0 && calm < S_ / 2; --x) {
    const int c = ColumnCount(x, top, bottom);
    if (std::abs(c - reference) > 1) {
      reference = c;
      left = x + 1;
      calm = 0;
    } else {
      ++calm;
    }
  }
  int right = box_.right;
  calm = 0;
  for (int x = box_.right + 1; x < pageWidth_ && calm < S_ / 2; ++x) {
    const int c = ColumnCount(x, top, bottom);
    if (c != reference) {
      reference = c;
      right = x - 1;
      calm = 0;
    } else {
      ++calm;
    }
  }
  box_ = CRect(left, top, right, bottom);
  return right - left > 0.75 * S_ && bottom - top > S_ && top < y1 + S_ / 2 && bottom > y3 - S_ / 2;
}

// Returns the black runs of a row, clipped to the body with inclusive ends. Runs are joined before
// narrow ones are dropped, so fragments can add up to a run that counts. With gap_ 3, runs 10-11
// and 14-20 become 10-20, as only two white pixels part them.
std::vector<CMeasureRepeatTest::RowRun> CMeasureRepeatTest::RowRuns(int y) const {
  std::vector<RowRun> runs;
  if (y < 0 || y >= pageHeight_) return runs;
  for (int x = std::max(box_.left, 0); x <= box_.right && x < pageWidth_;) {
    int a = x, b = x;
    const int colour = runs_->GetRowRunAt(a, b, y);
    // A run that does not reach past x would leave the loop standing still.
    if (b <= x) break;
    if (colour == 0) {
      const RowRun r{std::max(a, box_.left), std::min(b - 1, box_.right)};
      if (!runs.empty() && r.start - runs.back().end - 1 < gap_) runs.back().end = r.end;
      else runs.push_back(r);
    }
    x = b;
  }
  runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const RowRun& r) { return r.end - r.start + 1 < gap_; }),
             runs.end());
  return runs;
}

// Scores one half of the body from the top down, giving each row at most 1 and adding to rows,
// which the caller shares between both halves. Rows pass from the line above, through the sign, to
// a line below; the phase never goes back.
double CMeasureRepeatTest::Walk(int from, int to, bool upper, int& rows) {
  enum class Phase { Before, Sign, After };
  Phase phase = Phase::Before;
  bool wasIn = false, reachedAfter = false;
  int inRows = 0;
  bool haveSlash = false, haveDot = false;
  RowRun slash, dot;
  int c = 1;  // dot counter: widening (positive) or narrowing (negative) rows in a row
  double sum = 0;
  auto spans = [&](const RowRun& r) { return r.start <= box_.left + gap_ && r.end >= box_.right - gap_; };
  // Rates how the slash moves from the row above: half for a centre inside the previous run, and
  // up to a quarter for each edge moving left. After 30-40, a run 29-39 earns 1, while 30-39 earns
  // 0.875.
  auto pair = [&](const RowRun* r) {
    if (!r) return 0.0;
    if (!haveSlash) return 0.5;
    double v = 0;
    const int centre = (r->start + r->end) / 2;
    if (centre > slash.start && centre < slash.end) v += 0.5;
    v += r->start < slash.start ? 0.25 : (r->start == slash.start ? 0.125 : 0);
    v += r->end < slash.end ? 0.25 : (r->end == slash.end ? 0.125 : 0);
    return v;
  };
  // Rates the dot against its previous row. It should widen, then narrow, so c climbs from 1 and
  // turns to -1 at the first narrowing, never becoming positive again. Once step_ rows have gone
  // one way, an unmoved edge earns the full quarter instead of an eighth, since a round dot has
  // straight sides at its middle.
  auto stepScore = [&](const RowRun* r, int count) {
    if (!r) return c <= -step_ ? 1.0 : 0.0;
    double v = count == 2 ? 0.25 : 0;
    if (!haveDot) return v + 0.25;
    const int centre = (r->start + r->end) / 2;
    if (centre > dot.start && centre < dot.end) v += 0.25;
    const bool narrows = r->start > dot.start || r->end < dot.end;
    if (c >= step_ && narrows) c = -1;
    if (c >= 1) {
      if (r->start > dot.start) {
        c = -1;
        v += r->end > dot.end ? 0.25 : (r->end == dot.end ? 0.125 : 0);
        return v;
      }
      if (r->end < dot.end) {
        c = -1;
        return v;
      }
      v += r->start < dot.start ? 0.25 : (c >= step_ ? 0.25 : 0.125);
      v += r->end > dot.end ? 0.25 : (c >= step_ ? 0.25 : 0.125);
      ++c;
    } else {
      const bool inward = r->start >= dot.start && r->end <= dot.end;
      v += r->start > dot.start ? 0.25 : (r->start == dot.start ? (c <= -step_ ? 0.25 : 0.125) : 0);
      v += r->end < dot.end ? 0.25 : (r->end == dot.end ? (c <= -step_ ? 0.25 : 0.125) : 0);
      if (inward) --c;
    }
    return v;
  };
  for (int y = from; y <= to; ++y) {
    const std::vector<RowRun> runs = RowRuns(y);
    const int n = static_cast<int>(runs.size());
    ++rows;
    // The phase of this row.
    bool in = false;
    if (phase == Phase::Before) {
      if (n == 0 || n == 2 || (n == 1 && !spans(runs[0]))) {
        phase = Phase::Sign;
        in = n >= 2;
      }
    } else if (phase == Phase::Sign) {
      // A full-width row ends the sign only directly or later after a row with two runs; before
      // that it is still scored as slash.
      if (n == 1 && spans(runs[0]) && wasIn) {
        phase = Phase::After;
        reachedAfter = true;
      } else {
        in = n >= 2;
      }
    }
    double v = 0;
    if (phase == Phase::Before) {
      v = n == 0 ? 0 : (n <= 2 ? 1 : 0.25);
    } else if (phase == Phase::After) {
      if (n == 1) {
        const bool l = runs[0].start <= box_.left + gap_, r = runs[0].end >= box_.right - gap_;
        v = l && r ? 1 : (l || r ? 0.25 : 0);
      } else {
        v = n >= 2 ? 0.25 : 0;
      }
    } else {
      // The slash leans to the right, so the dot is the leftmost run in the upper half and the
      // rightmost in the lower.
      const RowRun* dotRun = n >= 1 ? (upper ? &runs.front() : &runs.back()) : nullptr;
      const RowRun* slashRun = n >= 1 ? (upper ? &runs.back() : &runs.front()) : nullptr;
      if (in) {
        v = 0.5 * stepScore(dotRun, n) + 0.5 * pair(slashRun);
        dot = *dotRun;
        haveDot = true;
        ++inRows;
        wasIn = true;
      } else {
        // A lone run is scored as slash, and the dot keeps its last position for the next row with
        // two runs.
        v = pair(n == 1 ? &runs[0] : nullptr);
      }
      if (slashRun) {
        slash = *slashRun;
        haveSlash = true;
      }
    }
    sum += v;
  }
  // A half that never reaches the closing line, or has too few rows with both dot and slash, loses
  // half its sum.
  if (!reachedAfter || inRows < least_) sum /= 2;
  return sum;
}

// The mean over all rows, from 0 to 1. With 20 rows in each half and sums of 18 and 16, it is
// 0.85; had the lower sum been halved to 8, it would be 0.65, accepted but doubtful.
double CMeasureRepeatTest::ScoreSlash() {
  const int y1 = lines_.lineY[1], y2 = lines_.lineY[2], y3 = lines_.lineY[3];
  int rows = 0;
  const double upper = Walk(y1 + 1, y2, true, rows);
  const double lower = Walk(y2 + 1, y3, false, rows);
  return rows > 0 ? (upper + lower) / rows : 0;
}

}  // namespace cant::recog
