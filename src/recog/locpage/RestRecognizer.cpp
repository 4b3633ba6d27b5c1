#include "recog/locpage/RestRecognizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/locpage/BlobClassifier.h"

namespace cant::recog {

namespace {

// One term of a windowed score: 1 - |f - centre| strictly inside the window, else 0.
double Term(double f, double low, double high, double centre) {
  return (f > low && f < high) ? 1.0 - std::abs(f - centre) : 0.0;
}

}  // namespace

CRestRecognizer::CRestRecognizer(const CRecogRunLengths& runs, const RecogStaveTable& staves, int pageWidth,
                                 int pageHeight, IBlobNets* nets)
    : runs_(runs), staves_(staves), pageWidth_(pageWidth), pageHeight_(pageHeight), nets_(nets) {}

bool CRestRecognizer::SelectStave(int stave) {
  if (stave < 0 || stave > 35 || stave >= staves_.staveCount) return false;
  stave_ = staves_.staves[stave];
  if (stave_.sampleCount <= 0) return false;
  s_ = stave_.lineSpacing;
  const CStaveLineSet& first = stave_.samples[0];
  const int lines = std::clamp<int>(first.lineCount, 1, kMaxStaveLines);
  height_ = first.lineY[lines - 1] - first.lineY[0];
  return s_ > 0;
}

CStaveLineSet CRestRecognizer::LinesAt(int x) const {
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, stave_);
  return lines;
}

void CRestRecognizer::StaveEndsAt(const CStaveLineSet& lines, int& top, int& bottom) const {
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  top = lines.lineY[0];
  bottom = lines.lineY[n - 1];
  if (n <= 3) {
    top -= stave_.lineThickness;
    bottom += stave_.lineThickness;
  }
}

int CRestRecognizer::BlackInRect(int left, int top, int right, int bottom) const {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, pageWidth_);
  bottom = std::min(bottom, pageHeight_);
  if (left >= right || top >= bottom) return 0;
  int sum = 0;
  // Along the shorter side.
  if (right - left < bottom - top) {
    const RecogRunTable& columns = runs_.Columns();
    for (int x = left; x < right; ++x) sum += CRecogRunLengths::CountBlackOnLine(columns.Record(x), top, bottom);
    return sum;
  }
  const RecogRunTable& rows = runs_.Rows();
  for (int y = top; y < bottom; ++y) sum += CRecogRunLengths::CountBlackOnLine(rows.Record(y), left, right);
  return sum;
}

bool CRestRecognizer::Classify(CRect& rect, int stave, int& duration, int& score) {
  duration = 15;
  score = 0;
  if (!SelectStave(stave)) return false;
  bool hang = false;
  // The blob's edges may hold a row or column of paper: the block is measured on its ink.
  CRect r = rect;
  while (r.right > r.left && ColumnCount(r.right, r.top, r.bottom) == 0) --r.right;
  while (r.bottom > r.top && RowCount(r.bottom, r.left, r.right) == 0) --r.bottom;
  while (r.left < r.right && ColumnCount(r.left, r.top, r.bottom) == 0) ++r.left;
  while (r.top < r.bottom && RowCount(r.top, r.left, r.right) == 0) ++r.top;
  if (BlockTest(r, stave, hang)) {
    duration = hang ? 2 : 3;
    rect = r;
    return true;
  }
  // A breve or longa rest is measured on its solid columns: a pixel of the drawing beside it,
  // on a stave line, widens its box by a column of little ink.
  CRect solid = r;
  while (solid.right > solid.left && 2 * ColumnCount(solid.right, solid.top, solid.bottom) < solid.bottom - solid.top + 1)
    --solid.right;
  while (solid.left < solid.right && 2 * ColumnCount(solid.left, solid.top, solid.bottom) < solid.bottom - solid.top + 1)
    ++solid.left;
  if (BreveBlock(solid) || LongaBlock(solid)) {
    duration = BreveBlock(solid) ? 1 : kLongaDuration;
    rect = solid;
    return true;
  }
  const int s = s_;
  const int extent = height_ + 4 * s;
  r = rect;
  if (!Tighten(r) || !Tighten(r)) return false;
  r.right = std::min(r.right + 1, pageWidth_ - 1);
  const int h = r.bottom - r.top + 1, w = r.right - r.left + 1;
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  if (r.bottom < lines.lineY[0] - 4 * s || r.top > lines.lineY[n - 1] + 4 * s) return false;
  if (h >= extent || w >= extent || h <= s || w <= s / 2) return false;
  struct THookTest {
    int hooks;
    double least;
    int duration;
  };
  THookHeads known;
  for (const THookTest& test : {THookTest{1, 0.87, 5}, THookTest{2, 0.85, 6}, THookTest{3, 0.88, 7},
                                THookTest{4, 0.88, 8}, THookTest{5, 0.88, 9}}) {
    CRect hooked = r;
    const double hookScore = HookScore(hooked, test.hooks, &known);
    if (hookScore >= test.least && test.hooks == 3 && nets_) {
      // Three hooks over a tail are also much of a treble clef's outline: the rest net, when
      // there is one, must see a rest there too.
      int netDuration = 15;
      const CRecogBox box{hooked.left, hooked.top, hooked.right - hooked.left + 1, hooked.bottom - hooked.top + 1};
      if (ClassifyByNet(box, stave, netDuration).box.width <= 0) continue;
    }
    if (hookScore >= test.least) {
      duration = test.duration;
      score = static_cast<int>(hookScore * 100);
      rect = hooked;
      return true;
    }
  }
  CRect quarter = r;
  const double q = QuarterScore(quarter);
  if (q > 0.835) {
    duration = 4;
    score = static_cast<int>(q * 100);
    rect = quarter;
    return true;
  }
  return false;
}

