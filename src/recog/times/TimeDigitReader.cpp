#include "recog/times/TimeDigitReader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/times/BandCounts.h"

namespace cant::recog {

namespace {

constexpr int kNoHole = 0xffff;
constexpr int kMaxWalkRows = 128;

// w >= 1.15 h, w <= 1.15 h in exact integers.
bool WideAtLeast(int w, int h) { return 100 * w >= 115 * h; }

}  // namespace

int CDigitProfile::Mean(int a, int b) const {
  if (a >= b) return 0;
  a = std::max(a, 0);
  b = std::min(b, size - 1);
  if (a > b) return 0;
  long long sum = 0;
  for (int i = a; i <= b; ++i) sum += counts[static_cast<size_t>(i)];
  const int n = b - a + 1;
  return static_cast<int>((sum + n / 2) / n);
}

int CDigitProfile::Minimum(int a, int b, int* index) const {
  if (a > b) std::swap(a, b);
  const int from = std::max(a, 0), to = std::min(b, size - 1);
  int best = 0, at = a;
  bool any = false;
  for (int i = from; i <= to; ++i) {
    if (!any || counts[static_cast<size_t>(i)] < best) {
      best = counts[static_cast<size_t>(i)];
      at = i;
      any = true;
    }
  }
  if (index) *index = at;
  return best;
}

int CDigitProfile::Maximum(int a, int b, int* index) const {
  if (a > b) std::swap(a, b);
  const int from = std::max(a, 0), to = std::min(b, size - 1);
  int best = 0, at = a;
  bool any = false;
  for (int i = from; i <= to; ++i) {
    if (!any || counts[static_cast<size_t>(i)] > best) {
      best = counts[static_cast<size_t>(i)];
      at = i;
      any = true;
    }
  }
  if (index) *index = at;
  return best;
}

CTimeDigitReader::CTimeDigitReader(CRecogPageContext& ctx)
    : ctx_(ctx), rl_(ctx.runLengths), u_(std::max<int>(1, ctx.sixtyFourthInch)) {}

bool CTimeDigitReader::IsAllowedNumerator(int n) {
  static constexpr int kList[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 28, 31, 32, -1};
  for (int v : kList) {
    if (v <= 0) break;
    if (v == n) return true;
  }
  return false;
}

bool CTimeDigitReader::IsAllowedDenominator(int d) {
  static constexpr int kList[] = {1, 2, 4, 8, 16, 32, -1};
  for (int v : kList) {
    if (v <= 0) break;
    if (v == d) return true;
  }
  return false;
}

void CTimeDigitReader::RowProfile(CDigitProfile& p, int left, int top, int right, int bottom) {
  p.size = std::max(0, bottom - top);
  if (p.counts.size() < static_cast<size_t>(p.size)) p.counts.resize(static_cast<size_t>(p.size));
  std::fill_n(p.counts.begin(), p.size, int16_t{0});
  rl_.RowBlackCounts(MakeShortRect(left, top, right, bottom), &p.minimum, &p.maximum, &p.mean,
                     p.size ? p.counts.data() : nullptr);
}

void CTimeDigitReader::ColumnProfile(CDigitProfile& p, int left, int top, int right, int bottom) {
  p.size = std::max(0, right - left);
  if (p.counts.size() < static_cast<size_t>(p.size)) p.counts.resize(static_cast<size_t>(p.size));
  std::fill_n(p.counts.begin(), p.size, int16_t{0});
  rl_.ColumnBlackCounts(MakeShortRect(left, top, right, bottom), &p.minimum, &p.maximum, &p.mean,
                        p.size ? p.counts.data() : nullptr, nullptr);
}

bool CTimeDigitReader::RowRun(int x, int y, int& start, int& end) const {
  start = x;
  return rl_.GetRowRunAt(start, end, y) == 0;
}

bool CTimeDigitReader::IsBlack(int x, int y) const {
  int s = 0, e = 0;
  return RowRun(x, y, s, e);
}

bool CTimeDigitReader::RowWhiteAcross(int left, int right, int y) const {
  int s = 0, e = 0;
  return !RowRun(left, y, s, e) && e >= right;
}

// ---------------------------------------------------------------------------------------------
// The pair

int CTimeDigitReader::ReadTimeSignatureDigits(const ShortRect& box, int& numerator, int& denominator) {
  numerator = denominator = 0;
  if (IsShortRectEmpty(box)) return 0;
  ShortRect upper, lower;
  std::array<int, 5> L{};
  SplitTimeSignatureBox(box, upper, lower, L);
  numerator = ReadTimeSignatureNumber(upper, L[0], L[1], L[2]);
  denominator = ReadTimeSignatureNumber(lower, L[2], L[3], L[4]);
  if (numerator > 0 && !IsAllowedNumerator(numerator)) numerator = 0;
  if (denominator == 3 || denominator == 6 || denominator == 9) denominator = 8;
  if (denominator > 0 && !IsAllowedDenominator(denominator)) {
    denominator = 0;
    return 0;
  }
  return numerator != 0 && denominator != 0 ? 1 : 0;
}

void CTimeDigitReader::SplitTimeSignatureBox(const ShortRect& box, ShortRect& upper, ShortRect& lower,
                                            std::array<int, 5>& L) {
  CStaveLineSet a, b;
  a.x = box.left;
  a.lineCount = 5;
  b.x = box.right - 1;
  b.lineCount = 5;
  ctx_.staveCursor.GetLinesAt(a);
  ctx_.staveCursor.GetLinesAt(b);
  for (int i = 0; i < 5; ++i) L[static_cast<size_t>(i)] = (a.GetLineY(i) + b.GetLineY(i)) / 2;
  upper = MakeShortRect(box.left, box.top, box.right, L[2] + 1);
  lower = MakeShortRect(box.left, L[2], box.right, box.bottom);
  upper = TightenDigitRows(GrowNumberColumns(TightenDigitColumns(upper), L[0], L[1], L[2]));
  lower = TightenDigitRows(GrowNumberColumns(TightenDigitColumns(lower), L[2], L[3], L[4]));
}

ShortRect CTimeDigitReader::GrowNumberColumns(const ShortRect& box, int line0, int line1, int line2) const {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return box;
  const int pageW = rl_.Format().width;
  const int band = u_ / 2 + 1;
  const auto onLine = [&](int y) {
    return std::abs(y - line0) <= band || std::abs(y - line1) <= band || std::abs(y - line2) <= band;
  };
  // The black run of column x through a line row, counted within the line's band.
  const int lines[3] = {line0, line1, line2};
  const auto runOnLine = [&](int x, int line) {
    int y = line;
    while (y >= line - band && !IsBlack(x, y)) --y;
    if (y < line - band) {
      y = line + 1;
      while (y <= line + band && !IsBlack(x, y)) ++y;
      if (y > line + band) return 0;
    }
    int a = y, b = y;
    while (a > line - band && IsBlack(x, a - 1)) --a;
    while (b < line + band && IsBlack(x, b + 1)) ++b;
    return b - a + 1;
  };
  // A line's own thickness here: a low quantile of its runs over the columns the walks may
  // reach (most of which carry the line alone).
  const int maxWidth = 2 * h;
  int thickness[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    std::vector<int> runs;
    for (int x = std::max(0, box.right - maxWidth); x < std::min(pageW, box.left + maxWidth); ++x)
      if (const int r = runOnLine(x, lines[i]); r > 0) runs.push_back(r);
    if (runs.empty()) continue;
    std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 4), runs.end());
    thickness[i] = runs[runs.size() / 4];
  }
  // Ink of the column between the stave lines, or a stroke lying on a line that is clearly
  // thicker than the line (the middle columns of a three hold nothing else).
  const auto inked = [&](int x) {
    if (x < 0 || x >= pageW) return false;
    for (int y = box.top + 1; y < box.bottom - 1; ++y)
      if (!onLine(y) && IsBlack(x, y)) return true;
    for (int i = 0; i < 3; ++i) {
      if (thickness[i] <= 0) continue;
      if (runOnLine(x, lines[i]) >= thickness[i] + std::max(2, thickness[i] / 2)) return true;
    }
    return false;
  };
  // Outward over inked columns and gaps of at most an eighth of the height (the gap between
  // two digits of one number), never wider than two digits.
  const int maxGap = std::max(1, h / 8);
  int left = box.left, right = box.right - 1;
  for (int x = left - 1, gap = 0; x >= 0 && right - x + 1 <= maxWidth; --x) {
    if (inked(x)) {
      left = x;
      gap = 0;
    } else if (++gap > maxGap) {
      break;
    }
  }
  for (int x = right + 1, gap = 0; x < pageW && x - left + 1 <= maxWidth; ++x) {
    if (inked(x)) {
      right = x;
      gap = 0;
    } else if (++gap > maxGap) {
      break;
    }
  }
  // Grown only to hold a second digit: a box that stays a single digit's width keeps its edges.
  if (!WideAtLeast(right + 1 - left, h)) return box;
  return MakeShortRect(left, box.top, right + 1, box.bottom);
}

