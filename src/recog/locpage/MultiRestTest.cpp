#include "recog/locpage/MultiRestTest.h"

#include <algorithm>
#include <cstdint>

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
// both strokes of the sign. A stroke may reach a little past its line (an eighth of a space:
// MuseScore's strokes over lines one row thick).
bool CLocMultiRestTest::AtTop(int top) const {
  const int y2 = lines_.lineY[1];
  return top >= y2 - Beyond() && top <= y2 + t_;
}

bool CLocMultiRestTest::AtBottom(int end) const {
  const int y4 = lines_.lineY[3];
  return end >= y4 - t_ && end <= y4 + Beyond() + 2;
}

int CLocMultiRestTest::Beyond() const { return std::max(t_, stave_.lineSpacing / 8); }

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
  // A count of two digits and more is read a digit at a time: read whole, the digits of
  // the music font are taken for other numbers (18 for 11, or for a 1 and a letter).
  const std::vector<CRect> glyphs = GlyphsIn(countInk_);
  if (glyphs.size() >= 2) number_ = ReadGlyphs(glyphs);
  // The count stands in the music font's digits, which the digit reader knows better than
  // the text reader does.
  if (number_ == 0 && numberReader_ && right > left && bottom > top)
    number_ = std::max(numberReader_(left, top, right, bottom), 0);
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

std::vector<CRect> CLocMultiRestTest::GlyphsIn(const CRect& ink) const {
  std::vector<CRect> glyphs;
  if (ink.IsRectEmpty() || !runs_ || !runs_->Settle()) return glyphs;
  const RecogRunTable& columns = runs_->Columns();
  const RecogRunTable& rows = runs_->Rows();
  for (int x = ink.left; x < ink.right;) {
    if (CRecogRunLengths::CountBlackOnLine(columns.Record(x), ink.top, ink.bottom) == 0) {
      ++x;
      continue;
    }
    const int from = x;
    while (x < ink.right && CRecogRunLengths::CountBlackOnLine(columns.Record(x), ink.top, ink.bottom) > 0) ++x;
    int top = ink.bottom, bottom = ink.top;
    for (int y = ink.top; y < ink.bottom; ++y)
      if (CRecogRunLengths::CountBlackOnLine(rows.Record(y), from, x) > 0) {
        top = std::min(top, y);
        bottom = y + 1;
      }
    if (bottom > top) glyphs.emplace_back(from, top, x, bottom);
  }
  // Digits set touching (the music font's 1 before another digit): a glyph wider than a digit
  // is parted at the column of least ink in its middle half, when that column holds little.
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const CRect g = glyphs[i];
    const int w = g.Width(), h = g.Height();
    if (10 * w < 9 * h) continue;
    int split = -1, least = h;
    for (int x = g.left + w / 4; x < g.left + 3 * w / 4; ++x) {
      const int n = CRecogRunLengths::CountBlackOnLine(columns.Record(x), g.top, g.bottom);
      if (n < least) {
        least = n;
        split = x;
      }
    }
    if (split < 0 || 5 * least > h) continue;
    const auto tight = [&](int l, int r) {
      int top = g.bottom, bottom = g.top;
      for (int y = g.top; y < g.bottom; ++y)
        if (CRecogRunLengths::CountBlackOnLine(rows.Record(y), l, r) > 0) {
          top = std::min(top, y);
          bottom = y + 1;
        }
      return CRect(l, top, r, std::max(bottom, top));
    };
    glyphs[i] = tight(g.left, split);
    glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tight(split + 1, g.right));
    ++i;
  }
  return glyphs;
}

bool CLocMultiRestTest::TwoHolesStacked(const CRect& g) const {
  const int w = g.Width() + 2, h = g.Height() + 2;
  if (g.IsRectEmpty() || w > 200 || h > 200 || !runs_ || !runs_->Settle()) return false;
  const RecogRunTable& rows = runs_->Rows();
  // 0 paper, 1 ink, 2 paper reached from outside, 3 and on the holes; a frame of paper.
  std::vector<uint8_t> cell(static_cast<size_t>(w * h), 0);
  const auto at = [&](int x, int y) -> uint8_t& { return cell[static_cast<size_t>(y * w + x)]; };
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x)
      if (CRecogRunLengths::CountBlackOnLine(rows.Record(g.top + y), g.left + x, g.left + x + 1) > 0) at(x + 1, y + 1) = 1;
  struct Hole {
    int area = 0, top = 0, bottom = 0, left = 0, right = 0;
  };
  std::vector<Hole> holes;
  std::vector<std::pair<int, int>> stack;
  const auto fill = [&](int x0, int y0, uint8_t mark) {
    Hole hole{0, y0, y0, x0, x0};
    stack.assign(1, {x0, y0});
    at(x0, y0) = mark;
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      ++hole.area;
      hole.top = std::min(hole.top, y);
      hole.bottom = std::max(hole.bottom, y);
      hole.left = std::min(hole.left, x);
      hole.right = std::max(hole.right, x);
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || at(nx, ny) != 0) continue;
        at(nx, ny) = mark;
        stack.emplace_back(nx, ny);
      }
    }
    return hole;
  };
  fill(0, 0, 2);
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x)
      if (at(x, y) == 0) {
        const Hole hole = fill(x, y, 3);
        // Specks of paper inside the strokes are no holes.
        if (hole.area >= std::max(3, g.Height() * g.Height() / 200)) holes.push_back(hole);
      }
  if (holes.size() != 2) return false;
  const Hole& a = holes[0].top < holes[1].top ? holes[0] : holes[1];
  const Hole& b = holes[0].top < holes[1].top ? holes[1] : holes[0];
  return a.bottom < b.top && a.left <= b.right && b.left <= a.right;
}

int CLocMultiRestTest::ReadGlyphs(const std::vector<CRect>& glyphs) const {
  int number = 0;
  for (const CRect& g : glyphs) {
    int d = digitReader_ ? digitReader_(g.left, g.top, g.right, g.bottom) : -1;
    if (d < 0 && TwoHolesStacked(g)) d = 8;
    if (d < 0 && reader_) {
      const auto results = reader_(g.left, g.top, g.right, g.bottom);
      if (results.size() == 1) d = DigitOfResult(results[0].first, results[0].second);
    }
    if (d < 0 || d > 9) return 0;
    number = number * 10 + d;
  }
  return number;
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