int CRestRecognizer::RowCount(int y, int left, int right) const {
  if (y < 0 || y >= pageHeight_) return 0;
  return CRecogRunLengths::CountBlackOnLine(runs_.Rows().Record(y), std::max(left, 0), std::min(right + 1, pageWidth_));
}

int CRestRecognizer::ColumnCount(int x, int top, int bottom) const {
  if (x < 0 || x >= pageWidth_) return 0;
  return CRecogRunLengths::CountBlackOnLine(runs_.Columns().Record(x), std::max(top, 0),
                                            std::min(bottom + 1, pageHeight_));
}

bool CRestRecognizer::RowRun(int x, int y, int& start, int& end) const {
  if (x < 0 || y < 0 || x >= pageWidth_ || y >= pageHeight_) return false;
  start = x;
  end = x;
  if (runs_.GetRowRunAt(start, end, y) != 0) return false;
  end -= 1;
  return true;
}

bool CRestRecognizer::NearLine(const CStaveLineSet& lines, int y, double zone) const {
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  for (int i = 0; i < n; ++i)
    if (std::abs(y - lines.lineY[i]) <= zone + 1) return true;
  return false;
}

bool CRestRecognizer::Tighten(CRect& r) const {
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);
  const double s = s_;
  auto lineOnly = [&](int y) {
    if (RowCount(y, r.left, r.right) == 0) return true;
    if (!NearLine(lines, y, 0.3 * s)) return false;
    int a = 0, b = 0;
    return RowRun(r.left, y, a, b) && a <= r.left && b >= r.right;
  };
  while (r.top < r.bottom && lineOnly(r.top)) ++r.top;
  while (r.bottom > r.top && lineOnly(r.bottom)) --r.bottom;
  // Columns whose black lies only on the lines do not belong to the glyph: the stretches of
  // rows away from the lines, counted column by column.
  std::vector<std::pair<int, int>> away;
  for (int y = r.top; y <= r.bottom; ++y) {
    if (NearLine(lines, y, 0.175 * s)) continue;
    if (!away.empty() && away.back().second == y - 1) away.back().second = y;
    else away.emplace_back(y, y);
  }
  auto empty = [&](int x) {
    for (const auto& [a, b] : away)
      if (ColumnCount(x, a, b) > 0) return false;
    return true;
  };
  while (r.left < r.right && empty(r.left)) ++r.left;
  while (r.right > r.left && empty(r.right)) --r.right;
  return r.right > r.left && r.bottom > r.top;
}

bool CRestRecognizer::SmoothColumns(const CRect& r) const {
  const double s = s_;
  const int w = r.right - r.left + 1;
  std::vector<int> cols(static_cast<size_t>(std::max(w, 0)));
  for (int x = 0; x < w; ++x) cols[size_t(x)] = ColumnCount(r.left + x, r.top, r.bottom);
  const double jump = s > 19 ? 0.75 * s : s;
  int rises = 0;
  bool fell = true;
  for (int x = 1; x < w; ++x) {
    const int d = cols[size_t(x)] - cols[size_t(x - 1)];
    if (std::abs(d) > jump) return false;
    if (d > 0.3 * s) {
      if (fell) ++rises;
      fell = false;
    } else if (-d > 0.3 * s) {
      fell = true;
    }
  }
  return rises <= 1;
}