// ---------------------------------------------------------------------------------------------
// Tightening

ShortRect CTimeDigitReader::TightenDigitRows(const ShortRect& box) const {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return box;
  const int cx = (box.left + box.right) / 2;
  const int lineLimit = (h + 5) / 10;
  auto fullLine = [&](int y) {
    int s = 0, e = 0;
    return RowRun(cx, y, s, e) && s <= box.left && e >= box.right;
  };
  // Walks from `from` in direction `dir`; returns the new edge row and the counted skips.
  auto skip = [&](int from, int dir, int& counted) {
    int y = from, lines = 0;
    const int stop = dir > 0 ? box.bottom : box.top - 1;
    while (y != stop && lines < lineLimit && fullLine(y)) {
      y += dir;
      ++lines;
    }
    counted = lines;
    if (lines > 0 && y != stop && RowWhiteAcross(box.left, box.right, y)) y += dir;
    while (y != stop && RowWhiteAcross(box.left, box.right, y)) {
      y += dir;
      ++counted;
    }
    return y;
  };
  int topCount = 0, bottomCount = 0;
  const int newTop = skip(box.top, 1, topCount);
  const int newLast = skip(box.bottom - 1, -1, bottomCount);
  if (std::max(topCount, bottomCount) < (h + 3) / 6 && newTop <= newLast)
    return MakeShortRect(box.left, newTop, box.right, newLast + 1);
  return box;
}

bool CTimeDigitReader::ColumnEmptyAbove(int x, const ShortRect& box) const {
  const int h = box.bottom - box.top, e = (h + 4) / 8, mid = (box.top + box.bottom) / 2;
  if (IsBlack(x, box.top + h / 4)) return false;
  for (int y = box.top + e; y <= mid - e; ++y)
    if (IsBlack(x, y)) return false;
  return true;
}

bool CTimeDigitReader::ColumnEmptyBelow(int x, const ShortRect& box) const {
  const int h = box.bottom - box.top, e = (h + 4) / 8, mid = (box.top + box.bottom) / 2;
  if (IsBlack(x, box.bottom - 1 - h / 4)) return false;
  for (int y = mid + e; y <= box.bottom - 1 - e; ++y)
    if (IsBlack(x, y)) return false;
  return true;
}

