#include "recog/locpage/MultiRestTest.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"

namespace cant::recog {

void CLocMultiRestTest::Init(const CRecogRunLengths& runs, const RecogStaveRecord& stave, TextReader reader) {
  runs_ = &runs;
  stave_ = stave;
  reader_ = std::move(reader);
  const int lines = stave.sampleCount > 0 ? std::max<int>(stave.samples[0].lineCount, 1) : 5;
  // Rounded, not cut: lines measured 9 pixels thick together are each nearer two rows than
  // one, and with one row allowed a line's own ink would pass for a stroke.
  t_ = std::max((stave.lineThickness + lines / 2) / lines, 0);
}

bool CLocMultiRestTest::Run(int x, int& top, int& end) const {
  const int y3 = lines_.lineY[2];
  const RecogPageFormat& f = runs_->Format();
  if (x < 0 || x >= f.width || y3 < 0 || y3 >= f.height) return false;
  int start = y3, stop = y3;
  if (runs_->GetColumnRunAt(x, start, stop) != 0) return false;
  top = start;
  end = stop;
  return true;
}

// A stroke's top at the second line and its end (one past its last row) at the fourth, for
// both strokes of the sign.
bool CLocMultiRestTest::AtTop(int top) const {
  const int y2 = lines_.lineY[1];
  return top >= y2 - t_ && top <= y2 + t_;
}

bool CLocMultiRestTest::AtBottom(int end) const {
  const int y4 = lines_.lineY[3];
  return end >= y4 - t_ && end <= y4 + t_ + 2;
}

bool CLocMultiRestTest::FullHeight(int top, int end) const { return AtTop(top) && AtBottom(end); }

bool CLocMultiRestTest::IsMultiRest(const CRect& box) {
  number_ = 0;
  if (!runs_ || stave_.sampleCount <= 0 || stave_.samples[0].lineCount != 5) return false;
  lines_ = CStaveLineSet{};
  lines_.x = (box.left + box.right) / 2;
  CStaveLineSet::Interpolate(lines_, stave_);
  if (lines_.lineCount != 5) return false;
  if (!FindBar(box)) return false;
  ReadNumber(box);
  if (number_ == 0) number_ = 2;
  return true;
}

int CLocMultiRestTest::CountAbove(const CRect& sign, int top) {
  number_ = 0;
  if (!runs_ || stave_.sampleCount <= 0 || stave_.samples[0].lineCount != 5 || sign.right <= sign.left) return 0;
  lines_ = CStaveLineSet{};
  lines_.x = (sign.left + sign.right) / 2;
  CStaveLineSet::Interpolate(lines_, stave_);
  if (lines_.lineCount != 5) return 0;
  // The count is centred over the rests and wider than a breve rest: the box reaches a line
  // space to either side of the middle, or the rests' ends when they lie further out.
  const int s = std::max<int>(stave_.lineSpacing, 1);
  const int middle = (sign.left + sign.right) / 2;
  const int half = std::max((sign.right - sign.left) / 2, 3 * s / 2);
  // ReadNumber reads the middle half of the box it is given as the sign's.
  result_ = CRect(middle - 2 * half, sign.top, middle + 2 * half, sign.bottom);
  ReadNumber(CRect(result_.left, top, result_.right, sign.bottom));
  return number_;
}

double CLocMultiRestTest::FindLeftStroke(int& p, int right) {
  int x = p, top = 0, end = 0;
  while (x <= right && !(Run(x, top, end) && FullHeight(top, end))) ++x;
  if (x > right) {
    p = right + 1;
    return 0;
  }
  int start = x, stop = x + 1;
  while (start - 1 >= p && Run(start - 1, top, end) && end - top > t_ + 1) --start;
  while (stop <= right && Run(stop, top, end) && FullHeight(top, end)) ++stop;
  result_.left = start;
  p = stop;
  return double(stop - x) / double(stop - start);
}

double CLocMultiRestTest::BarShare(int& p, int right) {
  if (p >= right) return 0;
  const int y2 = lines_.lineY[1], y3 = lines_.lineY[2], y4 = lines_.lineY[3];
  const int lines = std::max<int>(stave_.samples[0].lineCount, 1);
  int good = 0, bad = 0;
  while (p < right) {
    int top = 0, end = 0;
    if (!Run(p, top, end)) break;
    if (end - top <= t_ + 2) return 0;  // the bar is broken
    if (good > 0 && (top <= y2 + t_ || end >= y4 - t_)) break;  // the right stroke begins
    if (top < (y3 + y2) / 2 || end > (y3 + y4) / 2 || end - top < 3 * stave_.lineThickness / lines) ++bad;
    else ++good;
    ++p;
  }
  return good == 0 ? 0 : double(good) / double(good + bad);
}

double CLocMultiRestTest::RightStrokeScore(int& p, int right) {
  int score = 0, columns = 0;
  while (p <= right) {
    int top = 0, end = 0;
    if (!Run(p, top, end) || end - top <= t_ + 2) break;
    const bool atTop = AtTop(top);
    const bool atBottom = AtBottom(end);
    score += atTop && atBottom ? 2 : (atTop || atBottom ? 1 : 0);
    ++columns;
    ++p;
  }
  return score == 0 || columns == 0 ? 0 : (score / 2.0) / columns;
}

bool CLocMultiRestTest::FindBar(const CRect& box) {
  result_ = CRect(box.left, lines_.lineY[1], box.left, lines_.lineY[3]);
  int p = box.left;
  while (p <= box.right) {
    const int from = p;
    const double a = FindLeftStroke(p, box.right);
    if (a >= 0.33) {
      const double b = BarShare(p, box.right);
      if (b >= 0.4) {
        const double c = RightStrokeScore(p, box.right);
        if (c >= 0.5 && 0.4 * b + 0.3 * a + 0.3 * c >= 0.47) {
          result_.right = p;
          return true;
        }
      }
    }
    if (p <= from) p = from + 1;
  }
  return false;
}

void CLocMultiRestTest::TrimNumberBox(int left, int& top, int right, int& bottom) const {
  if (right <= left) return;
  auto share = [&](int y) {
    ShortRect r;
    SetShortRect(r, left, y, right, y + 1);
    int mean = 0;
    runs_->RowBlackCounts(r, nullptr, nullptr, &mean, nullptr);
    return double(mean) / double(right - left);
  };
  while (top > 0 && share(top - 1) >= 0.1) --top;
  while (bottom > 0 && share(bottom - 1) >= 0.9) --bottom;
  top = std::max(top - 5, 0);
}

void CLocMultiRestTest::ReadNumber(const CRect& box) {
  const int q = (result_.right - result_.left) / 4;
  const int left = result_.left + q, right = result_.right - q;
  int top = box.top, bottom = lines_.lineY[0];
  TrimNumberBox(left, top, right, bottom);
  countInk_ = InkIn(CRect(left, top, right, bottom));
  number_ = 0;
  // The count stands in the music font's digits, which the digit reader knows better than
  // the text reader does.
  if (numberReader_ && right > left && bottom > top) number_ = std::max(numberReader_(left, top, right, bottom), 0);
  if (number_ == 0 && reader_ && right > left && bottom > top) {
    for (const auto& [text, alternative] : reader_(left, top, right, bottom)) {
      const int d = DigitOfResult(text, alternative);
      if (d >= 0) number_ = number_ * 10 + d;
    }
  }
}

CRect CLocMultiRestTest::InkIn(const CRect& b) const {
  const RecogPageFormat& f = runs_ ? runs_->Format() : RecogPageFormat{};
  const int left = std::max(b.left, 0), right = std::min(b.right, f.width);
  const int top = std::max(b.top, 0), bottom = std::min(b.bottom, f.height);
  CRect ink;
  if (!runs_ || right <= left || bottom <= top || !runs_->Settle()) return ink;
  const RecogRunTable& rows = runs_->Rows();
  const RecogRunTable& columns = runs_->Columns();
  int first = -1, last = -1;
  for (int y = top; y < bottom; ++y)
    if (CRecogRunLengths::CountBlackOnLine(rows.Record(y), left, right) > 0) {
      if (first < 0) first = y;
      last = y;
    }
  if (first < 0) return ink;
  int x0 = -1, x1 = -1;
  for (int x = left; x < right; ++x)
    if (CRecogRunLengths::CountBlackOnLine(columns.Record(x), first, last + 1) > 0) {
      if (x0 < 0) x0 = x;
      x1 = x;
    }
  return CRect(x0, first, x1 + 1, last + 1);
}

int CLocMultiRestTest::DigitFromChar(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case 'B': return 9;
    case 'I': case 'l': case 't': return 1;
    case 'O': return 0;
    case 'g': return 3;
    default: return -1;
  }
}

int CLocMultiRestTest::DigitOfResult(const std::string& text, const std::string& alternative) {
  if (!text.empty() && DigitFromChar(text[0]) >= 0) return DigitFromChar(text[0]);
  if (alternative.empty()) return -1;
  return DigitFromChar(alternative[0]);
}

}  // namespace cant::recog