bool CRestRecognizer::FindHead(const CRect& r, int bandTop, int bandHeight, CRect& head) const {
  const double s = s_;
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);
  // The left part of the glyph at the band: half the glyph's width and a little more, for
  // heads a little wider, from the band's leftmost ink (rows black across the glyph, a line's,
  // tell nothing). The tail leans right as it rises, so the upper hooks of a rest of many hooks
  // stand right of the glyph's left edge.
  int bandLeft = r.right + 1;
  for (int y = std::max(bandTop, r.top); y <= std::min(bandTop + bandHeight - 1, r.bottom); ++y) {
    for (int x = r.left; x < bandLeft; ++x) {
      int a = 0, b = 0;
      if (!RowRun(x, y, a, b)) continue;
      if (a > r.left || b < r.right) bandLeft = x;
      break;
    }
  }
  if (bandLeft > r.right) bandLeft = r.left;
  const int left = bandLeft,
            right = std::min(r.right, bandLeft + (r.right - r.left) / 2 + static_cast<int>(0.2 * s));
  auto lineOnly = [&](int y) {
    const int c = RowCount(y, left, right);
    return c == 0 || (NearLine(lines, y, 0.3 * s) && c == right - left + 1);
  };
  int top = std::max(bandTop, r.top), bottom = std::min(bandTop + bandHeight - 1, r.bottom);
  while (top <= bottom && lineOnly(top)) ++top;
  while (bottom >= top && lineOnly(bottom)) --bottom;
  if (top > bottom) return false;
  // Grown to the head's black: rows above and below while they hold a fair share of the
  // heaviest row's black.
  int most = 0;
  for (int y = top; y <= bottom; ++y) most = std::max(most, RowCount(y, left, right));
  const int limit = (height_ + 4 * s_) / 2;
  const int highest = std::max(r.top, bandTop - static_cast<int>(0.25 * s));
  const int lowest = std::min(r.bottom, bandTop + bandHeight + static_cast<int>(0.25 * s));
  // A stave line is crossed only when the head goes on beyond it.
  auto grow = [&](int& edge, int step, int bound) {
    for (;;) {
      int y = edge + step;
      while ((y - bound) * step <= 0 && NearLine(lines, y, 0.3 * s)) y += step;
      if ((y - bound) * step > 0 || 3 * RowCount(y, left, right) < most) return;
      edge = y;
      most = std::max(most, RowCount(y, left, right));
    }
  };
  grow(top, -1, highest);
  grow(bottom, 1, lowest);
  // The head's columns: in each of its rows the first black run from the left, clipped to the
  // left part; the right edge is the lower median of their ends, so that the strokes leaving
  // the head on some rows do not widen it.
  int l = right + 1;
  std::vector<int> ends;
  for (int y = top; y <= bottom; ++y) {
    if (NearLine(lines, y, 0.3 * s) && RowCount(y, left, right) == right - left + 1) continue;
    for (int x = left; x <= right; ++x) {
      int a = 0, b = 0;
      if (!RowRun(x, y, a, b)) continue;
      l = std::min(l, std::max(a, left));
      ends.push_back(std::min(b, right));
      break;
    }
  }
  if (ends.empty()) return false;
  std::sort(ends.begin(), ends.end());
  const int rr = std::max(l, ends[(ends.size() - 1) / 2]);
  // Rows at the round ends holding less than half the head's width are not counted.
  while (top < bottom && 2 * RowCount(top, l, rr) < rr - l + 1) ++top;
  while (bottom > top && 2 * RowCount(bottom, l, rr) < rr - l + 1) --bottom;
  head = CRect(l, top, rr, bottom);
  return rr - l + 1 <= limit && bottom - top + 1 <= limit;
}

CRestRecognizer::TTail CRestRecognizer::FollowTail(const CRect& r, int stopBelow) const {
  const double s = s_;
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);
  const int starts = std::max(5, height_ / 5 + 2);
  TTail tail;
  for (int k = 0; k < starts; ++k) {
    int a = 0, b = 0;
    if (!RowRun(r.left + k, r.bottom, a, b)) continue;
    TTail t;
    t.bottom = r.bottom;
    t.top = r.bottom;
    t.right = b;
    long long widths = b - a + 1;
    int rows = 1;
    for (int y = r.bottom - 1; y >= r.top; --y) {
      const int x = (a + b) / 2;
      int na = 0, nb = 0;
      if (!RowRun(x, y, na, nb) && !RowRun(x - 1, y, na, nb) && !RowRun(x + 1, y, na, nb)) break;
      const double mean = double(widths) / rows;
      // Stave lines are crossed, their rows not counted.
      if (nb - na + 1 > std::max(2 * mean + 1, 0.45 * s) && NearLine(lines, y, 0.3 * s)) continue;
      // A run much wider than the stroke is where a hook joins it; the first hook ends the
      // tail, past the others the stroke goes on at the run's right.
      if (nb - na + 1 > std::max(2 * mean + 1, 0.45 * s)) {
        if (y <= stopBelow) break;
        na = std::max(na, nb - static_cast<int>(std::lround(mean)) + 1);
      }
      a = na;
      b = nb;
      widths += b - a + 1;
      ++rows;
      t.top = y;
      t.right = std::max(t.right, b);
    }
    t.length = rows / s;
    t.width = double(widths) / rows / s;
    tail = t;
    if (t.length > 0.4 && t.width < 0.5) break;
  }
  return tail;
}

double CRestRecognizer::HookScore(CRect& r, int hooks) { return HookScore(r, hooks, nullptr); }