ShortRect CTimeDigitReader::TightenDigitColumns(const ShortRect& box) const {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return box;
  const int pageW = rl_.Format().width;
  const int reach = std::max(w, h);  // outward walks stop here
  int left = box.left, right = box.right - 1;
  while (left < right && ColumnEmptyAbove(left, box)) ++left;
  while (left < right && ColumnEmptyBelow(left, box)) ++left;
  while (left > 0 && left > box.left - reach && !ColumnEmptyAbove(left - 1, box)) --left;
  while (left > 0 && left > box.left - reach && !ColumnEmptyBelow(left - 1, box)) --left;
  while (right > left && ColumnEmptyAbove(right, box)) --right;
  while (right > left && ColumnEmptyBelow(right, box)) --right;
  while (right < pageW - 1 && right < box.right - 1 + reach && !ColumnEmptyAbove(right + 1, box)) ++right;
  while (right < pageW - 1 && right < box.right - 1 + reach && !ColumnEmptyBelow(right + 1, box)) ++right;
  const int gained = (box.left - left) + (right - (box.right - 1));
  const int newWidth = right + 1 - left;
  // A number of two digits stands wider than the single digit below or above it, which may
  // have set the box: the box grows over the touching ink up to two digits' width.
  if (std::abs(gained) <= (w + 2) / 5 || (gained > 0 && newWidth < 2 * h))
    return MakeShortRect(left, box.top, right + 1, box.bottom);
  return box;
}

ShortRect CTimeDigitReader::TrimWideDigitBox(const ShortRect& box, int middleLine) const {
  const int h = box.bottom - box.top;
  const int margin = (h + 5) / 10;
  int first = INT_MAX, last = INT_MIN;
  for (int y = box.top; y < box.bottom; ++y) {
    if (y - box.top <= margin || box.bottom - 1 - y <= margin || std::abs(y - middleLine) <= margin) continue;
    int x = box.left;
    while (x < box.right) {
      int s = 0, e = 0;
      if (RowRun(x, y, s, e)) {
        first = std::min(first, std::max<int>(s, box.left));
        last = std::max(last, std::min<int>(e, box.right) - 1);
      }
      x = std::max(e, x + 1);
    }
  }
  if (first < last) return MakeShortRect(first, box.top, last + 1, box.bottom);
  return box;
}

// ---------------------------------------------------------------------------------------------
// One number

int CTimeDigitReader::ReadTimeSignatureNumber(ShortRect box, int topLine, int middleLine, int bottomLine) {
  if (IsShortRectEmpty(box)) return 0;
  int w = box.right - box.left, h = box.bottom - box.top;
  if (WideAtLeast(w, h)) {
    box = TrimWideDigitBox(box, middleLine);
    w = box.right - box.left;
  }
  if (100 * w <= 115 * h) {
    // No single digit is as wide as it is high, while two narrow ones side by side can be
    // narrower than the wide-box ratio: such a box is tried as a one and a digit first.
    if (w >= h)
      if (const int n = ReadOneAndDigit(box, topLine, middleLine, bottomLine); n > 0) return n;
    const int d = ClassifyDigit(box, topLine, middleLine, bottomLine);
    if (d > 0) return d;
    if (w >= h) return 0;
  }
  return ReadOneAndDigit(box, topLine, middleLine, bottomLine);
}

int CTimeDigitReader::ReadOneAndDigit(const ShortRect& box, int topLine, int middleLine, int bottomLine) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return 0;
  // A one followed by a digit.
  CDigitProfile& C = prof_[kC];
  ColumnProfile(C, box.left, box.top, box.right, box.bottom);
  const int g = (w + 1) / 3;
  int tall = 0;
  if (C.Maximum(0, g, &tall) < (4 * h + 2) / 5) return 0;
  int gap = 0;
  const int gapEnd = std::min(tall + g, w - 1);
  if (tall + 1 > gapEnd) return 0;
  if (C.Minimum(tall + 1, gapEnd, &gap) > h / 2) return 0;
  // The digit before the gap must be a one.
  if (!IsOneShape(TightenDigitColumns(MakeShortRect(box.left, box.top, box.left + gap, box.bottom)), topLine,
                  middleLine, bottomLine))
    return ReadTwoDigits(box, topLine, middleLine, bottomLine);
  // The digit after the one, without the white columns of the gap (which may be wider than
  // tightening takes away).
  ColumnProfile(C, box.left, box.top, box.right, box.bottom);
  int from = gap;
  while (from < w - 1 && C.At(from) == 0) ++from;
  const ShortRect rest = TightenDigitColumns(MakeShortRect(box.left + from, box.top, box.right, box.bottom));
  const int rw = rest.right - rest.left;
  if (rw <= 0 || WideAtLeast(rw, h)) return ReadTwoDigits(box, topLine, middleLine, bottomLine);
  const int d = ReadUnits(rest, topLine, middleLine, bottomLine);
  return d >= 0 ? 10 + d : ReadTwoDigits(box, topLine, middleLine, bottomLine);
}

int CTimeDigitReader::ReadTwoDigits(const ShortRect& box, int topLine, int middleLine, int bottomLine) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0 || !WideAtLeast(w, h)) return 0;
  // The column of least ink in the box's middle half parts the digits.
  CDigitProfile& C = prof_[kC];
  ColumnProfile(C, box.left, box.top, box.right, box.bottom);
  int split = 0;
  if (C.Minimum(w / 4, (3 * w) / 4, &split) > h / 5) return 0;
  const ShortRect first = TightenDigitColumns(MakeShortRect(box.left, box.top, box.left + split, box.bottom));
  const ShortRect second = TightenDigitColumns(MakeShortRect(box.left + split + 1, box.top, box.right, box.bottom));
  for (const ShortRect& r : {first, second}) {
    const int rw = r.right - r.left;
    if (rw <= 0 || WideAtLeast(rw, h) || r.right > box.right || r.left < box.left) return 0;
  }
  const int tens = first.right - first.left < (h + 2) / 4 ? 1 : ClassifyDigit(first, topLine, middleLine, bottomLine);
  if (tens < 1 || tens > 3) return 0;
  const int units = ReadUnits(second, topLine, middleLine, bottomLine);
  return units >= 0 ? 10 * tens + units : 0;
}

