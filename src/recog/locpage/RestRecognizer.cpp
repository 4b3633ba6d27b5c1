#include "recog/locpage/RestRecognizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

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
  const RecogRunTable& rows = runs_.Rows();
  int sum = 0;
  for (int y = top; y < bottom; ++y) sum += CRecogRunLengths::CountBlackOnLine(rows.Record(y), left, right);
  return sum;
}

bool CRestRecognizer::Classify(CRect& rect, int stave, int& duration, int& score) {
  duration = 15;
  score = 0;
  if (!SelectStave(stave)) return false;
  bool hang = false;
  CRect r = rect;
  if (!BlockTest(r, stave, hang)) return false;
  duration = hang ? 2 : 3;
  rect = r;
  return true;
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