double CRestRecognizer::HookScore(CRect& r, int hooks, THookHeads* known) {
  const double s = s_;
  const int extent = height_ + 4 * s_;
  if (hooks == 1) {
    int w = r.right - r.left + 1;
    while (r.bottom > r.top + 3 && RowCount(r.bottom, r.left, r.right) > 0.85 * w) --r.bottom;
    for (int y = r.bottom, run = 0; y > r.top && run < 4; --y) {
      if (RowCount(y, r.left, r.right) == 0) {
        r.bottom = y - 1;
        run = 0;
      } else {
        ++run;
      }
    }
    const int h = r.bottom - r.top + 1;
    // The thin rows the glyph starts with (the tip of its stroke), within its top fifth.
    int newTop = r.top;
    for (int y = r.top; y <= r.top + h / 5 && RowCount(y, r.left, r.right) < 0.2 * s; ++y) newTop = y;
    r.top = newTop;
    if (r.bottom - r.top < 3 || w < 2) return 0;
    const int wider = std::min(r.right + w / 5, pageWidth_ - 1);
    int empty = 0;
    for (int y = r.top; y <= r.bottom; ++y) empty += RowCount(y, r.left, wider) == 0;
    if (empty * 10 >= r.bottom - r.top + 1) return 0;
    if (!SmoothColumns(r)) return 0;
  }
  const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  if (w < 2 || h < 4) return 0;
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);

  if (known && (known->rect.left != r.left || known->rect.top != r.top || known->rect.right != r.right ||
                known->rect.bottom != r.bottom)) {
    known->rect = r;
    known->bands.clear();
  }
  auto head = [&](int bandTop, int bandHeight) {
    if (known)
      for (const THookHeads::TBand& b : known->bands)
        if (b.top == bandTop && b.height == bandHeight) return b.head;
    THeadFeatures f = FindHookHead(r, bandTop, bandHeight, extent);
    if (known) known->bands.push_back({bandTop, bandHeight, f});
    return f;
  };
  // The hooks, one a line spacing below the other; the first one's band is taller.
  std::vector<THeadFeatures> heads(static_cast<size_t>(hooks));
  heads[0] = head(r.top, static_cast<int>(0.7 * s));
  if (!heads[0].found && hooks > 1) heads[0] = head(r.top, static_cast<int>(s));
  for (int i = 1; i < hooks; ++i) heads[size_t(i)] = head(r.top + i * s_, static_cast<int>(0.6 * s));
  const THeadFeatures& first = heads[0];
  if (!first.found) return 0;
  // An eighth rest has one hook: its tail ends at the first run where a hook joins. A rest of
  // three hooks or more has its tail below its lowest hook.
  const THeadFeatures* lowest = &first;
  if (hooks > 2)
    for (const THeadFeatures& f : heads)
      if (f.found) lowest = &f;
  const THeadFeatures& joined = *lowest;
  const TTail tail = FollowTail(r, hooks == 1 ? r.bottom : joined.box.bottom + static_cast<int>(0.5 * s));
  const double tailStart = (tail.top - first.box.bottom) / s;
  const double firstWidth = first.box.right - first.box.left + 1;
  const double tailLength = tail.length * s;
  if (hooks == 1) {
    if (tailStart > 0.5 || tail.width * s >= firstWidth || first.height * s >= tailLength ||
        tail.right + 2 < first.box.left)
      return 0;
    const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
    if (r.top > lines.lineY[n - 1])
      for (int y = r.top; y <= r.top + 1; ++y)
        if (RowCount(y, r.left, r.right) > 0.9 * w) return 0;
  } else if (hooks > 2) {
    // Hooks of one width, each no further left than the one above, and the tail leaves the
    // lowest and is thinner than the hooks.
    for (const THeadFeatures& f : heads)
      if (!f.found) return 0;
    if (std::abs(tail.top - joined.box.bottom) > 0.3 * s) return 0;
    for (int i = 1; i < hooks; ++i) {
      const CRect& b = heads[size_t(i)].box;
      const double wi = b.right - b.left + 1;
      if (std::abs(firstWidth - wi) * 2 >= std::max(firstWidth, wi)) return 0;
      if (b.right < heads[size_t(i - 1)].box.left) return 0;
    }
    if (tail.width * s >= firstWidth) return 0;
  } else {
    const THeadFeatures& second = heads[1];
    if (!second.found) return 0;
    // Two hooks stand apart: where the second one grows up into the first, the two bands hold
    // one stroke (the zigzag of a quarter rest).
    if (second.box.top <= first.box.bottom) return 0;
    const double secondWidth = second.box.right - second.box.left + 1;
    if (std::abs(firstWidth - secondWidth) * 2 >= std::max(firstWidth, secondWidth)) return 0;
    if (second.box.right < first.box.left) return 0;
    if (std::abs(tailStart) >= 0.5 || tail.width * s >= firstWidth || tail.bottom < first.box.bottom) return 0;
  }
  // Rows and columns black from edge to edge (a row on a line does not count).
  int fullRows = 0, fullColumns = 0;
  for (int y = r.top; y <= r.bottom; ++y)
    if (RowCount(y, r.left, r.right) == w && !NearLine(lines, y, 0.3 * s)) ++fullRows;
  for (int x = r.left; x <= r.right; ++x) fullColumns += ColumnCount(x, r.top, r.bottom) == h;
  const double rw = (w / s) / 1.12;
  // The glyph is a line spacing taller for every hook.
  const int k = hooks + 1;
  // Feature values in the order of the window tables: the shape's, each hook's, the tail's.
  std::vector<double> features = {h / (0.85 * k * s), std::min(rw, 1 / rw), 1.0 - double(fullColumns) / w,
                                  1.0 - double(fullRows) / h};
  for (const THeadFeatures& f : heads) features.insert(features.end(), {f.height, f.width, f.fill});
  features.insert(features.end(), {tail.length, tail.width});
  struct TWindow {
    double low, high, centre;
  };
  static constexpr TWindow kEighth[] = {{0.84, 1.31, 1.034}, {0.57, 1.01, 0.926}, {0.93, 1.01, 1},
                                        {0.86, 1.01, 1},     {0.19, 1.83, 0.664}, {0.29, 0.93, 0.586},
                                        {0.7, 1.01, 1},      {0.39, 1.51, 1},     {-0.01, 0.456, 0.242}};
  static constexpr TWindow kSixteenth[] = {{0.83, 1.245, 1.098}, {0.64, 1.01, 0.882},  {0.99, 1.01, 1},
                                           {0.79, 1.01, 1},      {0.46, 0.851, 0.625}, {0.39, 0.81, 0.567},
                                           {0.732, 1.01, 0.865}, {0.39, 0.82, 0.631},  {0.39, 0.973, 0.599},
                                           {0.69, 1.01, 0.836},  {0.89, 1.91, 1.611},  {0.08, 0.41, 0.21}};
  static constexpr TWindow kThirtySecond[] = {
      {0.99, 1.31, 1.15},   {0.49, 0.91, 0.882},  {0.99, 1.01, 1},      {0.99, 1.01, 1},
      {0.34, 0.76, 0.625},  {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.34, 0.81, 0.625},
      {0.434, 0.81, 0.567}, {0.732, 1.01, 0.865}, {0.34, 0.76, 0.625},  {0.434, 0.81, 0.567},
      {0.732, 1.01, 0.865}, {0.79, 1.31, 0.9},    {0.09, 0.41, 0.21}};
  // Rests of four and five hooks (sixty-fourth and hundred-twenty-eighth) are measured as the
  // thirty-second rest is: its shape windows, every hook below the second one as its third,
  // its tail.
  std::vector<TWindow> windows;
  if (hooks == 1) windows.assign(std::begin(kEighth), std::end(kEighth));
  else if (hooks == 2) windows.assign(std::begin(kSixteenth), std::end(kSixteenth));
  else {
    windows.assign(std::begin(kThirtySecond), std::begin(kThirtySecond) + 10);
    for (int i = 2; i < hooks; ++i) windows.insert(windows.end(), kThirtySecond + 10, kThirtySecond + 13);
    windows.insert(windows.end(), kThirtySecond + 13, kThirtySecond + 15);
  }
  double sum = 0;
  for (size_t i = 0; i < features.size(); ++i)
    sum += Term(features[i], windows[i].low, windows[i].high, windows[i].centre);
  return sum / static_cast<double>(features.size());
}