int CTimeDigitReader::ReadFreeNumber(const ShortRect& area) {
  const RecogPageFormat& f = rl_.Format();
  const int left = std::max<int>(area.left, 0), right = std::min<int>(area.right, f.width);
  const int top = std::max<int>(area.top, 0), bottom = std::min<int>(area.bottom, f.height);
  if (right - left < 2 || bottom - top < 4) return 0;
  // The tallest band of inked rows (the lowest of equal ones) holds the digits.
  CDigitProfile& R = prof_[kR];
  RowProfile(R, left, top, right, bottom);
  int bandTop = 0, bandEnd = 0;
  for (int y = R.size - 1; y >= 0;) {
    if (R.At(y) == 0) {
      --y;
      continue;
    }
    const int end = y + 1;
    while (y >= 0 && R.At(y) > 0) --y;
    if (end - (y + 1) > bandEnd - bandTop) {
      bandTop = y + 1;
      bandEnd = end;
    }
  }
  const int h = bandEnd - bandTop;
  if (h < 6) return 0;
  const int y0 = top + bandTop, y1 = top + bandEnd;
  // Columns: from the inked column nearest the area's middle outward over the ink and over
  // gaps narrower than a sixth of the height, up to two heights beyond the area.
  const int reachLeft = std::max(0, left - 2 * h), reachRight = std::min<int>(f.width, right + 2 * h);
  CDigitProfile& C = prof_[kC];
  ColumnProfile(C, reachLeft, y0, reachRight, y1);
  const int middle = (left + right) / 2 - reachLeft;
  int seed = -1;
  for (int d = 0; d <= (right - left) / 2 + 1 && seed < 0; ++d) {
    if (C.At(middle - d) > 0 && middle - d >= left - reachLeft) seed = middle - d;
    else if (C.At(middle + d) > 0 && middle + d < right - reachLeft) seed = middle + d;
  }
  if (seed < 0) return 0;
  const int maxGap = std::max(1, h / 2);
  int first = seed, last = seed;
  for (int x = seed - 1, gap = 0; x >= 0; --x) {
    if (C.At(x) > 0) {
      first = x;
      gap = 0;
    } else if (++gap > maxGap) {
      break;
    }
  }
  for (int x = seed + 1, gap = 0; x < C.size; ++x) {
    if (C.At(x) > 0) {
      last = x;
      gap = 0;
    } else if (++gap > maxGap) {
      break;
    }
  }
  const int x0 = reachLeft + first, x1 = reachLeft + last + 1;
  // Too narrow for a digit, or wider than two.
  if (4 * (x1 - x0) < h || x1 - x0 > 3 * h) return 0;
  const ShortRect box = MakeShortRect(x0, y0, x1, y1);
  // No stave line crosses the digits: the line rows given lie far outside the box, but for
  // the middle one, which the tree measures the digit's halves from.
  const int away = 4 * h + 16;
  const int n = ReadTimeSignatureNumber(box, y0 - away, (y0 + y1) / 2, y1 + away);
  return n > 0 && n < 40 ? n : 0;
}

int CTimeDigitReader::ReadFreeDigit(const ShortRect& glyph) {
  const RecogPageFormat& f = rl_.Format();
  if (glyph.left < 0 || glyph.top < 0 || glyph.right > f.width || glyph.bottom > f.height) return -1;
  const int h = glyph.bottom - glyph.top;
  if (h < 6 || 4 * (glyph.right - glyph.left) < h) return -1;
  // As for a free number: no stave line near, the middle row the one the tree measures from.
  const int away = 4 * h + 16;
  return ReadUnits(glyph, glyph.top - away, (glyph.top + glyph.bottom) / 2, glyph.bottom + away);
}

int CTimeDigitReader::ReadUnits(const ShortRect& box, int topLine, int middleLine, int bottomLine) {
  const int d = ClassifyDigit(box, topLine, middleLine, bottomLine);
  // The tree takes a ring for a six, and answers 0 for a digit it cannot read.
  if ((d == 0 || d == 6) && IsNought(box)) return 0;
  return d > 0 ? d : -1;
}

bool CTimeDigitReader::IsNought(const ShortRect& box) const {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w < 3 || h < 8) return false;
  const int cx = (box.left + box.right) / 2, quarter = std::max(1, w / 4);
  // Ink above and below the middle column's hole.
  // A thin arc on a stave line may have been left out of the box with the line: the rows
  // of a line's width beyond the box count.
  const int line = std::max(1, u_ / 2 + 1), middle = (box.top + box.bottom) / 2;
  bool top = false, bottom = false;
  for (int y = box.top - line; y < box.top + h / 6 + 1; ++y) top = top || IsBlack(cx, y);
  for (int y = box.bottom - 1 - h / 6; y < box.bottom + line; ++y) bottom = bottom || IsBlack(cx, y);
  if (!top || !bottom) return false;
  // Between them a ring: ink at both sides, paper in the middle (the stave line that crosses
  // the digit's middle left out).
  int rows = 0, ring = 0;
  for (int y = box.top + h / 4; y < box.bottom - h / 4; ++y) {
    if (std::abs(y - middle) <= line) continue;
    ++rows;
    bool left = false, right = false;
    for (int x = box.left; x < box.left + quarter; ++x) left = left || IsBlack(x, y);
    for (int x = box.right - quarter; x < box.right; ++x) right = right || IsBlack(x, y);
    if (left && right && !IsBlack(cx, y)) ++ring;
  }
  // Nine rows in ten: a six's open upper right makes more misses than that.
  return rows > 0 && 10 * ring >= 9 * rows;
}

// ---------------------------------------------------------------------------------------------
// The digit tree

int CTimeDigitReader::ClassifyDigit(const ShortRect& box, int topLine, int middleLine, int bottomLine) {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return 0;
  const int k = middleLine - y0;
  const int xm = (x0 + x1) / 2;
  const int hw = w / 2;
  CDigitProfile& R = prof_[kR];
  CDigitProfile& RL = prof_[kRL];
  CDigitProfile& RR = prof_[kRR];
  CDigitProfile& RQ1 = prof_[kRQ1];
  CDigitProfile& RQ3 = prof_[kRQ3];
  CDigitProfile& RQ4 = prof_[kRQ4];
  CDigitProfile& C = prof_[kC];
  CDigitProfile& CL = prof_[kCL];
  RowProfile(R, x0, y0, x1, y1);
  RowProfile(RL, x0, y0, xm, y1);
  RowProfile(RR, xm, y0, x1, y1);
  RowProfile(RQ1, x0, y0, (x0 + xm) / 2, y1);
  RowProfile(RQ3, xm, y0, (xm + x1) / 2, y1);
  RowProfile(RQ4, (x1 + xm) / 2, y0, x1, y1);
  ColumnProfile(C, x0, y0, x1, y1);
  ColumnProfile(CL, x0, (y0 + y1) / 2, x1, y1);

  // A seven, before the two: its stroke ends low near the middle, as a two's does.
  if (IsSevenShape(box, topLine, middleLine, bottomLine)) return 7;

  // 1-2: a two.
  const bool testA = RR.Mean(0, (h + 2) / 4) > (hw + 4) / 8 && RR.Mean((7 * h + 4) / 8, h - 1) > (hw + 2) / 4 &&
                     RR.Minimum(k + h / 64, (7 * h + 4) / 8) <= (3 * hw + 4) / 8;
  if (testA) {
    const bool base = R.Mean((3 * h + 2) / 4, h - 1) >= (3 * w + 4) / 8;
    const bool testC =
        RL.Mean(1, (h + 2) / 4) >= (hw + 2) / 4 && RL.Mean((3 * h + 2) / 4, h - 2) >= (hw + 2) / 4 - 1;
    // The bottom stroke may rise into a hook at its right end (the engraved two of some
    // fonts): a third of the lower half's height is still a flat base.
    const bool testD = CL.maximum - CL.Mean(w / 4, 3 * w / 4) <= (h / 2) / 3;
    if (base && testC && testD && CheckDigitTwoSlope(box, middleLine)) return 2;
  }

  bool toFive = false;
  // 3: two sides.
  {
    int full = 0;
    for (int i = 0; i < C.size; ++i)
      if (C.At(i) == h) ++full;
    bool testF = full <= (2 * w + 2) / 4 + 1 && C.maximum >= (4 * h + 2) / 5;
    if (testF) {
      int li = 0, ri = 0;
      const int lp = C.Maximum(0, w / 2, &li);
      const int rp = C.Maximum(w / 2 + 1, w - 1, &ri);
      const int valley = C.Minimum(li, ri);
      const int smaller = std::min(lp, rp);
      testF = smaller >= C.maximum - (2 * h + 2) / 5 && smaller - valley >= (3 * h + 5) / 10;
    }
    if (!testF) toFive = true;
  }
  // 4: the right half's upper and lower parts.
  if (!toFive) {
    const bool testG = RR.Mean(2, k - 2) >= (hw + 2) / 4 && RR.Mean(k + 2, h - 2) >= (hw + 2) / 4 &&
                       RR.Mean((3 * h + 2) / 4, h - 2) > (hw + 4) / 8;
    if (!testG) toFive = true;
  }
  if (!toFive) {
    // 5: the flags.
    const bool upperRightOpen = RR.Minimum(h / 4, k) <= (hw + 2) / 5;
    bool rightClosed = (w / 4 - RQ4.Minimum((h + 2) / 4, (3 * h + 2) / 4) <= (RQ4.mean + 1) / 2);
    if (rightClosed) {
      int rises = 0, falls = 0;
      bool noBump = false;
      const int from = (h + 2) / 4, to = (3 * h + 2) / 4 - 1;
      for (int i = from; i <= to && i + 2 < RQ3.size; ++i) {
        const int a = RQ3.At(i), b = RQ3.At(i + 1), c = RQ3.At(i + 2);
        if (a < b && b < c) {
          if (falls > 0) {
            noBump = true;
            break;
          }
          ++rises;
        } else if (b < a && c < b) {
          ++falls;
        }
      }
      const bool bump = !noBump && rises > 2 && falls > 2;
      rightClosed = !bump;
    }
    const bool leftClosed = RL.Minimum((h + 2) / 4, (3 * h + 2) / 4) > (hw + 4) / 8;
    bool leftValley = false;
    {
      bool fell = false;
      for (int i = (h + 2) / 4; i + 1 <= (3 * h + 2) / 4 - 1 && i + 1 < RQ1.size; ++i) {
        if (RQ1.At(i + 1) < RQ1.At(i)) fell = true;
        else if (fell && RQ1.At(i + 1) > RQ1.At(i)) {
          leftValley = true;
          break;
        }
      }
    }
    // 6: the left half's upper and lower parts.
    const bool testM = RL.Mean(2, (h + 2) / 4) >= (hw + 2) / 4 && RL.Mean((3 * h + 2) / 4, h - 2) >= (hw + 2) / 4;
    if (!testM) {
      toFive = true;
    } else {
      // 7: the holes.
      int flag = 0;
      int c = ClassifyDigitHoles(box, flag);
      if (c == 6) {
        if (upperRightOpen) return 6;
        if (flag == 0) c = 8;
        else toFive = true;
      }
      if (!toFive) {
        if (c == 8) {
          if (!leftClosed) return 3;
          if (!leftValley) return 6;
          // An upper hole thinner on the right over a lower one thinner on the left is the
          // swing of an eight's stroke, whatever the right quarter shows at small sizes.
          if (flag == 0) return 8;
          return rightClosed ? 9 : 8;
        }
        if (c == 9) return rightClosed ? 9 : 3;
        if (c == 3) return 3;
        toFive = true;
      }
    }
  }

  // 8: a five.
  {
    const int m1 = RL.Minimum(h / 4, k), m2 = RL.Minimum(k, (3 * h + 2) / 4);
    int upperRow = 0, lowerRow = 0;
    RL.Maximum(std::max(h / 8, 0), k - h / 8, &upperRow);
    RL.Maximum(k + h / 8, (7 * h + 4) / 8, &lowerRow);
    const bool testO = std::min(m1, m2) <= (3 * hw + 4) / 8 && upperRow <= (3 * h + 4) / 8 && lowerRow >= (5 * h + 4) / 8;
    const bool testP = RR.Minimum(h / 4, k - h / 64) <= (hw + 2) / 4;
    if (testO && testP && CheckDigitFive(box)) return 5;
  }
  // A one, before the tests below turn away its flag or take it for a four.
  if (IsOneShape(box, topLine, middleLine, bottomLine)) return 1;
  // 9: nothing on the left of the upper part, or too short.
  if (RQ1.Mean((h + 4) / 8, k / 2) > (w / 4 + 1) / 2) return 0;
  if (C.maximum < (3 * h + 2) / 4) return 0;
  // 10: a four.
  {
    const int e8 = (h + 4) / 8;
    const bool lowerInk = R.Mean(k + e8, h - e8 - 1) >= (h + 2) / 4 || R.Mean(k, k + e8 - 1) >= (h + 1) / 2;
    bool bar = false;
    const int probes[] = {R.Mean(7 * h / 8, 11 * h / 12), R.Mean(5 * h / 6, 7 * h / 8), R.Minimum(h - 5, h - 1)};
    for (int v : probes) {
      if (v > (w + 4) / 8 && v <= (3 * w + 2) / 4) {
        bar = true;
        break;
      }
    }
    const bool wide = R.Maximum(k + e8, h - e8 - 1) >= (5 * w + 4) / 9;
    if (lowerInk && bar && wide) return CheckDigitFour(box, middleLine);
  }
  // 11: a one.
  {
    const int c = (h + 5) / 10;
    const int upper = R.Mean(c, k - c), lower = R.Mean(k + c, h - c - 1);
    const int spread = R.Maximum(k + c, h - c - 1) - R.Minimum(k + c, h - c - 1);
    if (upper >= (h + 4) / 8 && lower >= (h + 4) / 8 && lower + u_ / 2 < upper && spread <= w / 8) return 1;
  }
  return 0;
}