CRestRecognizer::THeadFeatures CRestRecognizer::FindHookHead(const CRect& r, int bandTop, int bandHeight,
                                                             int extent) const {
  const double s = s_;
  THeadFeatures f;
  if (!FindHead(r, bandTop, bandHeight, f.box)) return f;
  const int hw = f.box.right - f.box.left + 1, hh = f.box.bottom - f.box.top + 1;
  if (2 * hw > extent || 2 * hh > extent) return f;
  f.found = true;
  f.height = hh / s;
  f.width = hw / s;
  f.fill = double(BlackInRect(f.box.left, f.box.top, f.box.right + 1, f.box.bottom + 1)) / (double(hw) * hh);
  return f;
}

double CRestRecognizer::QuarterScore(CRect& r) {
  const double s = s_;
  // Preparation: full rows at the top go, the columns must rise and fall smoothly, few empty
  // rows, heavy rows at the bottom go.
  for (int k = 0; k < 3 && r.top + 2 < r.bottom;) {
    if (RowCount(r.top + k, r.left, r.right) == r.right - r.left + 1) {
      ++r.top;
      k = 0;
    } else {
      ++k;
    }
  }
  const int w = r.right - r.left + 1;
  int h = r.bottom - r.top + 1;
  if (w < 2 || h < 4) return 0;
  if (!SmoothColumns(r)) return 0;
  int emptyRows = 0;
  for (int y = r.top; y <= r.bottom; ++y) emptyRows += RowCount(y, r.left, r.right) == 0;
  if (emptyRows * 20 > h) return 0;
  while (r.bottom > r.top + 3 && 2 * RowCount(r.bottom, r.left, r.right) >= w) --r.bottom;
  // On a stave of fewer than five lines (a percussion or rhythm line) the rest lies across its
  // line with no further lines through its strokes: the walk up the glyph steps over the
  // line's run (whose middle may lie at any other glyph along the line), and a thin stroke
  // ends where the run widens, as the lines of a five-line stave would end it.
  const bool fewLines = stave_.samples[0].lineCount < 5;
  // Follow the glyph upward from the bottom: runs shorter than 2 s widen it.
  {
    int x = (r.left + r.right) / 2;
    for (int y = r.bottom; y >= r.top; --y) {
      int a = 0, b = 0;
      if (!RowRun(x, y, a, b)) {
        // the run at the middle of the previous row is gone: look for the nearest black
        bool found = false;
        for (int dx = 1; dx <= w && !found; ++dx)
          for (int sign : {-1, 1})
            if (!found && RowRun(x + sign * dx, y, a, b)) found = true;
        if (!found) continue;
      }
      if (b - a + 1 < 2 * s) {
        r.left = std::min(r.left, a);
        r.right = std::max(r.right, b);
      } else if (stave_.samples[0].lineCount <= 5) {
        // A run of two spaces or more is a line through the glyph: the walk steps over it (its
        // middle may lie at any other glyph along the line). Staves of more lines (tablature,
        // whose letters at the start pass for a quarter rest once measured on their own ink)
        // keep the walk through the run's middle.
        continue;
      }
      x = (a + b) / 2;
    }
  }
  h = r.bottom - r.top + 1;
  const int width = r.right - r.left + 1;
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);

  // The longest thin stroke, followed down from the top.
  double thin = 0;
  {
    int x = (r.left + r.right) / 2, prevA = -1, prevB = -1, start = -1, best = 0, last = 0;
    const int step = std::max(1, static_cast<int>(0.05 * s));
    const int lastLine = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines) - 1;
    for (int y = r.top; y <= r.bottom; ++y) {
      int a = 0, b = 0;
      if (!RowRun(x, y, a, b)) {
        if (start >= 0) {
          last = y - start;
          if (y > r.top + h / 2) best = std::max(best, last);
        }
        start = -1;
        prevA = prevB = -1;
        continue;
      }
      const bool jumped = prevA >= 0 && std::abs(a - prevA) > step && std::abs(b - prevB) > step;
      // Above the top line and below the bottom one no line crosses the stroke either: there
      // too the stroke ends where it widens (a rest set high or low for a second voice).
      const bool open = fewLines || y < lines.lineY[0] || y > lines.lineY[lastLine];
      if (start >= 0 && (jumped || (open && b - a + 1 > 0.3 * s))) {
        last = y - start;
        if (y > r.top + h / 2) best = std::max(best, last);
        start = -1;
      }
      if (start < 0 && b - a + 1 <= 0.3 * s) start = y;
      prevA = a;
      prevB = b;
      x = (a + b) / 2;
    }
    if (start >= 0) {
      last = r.bottom + 1 - start;
      best = std::max(best, last);
    }
    thin = (best > 0 ? best : last) / s;
  }
  if (thin > 1.0) return 0;

  // Profiles.
  std::vector<int> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = RowCount(r.top + y, r.left, r.right);
  std::vector<int> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[size_t(x)] = ColumnCount(r.left + x, r.top, r.bottom);
  int fullRows = 0, fullColumns = 0, tallest = 0, tallestAt = 0;
  for (int y = 0; y < h; ++y)
    if (rows[size_t(y)] == width && !NearLine(lines, r.top + y, 0.3 * s)) ++fullRows;
  for (int x = 0; x < width; ++x) {
    if (columns[size_t(x)] == h) ++fullColumns;
    if (columns[size_t(x)] >= tallest) {
      tallest = columns[size_t(x)];
      tallestAt = x;
    }
  }
  // Key row of a part (rows top..bottom, inclusive): the heaviest row whose run (at the
  // middle column, or the first from the left edge) is shorter than 1.3 s; ties the lowest.
  auto keyRow = [&](int top, int bottom, bool fromLeft, int& count) {
    int best = -1;
    count = 0;
    for (int y = bottom; y >= top; --y) {
      int a = 0, b = 0;
      bool run = false;
      if (fromLeft) {
        for (int x = r.left; x <= r.right && !run; ++x) run = RowRun(x, y, a, b);
      } else {
        run = RowRun((r.left + r.right) / 2, y, a, b);
      }
      if (!run || b - a + 1 >= 1.3 * s) continue;
      const int c = RowCount(y, r.left, r.right);
      if (c > count) {
        count = c;
        best = y;
      }
    }
    return best;
  };
  int lowerCount = 0;
  const int lowerTop = r.top + static_cast<int>(1.5 * s);
  const int lowerKey = keyRow(lowerTop, r.bottom, false, lowerCount);
  double lowerHeight = lowerKey >= 0 ? (r.bottom - lowerKey) / (2 * s) : 0;
  // The band above the lower key row.
  const int bandBottom = lowerKey >= 0 ? lowerKey : r.bottom;
  // One line spacing high: s rows, the key row the last of them.
  const int bandTop = std::max(r.top, bandBottom - static_cast<int>(s) + 1);
  int narrowest = INT_MAX, narrowestAt = 0;
  for (int y = bandTop; y <= bandBottom; ++y) {
    const int c = RowCount(y, r.left, r.right);
    if (c < narrowest) {
      narrowest = c;
      narrowestAt = y - bandTop;
    }
  }
  int upperCount = 0;
  const int upperTop = r.top + static_cast<int>(0.3 * s);
  const int upperKey = keyRow(upperTop, bandTop, true, upperCount);
  const double upperHeight = upperKey >= 0 ? (bandTop - upperKey) / (2 * s) : 0;

  const double rw = (width / s) / 1.12;
  double sum = 0;
  sum += Term(h / (0.85 * 3 * s), 0.79, 1.432, 1.16);
  sum += Term(std::min(rw, 1 / rw), 0.526, 1.006, 0.91);
  sum += Term(1.0 - double(fullRows) / h, 0.923, 1.01, 0.999);
  sum += Term(1.0 - double(fullColumns) / width, 0.69, 1.01, 0.98);
  sum += Term(tallestAt / s, 0.133, 0.843, 0.429);
  sum += Term(tallest / (2 * s), 0.699, 1.725, 1.274);
  sum += Term(lowerHeight, 0.022, 0.615, 0.374);
  sum += Term(lowerCount / s, 0.601, 1.288, 1.001);
  sum += Term(narrowestAt / (2 * s), -0.01, 0.43, 0.24);
  sum += Term((narrowest == INT_MAX ? 0 : narrowest) / s, -0.01, 0.724, 0.271);
  sum += Term(upperHeight, 0.01, 0.524, 0.313);
  sum += Term(upperCount / s, 0.305, 1.14, 0.725);
  sum += 1.0 - std::abs(thin - 0.2);
  double score = sum / 13.0;
  // Off the stave a quarter rest is one connected stroke top to bottom.
  if (score > 0.835) {
    const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
    if (r.top >= lines.lineY[n - 1] || r.bottom <= lines.lineY[0]) {
      for (int y = r.top + static_cast<int>(0.1 * s); y <= r.bottom - static_cast<int>(0.1 * s); ++y)
        if (RowCount(y, r.left, r.right) == 0) return 0;
    }
  }
  return score;
}