bool CTimeDigitReader::OnLine(int y, int topLine, int middleLine, int bottomLine) const {
  const int band = u_ / 2 + 1;
  return std::abs(y - topLine) <= band || std::abs(y - middleLine) <= band || std::abs(y - bottomLine) <= band;
}

int CTimeDigitReader::RowRuns(int left, int right, int y, int& ink, int& first, int& last) const {
  int runs = 0;
  ink = 0;
  first = last = left;
  for (int x = left; x < right;) {
    int s = 0, e = 0;
    if (RowRun(x, y, s, e)) {
      s = std::max(s, left);
      e = std::min(e, right);
      if (runs == 0) first = s;
      last = e;
      ink += e - s;
      ++runs;
    }
    x = std::max(e, x + 1);
  }
  return runs;
}

bool CTimeDigitReader::IsSevenShape(const ShortRect& box, int topLine, int middleLine, int bottomLine) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int w = x1 - x0, h = y1 - y0;
  if (w < 4 || h < 8) return false;
  const int band = u_ / 2 + 1;
  int ink = 0, first = 0, last = 0;
  // The bar: one run across three quarters of the width in the top quarter.
  bool bar = false;
  for (int y = y0; y <= y0 + h / 4 && !bar; ++y)
    bar = !OnLine(y, topLine, middleLine, bottomLine) && RowRuns(x0, x1, y, ink, first, last) == 1 &&
          ink >= (3 * w + 2) / 4;
  if (!bar) return false;
  // The stroke below the middle.
  int rows = 0, end = x1;
  for (int y = std::max(middleLine + band + 1, y0 + h / 2); y < y1; ++y) {
    if (OnLine(y, topLine, middleLine, bottomLine)) continue;
    if (RowRuns(x0, x1, y, ink, first, last) == 0 || last - first > (3 * w) / 5) return false;
    end = last;
    ++rows;
  }
  return rows >= h / 4 && end <= x0 + (3 * w + 2) / 4;
}

bool CTimeDigitReader::IsOneShape(const ShortRect& box, int topLine, int middleLine, int bottomLine) {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int w = x1 - x0, h = y1 - y0;
  if (w < 2 || h < 8) return false;
  // The stem: the widest run of columns black in seven eighths of the height or more.
  CDigitProfile& C = prof_[kC];
  ColumnProfile(C, x0, y0, x1, y1);
  int a = -1, b = -1;
  for (int i = 0; i < C.size;) {
    if (C.At(i) < (7 * h + 4) / 8) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < C.size && C.At(j + 1) >= (7 * h + 4) / 8) ++j;
    if (j - i > b - a) {
      a = i;
      b = j;
    }
    i = j + 1;
  }
  if (a < 0 || b - a + 1 < std::max(2, w / 5)) return false;
  const int tol = std::max(1, (b - a + 1) / 4);
  const int left = x0 + a - tol, right = x0 + b + 1 + tol;
  const int band = u_ / 2 + 1;
  int ink = 0, first = 0, last = 0;
  // Nothing right of the stem anywhere above the foot; below the middle nothing left of it.
  for (int y = y0; y < y1 - (h + 4) / 8; ++y) {
    if (OnLine(y, topLine, middleLine, bottomLine)) continue;
    if (RowRuns(x0, x1, y, ink, first, last) == 0) continue;
    if (last > right) return false;
    if (y > middleLine + band && first < left) return false;
  }
  return true;
}

bool CTimeDigitReader::CheckDigitTwoSlope(const ShortRect& box, int middleLine) const {
  int prev = -1, shrinks = 0, grows = 0, recorded = 0;
  bool started = false;
  for (int y = middleLine + 2; y < box.bottom && recorded < kMaxWalkRows; ++y) {
    int s = 0, e = 0;
    const bool black = RowRun(box.left, y, s, e);
    if (!started) {
      if (black) continue;
      started = true;
    }
    int d = 0;
    if (!black) d = std::min<int>(e, box.right) - box.left;
    ++recorded;
    if (prev >= 0) {
      if (d < prev) ++shrinks;
      else if (d > prev) ++grows;
    }
    prev = d;
  }
  return shrinks > 0 && shrinks >= 2 * grows;
}

// ---------------------------------------------------------------------------------------------
// Holes

int CTimeDigitReader::AnalyseDigitHole(const ShortRect& half, int startRow, bool upperHalf) const {
  const int x0 = half.left, x1 = half.right, y0 = half.top, y1 = half.bottom;
  const int hh = y1 - y0;
  if (x1 - x0 < 3 || hh < 4) return kNoHole;
  // 1. The hole's middle column.
  int mid = (x0 + x1) / 2;
  {
    const int py = startRow - hh / 2;
    int s = 0, e = 0;
    if (RowRun(mid, py, s, e)) {
      if (s <= x0 + 1 && e >= x1 - 1) return kNoHole;
      int ws = 0, we = 0;
      if (s > x0 + 1 && !RowRun(s - 1, py, ws, we) && ws > x0) {
        mid = (ws + we - 1) / 2;
      } else if (e < x1 - 1) {
        RowRun(e, py, ws, we);
        if (we > x1) return kNoHole;
        mid = (ws + we - 1) / 2;
      } else {
        return kNoHole;
      }
    }
  }
  // 2. Up to the hole's top.
  int y = startRow;
  {
    const int quarter = hh / 4;
    int moved = 0;
    while (moved < quarter && y > y0 && !IsBlack(mid, y)) {
      --y;
      ++moved;
    }
    if (!IsBlack(mid, y)) y = startRow;
    while (y > y0 && IsBlack(mid, y)) --y;
    while (y >= y0) {
      int s = 0, e = 0;
      if (RowRun(mid, y, s, e)) break;
      if (s <= x0) return 0x300;
      if (e >= x1) return 3;
      mid = (s + e - 1) / 2;
      --y;
    }
  }
  // 3. Down through the hole, recording both strokes.
  struct Row {
    int ls, le, rs, re;
  };
  Row rows[kMaxWalkRows];
  int n = 0, defects = 0;
  for (int yy = y + 1; yy < y1 && n < kMaxWalkRows; ++yy) {
    int s = 0, e = 0;
    if (RowRun(mid, yy, s, e)) break;
    if (s <= x0) return 0x300;
    if (e >= x1) return 3;
    mid = (s + e - 1) / 2;
    Row r{};
    int bs = 0, be = 0;
    RowRun(s - 1, yy, bs, be);
    r.ls = bs;
    r.le = s;
    if (r.ls < x0) {
      r.ls = x0;
      ++defects;
    }
    RowRun(e, yy, bs, be);
    r.rs = e;
    r.re = be;
    if (r.re > x1) {
      r.re = x1;
      ++defects;
    }
    rows[n++] = r;
  }
  // 4. Which stroke is thinner.
  // A pocket of a few rows (between a stroke and a stave line) is no hole.
  if (n <= 3 || n <= defects) return kNoHole;
  int result = 0;
  {
    const int from = upperHalf ? n / 2 : 0;
    const int to = upperHalf ? n - 1 : std::min(n - 1, n / 2);
    long long sumL = 0, sumR = 0;
    int jl = INT_MAX, jr = INT_MAX;
    for (int i = from; i <= to; ++i) {
      const int tl = rows[i].le - rows[i].ls, tr = rows[i].re - rows[i].rs;
      sumL += tl;
      sumR += tr;
      jl = std::min(jl, tl);
      jr = std::min(jr, tr);
      if (i > 0) {
        const Row& p = rows[i - 1];
        const int dl = upperHalf ? p.le - rows[i].ls : rows[i].le - p.ls;
        const int dr = upperHalf ? rows[i].re - p.rs : p.re - rows[i].rs;
        jl = std::min(jl, dl);
        jr = std::min(jr, dr);
      }
    }
    const int cnt = to - from + 1;
    const int F = static_cast<int>(sumL / cnt), G = static_cast<int>(sumR / cnt);
    const int I = std::max(2, ((F + G) / 2 + 1) / 3);
    if (jl < jr - I || G - I >= F) result = 0x200;
    else if (jr < jl - I || F - I >= G) result = 2;
  }
  // 5. The hole must open towards its middle and close after it.
  int good = 0, bad = 0;
  for (int i = 1; i < n; ++i) {
    const Row& p = rows[i - 1];
    const Row& r = rows[i];
    const bool above = i <= n / 2;
    const int widen[4] = {p.ls - r.ls, p.le - r.le, r.rs - p.rs, r.re - p.re};
    for (int d : widen) {
      if (d == 0) continue;
      const bool wider = d > 0;
      if (wider == above) ++good;
      else ++bad;
    }
  }
  return good >= bad ? result : kNoHole;
}