bool CRestRecognizer::BlockTest(CRect& rect, int stave, bool& hang, double* scoreOut) {
  hang = false;
  if (!SelectStave(stave)) return false;
  const int s = s_;
  const int height = rect.bottom - rect.top + 1;
  const int width = rect.right - rect.left + 1;
  if (height <= 0 || width <= 0 || height > 5 * s) return false;
  const CStaveLineSet lines = LinesAt((rect.left + rect.right) / 2);
  if (lines.lineCount < 3) return false;
  const int c = static_cast<int16_t>((rect.top + rect.bottom) / 2);
  const int tolerance = (height_ / 5 + 2) / 4;
  const int second = lines.lineY[1];
  const int middle = lines.lineY[2];
  bool sit = false;
  hang = c - second < s / 2 && second - c <= tolerance && c >= second - tolerance;
  sit = middle - c < s / 2 && c - middle <= tolerance && c <= middle + tolerance;
  // The block goes on to the right while the column's run through its centre row covers it.
  int right = rect.right;
  while (right + 1 < pageWidth_) {
    int start = c, end = c;
    if (runs_.GetColumnRunAt(right + 1, start, end) != 0) break;
    if ((end - start) * 100 <= 85 * height) break;
    ++right;
  }
  if (!hang && !sit) {
    // Away from the stave: the ledger line the rest hangs from or sits on.
    const int reach = s / 5;
    for (int k = -reach; k <= reach; ++k) {
      for (int side = 0; side < 2; ++side) {
        const int y = side == 0 ? rect.top - 1 + k : rect.bottom + 1 + k;
        if (y < 0 || y >= pageHeight_) continue;
        int start = rect.left, end = rect.left;
        if (runs_.GetRowRunAt(start, end, y) != 0) continue;
        if (end - start > width + s / 2) (side == 0 ? hang : sit) = true;
      }
    }
    if (hang && sit) {
      hang = false;
      return false;
    }
  }
  const int black = BlackInRect(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  const double fill = double(black) / (double(height) * double(width));
  const double hr = double(height) / s;
  const double wr = double(width) / s;
  const double score = (Term(hr, 0.44, 0.91, 0.65) + Term(wr, 0.923, 1.96, 1.5) + Term(fill, 0.89, 1.01, 1.0)) / 3.0;
  if (scoreOut) *scoreOut = score;
  if (score > 0.85 && (hang || sit)) {
    rect.right = right;
    return true;
  }
  hang = false;
  return false;
}

bool CRestRecognizer::LongBlock(const CRect& r, int spaces) const {
  const int s = s_;
  const int h = r.bottom - r.top + 1, w = r.right - r.left + 1;
  if (s <= 0 || 5 * h < 4 * spaces * s || 4 * h > 5 * spaces * s || 10 * w < 3 * s || 10 * w > 9 * s) return false;
  if (10 * BlackInRect(r.left, r.top, r.right + 1, r.bottom + 1) < 9 * h * w) return false;
  const CStaveLineSet lines = LinesAt((r.left + r.right) / 2);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  if (n < 5) return false;
  const int tolerance = std::max(2, s / 5);
  bool edgeOnLine = false;
  for (int k = 0; k < n; ++k)
    edgeOnLine = edgeOnLine || std::abs(r.top - lines.lineY[k]) <= tolerance ||
                 std::abs(r.bottom - lines.lineY[k]) <= tolerance;
  if (!edgeOnLine || r.bottom < lines.lineY[0] - tolerance || r.top > lines.lineY[n - 1] + tolerance) return false;
  // No ink beside it between its edges (a block that is part of a larger glyph is none), in
  // each of its spaces (a longa's middle line is no ink of another glyph).
  for (int k = 0; k < spaces; ++k) {
    const int a = r.top + (r.bottom - r.top) * k / spaces + s / 4;
    const int z = r.top + (r.bottom - r.top) * (k + 1) / spaces - s / 4;
    for (const int x : {r.left - 2, r.right + 2})
      if (x < 0 || x >= pageWidth_ || ColumnCount(x, a, z) > 0) return false;
  }
  return true;
}

int CRestRecognizer::GapCount(int centreX, int blockLeft, int blockRight, int from, int to, int s) const {
  // The line: the 2-row band of most black in a strip 4 s wide around the block.
  const int lo = std::min(from, to), hi = std::max(from, to);
  const int stripLeft = centreX - 2 * s + 1;
  const int stripRight = stripLeft + 4 * s;
  if (lo < 0 || hi + 1 >= pageHeight_ || stripLeft < 0 || stripRight > pageWidth_ || hi - lo < 1) return -1;
  int lineRow = -1, best = -1;
  for (int y = lo; y < hi; ++y) {
    const int b = BlackInRect(stripLeft, y, stripRight, y + 2);
    if (b > best) {
      best = b;
      lineRow = y;
    }
  }
  if (lineRow < 0) return -1;
  // The thinnest band between the block's centre and that line, over the block's columns.
  const int a = std::min(from, lineRow), z = std::max(from, lineRow);
  int smallest = INT_MAX;
  for (int y = a; y < z; ++y) smallest = std::min(smallest, BlackInRect(blockLeft, y, blockRight, y + 2));
  return smallest == INT_MAX ? -1 : smallest;
}

int CRestRecognizer::WholeOrHalf(const CRecogBox& block, int stave) const {
  const int cx = (2 * block.x + block.width - 1) / 2;
  const int cy = (2 * block.y + block.height - 1) / 2;
  CStaveLineSet lines;
  lines.x = cx;
  CStaveLineSet::Interpolate(lines, stave_);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  const int s = std::max(s_, 1);
  (void)stave;
  if (cy > lines.lineY[0] && cy < lines.lineY[n - 1]) {
    int above = -1, below = -1;
    if (n == 5) {
      int i = 0;
      while (i + 1 < n - 1 && lines.lineY[i + 1] <= cy) ++i;
      const int upper = lines.lineY[i], lower = lines.lineY[i + 1];
      above = GapCount(cx, block.x, block.x + block.width, cy, upper - (s + 2) / 4, s);
      below = GapCount(cx, block.x, block.x + block.width, cy + 1, lower + (s + 2) / 4, s);
    }
    if (above == -1 && below == -1) return 2;
    return above < below ? 3 : 2;
  }
  int top = 0, bottom = 0;
  StaveEndsAt(lines, top, bottom);
  return std::abs(block.y + block.height - 1 - top) <= 2 * s ? 3 : 2;
}

CRestRecognizer::TNetResult CRestRecognizer::ClassifyByNet(const CRecogBox& in, int stave, int& duration) {
  duration = 15;
  TNetResult result;
  if (!SelectStave(stave)) return result;
  if (in.x < 0 || in.y < 0 || in.width <= 0 || in.height <= 0 || in.x + in.width > pageWidth_ ||
      in.y + in.height > pageHeight_)
    return result;
  const int s = s_, H = height_;
  const CStaveLineSet lines = LinesAt(in.x + in.width / 2);
  int top = 0, bottom = 0;
  StaveEndsAt(lines, top, bottom);
  const int heightHere = bottom - top;
  CRecogBox box = in;
  // A block as wide as it is regular goes on to the right as far as its columns stay alike.
  if (box.height >= (2 * H + 3) / 6 && box.height <= (3 * H + 1) / 2 && box.width >= 3 &&
      box.width <= heightHere + 1) {
    long long sum = 0;
    int windows = 0;
    for (int x = box.x; x + 3 <= box.x + box.width; ++x, ++windows)
      sum += BlackInRect(x, box.y, x + 3, box.y + box.height);
    const int d = windows ? static_cast<int>(sum / windows) : 0;
    if (d > 0) {
      const int limit = box.x + box.width + (3 * H + 1) / 2;
      while (box.x + box.width < limit && box.x + box.width + 3 <= pageWidth_) {
        const int x = box.x + box.width;
        const long long ratio = 1000LL * BlackInRect(x, box.y, x + 3, box.y + box.height) / d;
        if (ratio < 800 || ratio > 1200) break;
        ++box.width;
      }
    }
  }
  const int boxBottom = box.y + box.height - 1;
  if (box.width < (s + 1) / 2 || box.width > heightHere + 1 || box.height > heightHere + 1 ||
      box.height < (2 * s + 3) / 6 || boxBottom < top - (s + 1) / 2 || box.y > bottom + (s + 1) / 2)
    return result;
  const int side = heightHere + 1;
  const int cx = (2 * box.x + box.width - 1) / 2, cy = (2 * box.y + box.height - 1) / 2;
  const CRecogBox net{cx - side / 2, cy - side / 2, side, side};
  if (side <= 0 || net.x < 0 || net.y < 0 || net.x + side > pageWidth_ || net.y + side > pageHeight_) return result;
  const int code = nets_ ? nets_->ClassifyRest(net) : 0;
  int symbol = code;
  switch (code) {
    case 115: case 199: case 200: duration = 5; break;
    case 116: duration = 6; break;
    case 117: duration = 7; break;
    case 114: case 195: duration = 4; break;
    case 197: case 198: {
      duration = 4;
      const int least = (9 * s + 2) / 4;
      if (box.height < least) {
        CRecogBox grown = box;
        if (code == 198) grown.y = box.y + box.height - least;
        grown.height = least;
        if (grown.y >= 0 && grown.y + grown.height <= pageHeight_) {
          box = grown;
          symbol = 114;
        }
      }
      break;
    }
    case 194:
      duration = WholeOrHalf(box, stave);
      symbol = duration == 2 ? 112 : 113;
      break;
    default:
      duration = 15;
      return result;
  }
  result.box = box;
  result.symbolCode = symbol;
  return result;
}

}  // namespace cant::recog