int CTimeDigitReader::ClassifyDigitHoles(const ShortRect& box, int& flag) const {
  flag = 0;
  const int mid = (box.top + box.bottom) / 2;
  const int up = AnalyseDigitHole(MakeShortRect(box.left, box.top, box.right, mid), mid - 1, true);
  const int lo = AnalyseDigitHole(MakeShortRect(box.left, mid + 1, box.right, box.bottom), box.bottom - 1, false);
  if (up == kNoHole || lo == kNoHole) return 0;
  const int e = (up >> 8) & 3, f = (lo >> 8) & 3, r = up & 3, g = lo & 3;
  if (e != 0 && f != 0 && r == 0 && g == 0) {
    if (e == 3 && f == 3) flag = 1;
    return 3;
  }
  if (e == 3 && f == 0 && r == 0 && g == 0) return 3;
  if (up == 0 && lo == 0) {
    flag = 1;
    return 8;
  }
  if (r == 2 && f == 2 && e == 0 && g == 0) return 8;
  if (r != 0 && e != 3 && g != 3 && f != 3) {
    if (r == 3) flag = 1;
    return 6;
  }
  if (f != 0 && g == 0 && up == 0) {
    if (f == 3) flag = 1;
    return 9;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Four and five

int CTimeDigitReader::CheckDigitFour(const ShortRect& box, int middleLine) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right;
  const int w = x1 - x0, h = box.bottom - y0;
  const int endRow = std::min<int>(middleLine, box.bottom - 1);
  // 1. Apex.
  int apex = y0, best = INT_MAX;
  for (int y = y0; y <= y0 + (h + 5) / 10; ++y) {
    int s = 0, e = 0;
    if (RowRun(x1 - 1, y, s, e)) continue;
    if (s < best) {
      best = s;
      apex = y;
    } else if (s > best) {
      break;
    }
  }
  // 2. Right stroke.
  const int t = x0 + (3 * w + 4) / 8;
  int yr = apex;
  for (;; ++yr) {
    if (yr >= endRow) return 0;
    int s = 0, e = 0;
    if (RowRun(x1 - 1, yr, s, e)) {
      if (s <= t) continue;
      if (e > x1 + (w + 2) / 4) continue;
      int gs = 0, ge = 0;
      RowRun(s - 1, yr, gs, ge);  // the gap left of the run
      if (gs > x0 && gs > t) break;
    } else {
      if (s > x0 && s > t) break;
    }
  }
  // 3. Crossing.
  const int probe = x0 + (3 * w + 2) / 4;
  int yc = yr + 1;
  for (;; ++yc) {
    if (yc >= endRow) return 0;
    int s = 0, e = 0;
    if (RowRun(probe, yc, s, e)) {
      if ((s > x0 && e < x1 + w / 4) || (e < x1 && s > x0 - w / 4)) break;
    } else {
      if (s > x0 || e < x1) break;
    }
  }
  const int start = yc > yr + 1 ? yc : yr;
  // 4-5. Diagonal and left edge.
  int diag[kMaxWalkRows], edge[kMaxWalkRows];
  int nd = 0, ne = 0;
  int px = x1 - 1;
  for (int y = start; y <= endRow && nd < kMaxWalkRows; ++y) {
    int s = 0, e = 0;
    if (RowRun(px, y, s, e)) {
      if (px - s >= (w + 2) / 4 && e - px >= (w + 2) / 4) break;
      const int prevPx = px;
      px = (px - s < e - px) ? s - 1 : e;
      if (px < x0) {
        diag[nd++] = x0;
        px = prevPx;
        continue;
      }
    }
    diag[nd++] = px;
  }
  for (int y = start; y <= endRow && ne < kMaxWalkRows; ++y) {
    int s = 0, e = 0;
    if (RowRun(x0, y, s, e)) {
      edge[ne++] = x1;
    } else {
      edge[ne++] = e < x1 ? e : x1;
    }
  }
  if (nd < 4) return 0;
  int leftMoves = 0, rightMoves = 0;
  for (int i = 1; i < nd; ++i) {
    if (diag[i] == x0 || diag[i] > diag[i - 1]) ++rightMoves;
    else ++leftMoves;
  }
  for (int i = 1; i < ne; ++i) {
    if (edge[i] < edge[i - 1]) ++leftMoves;
    else if (edge[i] > edge[i - 1]) ++rightMoves;
  }
  const int entries = nd + ne;
  if (leftMoves > (entries + 4) / 8 && rightMoves < (entries + 2) / 4 &&
      leftMoves >= rightMoves + std::max((entries + 8) / 16, 2))
    return 4;
  return 0;
}

bool CTimeDigitReader::CheckDigitFive(const ShortRect& box) const {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int h = y1 - y0;
  const int cx = (x0 + x1 + 1) / 2 - 1;
  bool notch = false;
  for (int y = y0 + (h + 2) / 4 - 2; y <= y0 + (h + 2) / 4 + 2 && !notch; ++y) {
    int s = 0, e = 0;
    if (RowRun(cx, y, s, e)) continue;
    notch = s > x0 && e >= x1;
  }
  if (!notch) return false;
  const int lo = AnalyseDigitHole(MakeShortRect(x0, (y0 + y1) / 2 + 1, x1, y1), y1 - 1, false);
  return lo != kNoHole && ((lo >> 8) & 3) != 0 && (lo & 3) == 0;
}

}  // namespace cant::recog
