// Text lines: characters gathered into lines with their running measurements.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/text/CharRecognizer.h"
#include "recog/text/TextResult.h"

namespace {
constexpr const char* kNotRegularStart = "* .,-_'";
constexpr const char* kNotRegular = "iIl* .,-_'";
constexpr const char* kPunct = "()?!/=:;#$&";
// These letters reach below the baseline, so AddChar takes no baseline anchor from them.
constexpr const char* kDescenders = "qypjgJQ";
constexpr const char* kCapitals = "ABEFGHKMNRTY";
constexpr const char* kSmall = "aemn";
}  // namespace

bool CTextResult::FitsLine(const LineBox& b, int averageHeight, const CTextResult& l) const {
  // A character ending more than 2 pixels left of the box's right edge is refused, unless it is a
  // dot or comma or the line's last character was not accepted.
  if (b.right - right > 2 && !TextHasAny(",.") && !l.Accepted()) return false;
  const int h = Height();
  if (h == 0) return false;
  const double r = static_cast<double>(averageHeight) / h;
  // The vertical overlap must reach about a third of the smaller height: heights 30 and 40 give d
  // = 10, cut down from 10.5. Marks need 3 pixels less, so one 4 pixels high gets d = -2 and may
  // miss the box by 2 pixels.
  int d = static_cast<int>(std::trunc(0.35 * std::min(h, b.bottom - b.top)));
  if ((r < 0.5 || r > 2) && left - b.right > 40 && !TextHasAny("-_,.") && !l.TextHasAny("-_,."))
    return false;
  if (l.TextHasAny("-_,.\"") || TextHasAny("-_,.\"")) d -= 3;
  return b.bottom >= top + d && bottom - d >= b.top;
}

bool CTextResult::AttachesToLine(const LineBox& b) const {
  // Second choice after FitsLine, for a small character that starts above the box and reaches into
  // it. With a box from 100 to 140, one from 90 to 110 is low enough (20 < 30), but being over 19
  // high it must also start within twice its width.
  if (right <= b.right || bottom < b.top || top >= b.top) return false;
  if (Height() >= 0.75 * (b.bottom - b.top)) return false;
  if (Height() > 19 && left - b.right >= 2 * Width()) return false;
  return true;
}

void CTextLineMetrics::StartLine(const CTextResult& c) {
  last = c;
  firstState = c.state;
  firstLeft = c.left;
  regularTop = c.top;
  rightEnd = c.right;
  regularBottom = c.bottom;
  ax = 0;
  // Set even when the character gives no anchor, because AssignLines sorts the lines by it. With
  // ax left at 0, AddChar replaces both at the next suitable letter.
  ay = c.bottom;
  bx = by = 0;
  letterGapMean = wordGapMean = 0;
  letterGapCount = wordGapCount = 0;
  lowHeight = highHeight = lowCount = highCount = 0;
  if (c.Accepted() && !c.TextHasAny(kNotRegularStart)) {
    averageHeight = c.Height();
    averageWidth = c.Width();
    regularCount = 1;
    firstRegularX = c.left;
    firstRegularY = c.top;
    if (!c.TextHasAny(kDescenders)) ax = (c.left + c.right) / 2;
  } else {
    averageHeight = averageWidth = 0;
    regularCount = 0;
    firstRegularX = firstRegularY = -1;
  }
  capitalHeightSum = capitalCount = smallHeightSum = smallCount = 0;
  if (c.TextHasAny(kCapitals)) {
    capitalHeightSum = c.Height();
    capitalCount = 1;
  } else if (c.TextHasAny(kSmall)) {
    smallHeightSum = c.Height();
    smallCount = 1;
  }
}

void CTextLineMetrics::AddChar(CTextResult& c) {
  if (firstState < 0) firstState = c.state;
  if (c.Accepted() && (c.text == "'" || c.text == ",")) {
    // The tables read a comma and an apostrophe alike; only where the mark stands tells them
    // apart, whatever its shape.
    c.text = MarkByPosition(c);
  } else {
    // A slim, low shape is taken for a mark when its middle lies nearer to an edge of the letters
    // than to their centre. With letters from 100 to 140, a shape from 102 to 112 has its middle
    // at 107, 7 from the top and 13 from the centre, so it becomes an apostrophe.
    const int y = (c.top + c.bottom) / 2;
    const int e = std::abs(y - (regularBottom + regularTop) / 2);
    const char* cand = nullptr;
    if (std::abs(y - regularTop) < e) cand = "'";
    else if (std::abs(y - regularBottom) < e) cand = ",";
    if (cand && c.Width() > 0 && static_cast<double>(c.Height()) / c.Width() >= 1.5 &&
        c.Height() <= 0.8 * averageHeight) {
      c.text = cand;
      c.state = 1;
    }
  }
  c.lineId = static_cast<uint32_t>(lineId);
  if (!c.Accepted()) {
    // A character that was not accepted changes no mean, but when it crosses the letters' top it
    // moves the right end, so that the next gap is not measured across it.
    if (c.top < regularTop && regularTop < c.bottom) rightEnd = c.right;
    return;
  }
  last = c;
  if (!c.TextHasAny(kNotRegularStart) && !c.TextHasAny(kPunct)) {
    AddHeight(c.Height());
    if (!c.TextHasAny(kDescenders)) {
      const int cx = (c.left + c.right) / 2;
      // Equal x values mean there is no usable pair yet, so the first anchor is filled. Afterwards
      // the first stays and the second moves on with later letters, which gives the slope a long
      // base.
      if (ax == bx) {
        ax = cx;
        ay = c.bottom;
      } else {
        bx = cx;
        by = c.bottom;
      }
    }
  }
  // The gap must be taken before the right end moves. Overlapping characters give none, and the
  // cap of 20 keeps one wide space from dragging the word mean up.
  const int g = c.left - rightEnd;
  if (g > 0) AddGap(std::min(g, 20));
  rightEnd = std::max(rightEnd, c.right);
  if (c.TextHasAny(kCapitals)) {
    capitalHeightSum += c.Height();
    ++capitalCount;
  } else if (c.TextHasAny(kSmall)) {
    smallHeightSum += c.Height();
    ++smallCount;
  }
  if (!c.TextHasAny(kNotRegular) && c.Height() > 4) {
    const int k = regularCount;
    averageHeight = (c.Height() + k * averageHeight) / (k + 1);
    averageWidth = (k * averageWidth + c.Width()) / (k + 1);
    // The band follows the latest regular letter instead of an average, so a sloping line is still
    // met at its right end.
    regularTop = c.top;
    regularBottom = c.bottom;
    ++regularCount;
  }
  if (firstRegularX == -1 && c.text.find_first_of(" .,-_") == std::string::npos) {
    firstRegularX = c.left;
    firstRegularY = c.top;
  }
}

const char* CTextLineMetrics::MarkByPosition(const CTextResult& c) const {
  const double y = 0.5 * (c.top + c.bottom);
  if (averageHeight <= 0) {
    // No letter measured yet: the nearer edge of the line's box.
    return std::abs(y - regularTop) < std::abs(y - regularBottom) ? "'" : ",";
  }
  // A comma hangs from the baseline, an apostrophe stands at the letters' tops: the mark's
  // middle against half the line's letter height above the baseline.
  // Anchors close together give no trustworthy slope: the later one's bottom then.
  const bool anchor2 = bx != 0 || by != 0;
  const int cx = (c.left + c.right) / 2;
  double base = ay;
  if (anchor2) base = std::abs(bx - ax) >= 2 * averageHeight ? Baseline(cx) : by;
  // y grows downwards. With the baseline at 140 and letters 40 high the limit is 120: a mark
  // centred at 107 is an apostrophe, one at 138 a comma.
  return y > base - 0.5 * averageHeight ? "," : "'";
}

void CTextLineMetrics::AddGap(double g) {
  double& L = letterGapMean;
  double& H = wordGapMean;
  int& nL = letterGapCount;
  int& nH = wordGapCount;
  auto nearL = [&] {
    L = nL == 0 ? g : (g + nL * L) / (nL + 1);
    ++nL;
  };
  auto nearH = [&] {
    H = (g + nH * H) / (nH + 1);
    ++nH;
  };
  // The first gap goes to the word mean whatever its size, and the next different one settles
  // which is the lower. Gaps of 4, 15 and 5 leave the letter mean at 4.5 and the word mean at 15.
  if (H == 0) {
    H = g;
    ++nH;
    return;
  }
  if (L == 0 && g != H) {
    if (g > H) {
      L = H;
      H = g;
    } else {
      L = g;
    }
    ++nL;
  }
  if (g > H) {
    // A gap farther above H than H is above L shows that both groups were letter gaps. With L = 4
    // from two gaps and H = 6 from one, a gap of 15 makes L = 4.67 and H = 15.
    if (g - H >= H - L) {
      L = nL == 0 ? H : (nL * L + nH * H) / (nL + nH);
      nL += nH;
      H = g;
      nH = 1;
    } else {
      nearH();
    }
  } else if (g < L) {
    if (L - g >= H - L) {
      H = (nL * L + nH * H) / (nL + nH);
      nH *= 2;
      nL = 1;
      L = g;
    } else {
      nearL();
    }
  } else {
    if (g - L < H - g) nearL();
    else nearH();
  }
}

void CTextLineMetrics::AddHeight(int h) {
  int& L = lowHeight;
  int& H = highHeight;
  int& nL = lowCount;
  int& nH = highCount;
  // Heights under 8 say nothing about letter size. The rest are grouped like the gaps in AddGap,
  // in whole numbers, into the small and tall letter heights that IsTall compares.
  if (h < 8) return;
  if (H == 0) {
    H = h;
    ++nH;
    return;
  }
  // Unlike in AddGap, a second height equal to the first fills the low mean too; IsTall then sees
  // no difference in size.
  if (L == 0) {
    if (H < h) {
      L = H;
      H = h;
    } else {
      L = h;
    }
    ++nL;
  }
  auto nearL = [&] {
    L = nL == 0 ? h : (h + nL * L) / (nL + 1);
    ++nL;
  };
  auto nearH = [&] {
    H = (h + nH * H) / (nH + 1);
    ++nH;
  };
  if (h > H) {
    if (h - H >= H - L) {
      L = nL + nH == 0 ? H : (nL * L + nH * H) / (nL + nH);
      nL += nH;
      H = h;
      nH = 1;
    } else {
      nearH();
    }
  } else if (h < L) {
    if (L - h >= H - L) {
      H = nL + nH == 0 ? H : (nL * L + nH * H) / (nL + nH);
      nH *= 2;
      nL = 1;
      L = h;
    } else {
      nearL();
    }
  } else {
    if (h - L < H - h) nearL();
    else nearH();
  }
}

double CTextLineMetrics::Baseline(int x) const {
  // Anchors with the same x give no slope: the baseline is level at the first anchor.
  if (x == -1 || bx == ax) return ay;
  // Anchors (100, 200) and (300, 204) put the baseline at 202 for x = 200.
  return ay + static_cast<double>((by - ay) * (x - ax)) / (bx - ax);
}

bool CTextLineMetrics::IsTall(const CTextResult& c) const {
  const int h = c.Height();
  if (capitalCount >= 5) return h >= 0.9 * capitalHeightSum / capitalCount;
  // Under five capitals the two height groups decide if they differ by more than a fifth: with 20
  // and 30, a height of 26 is tall and 24 is not. Without such a difference, one capital seen
  // makes the answer yes.
  if (highHeight - lowHeight > 0.2 * lowHeight)
    return std::abs(lowHeight - h) > std::abs(highHeight - h);
  return capitalCount >= 1;
}

bool CTextLineMetrics::Descends(const CTextResult& c) const {
  // An anchor at (0, 0) counts as unset. The baseline through two anchors is preferred, then the
  // level of the first.
  const bool anchor2 = bx != 0 || by != 0;
  const bool anchor1 = ax != 0 || ay != 0;
  if (anchor2) return c.bottom >= Baseline((c.left + c.right) / 2) + 5;
  if (anchor1) return c.bottom >= ay + 5;
  return std::abs(c.bottom - regularBottom) >= 0.1 * c.Height();
}

bool CTextLineMetrics::SmallPToCapital(const CTextResult& c) const {
  // A small p has its stem below the baseline; one that stands on it must be a capital.
  return c.text == "p" && !Descends(c);
}

void CTextLineMetrics::FirstPosition(int* x, int* y) const {
  if (firstRegularX != -1) {
    *x = firstRegularX;
    *y = firstRegularY;
  } else {
    *x = firstLeft;
    *y = regularTop;
  }
}

int CTextLineMetrics::GetHeightEstimate() const {
  if (capitalCount > 0) {
    const int x = capitalHeightSum / capitalCount;
    // The capitals' mean is used only while it is below twice the tall group's height, which also
    // rules it out when no height has been grouped.
    if (2 * highHeight > x) return RoundDecimal(x);
  }
  if (highHeight != 0 && 1.2 * lowHeight < highHeight) return RoundDecimal(highHeight);
  return RoundDecimal(1.029 * averageHeight + 0.2);
}

void CCharRecognizer::AssignLines() {
  for (CTextResult& c : chars_) {
    int F = -1, A = -1;
    int fGap = 1000, aGap = 1000;
    for (int i = 0; i < static_cast<int>(metrics_.size()); ++i) {
      const CTextLineMetrics& L = metrics_[i];
      const int g = c.left - L.rightEnd;
      if (c.FitsLine(L.Box(), L.averageHeight, L.last)) {
        if (L.firstState == -1 && c.Accepted() && 3 * c.Height() < L.last.Height()) continue;
        // The line with the smallest gap wins, and a character 1000 pixels or more past a line's
        // end does not join it.
        if (g >= fGap) continue;
        if (F >= 0 && !metrics_[F].last.Accepted()) {
          if (!L.last.Accepted()) continue;
          if (L.last.text == "l" && 2 * c.Height() < L.regularBottom - L.regularTop) continue;
        }
        if (F < 0) {
          F = i;
          fGap = g;
        } else {
          auto overlap = [&](const CTextLineMetrics& m) {
            return std::min(c.bottom, m.regularBottom) - std::max(c.top, m.regularTop);
          };
          // A nearer line replaces the earlier choice only if it overlaps the character at least
          // half as much: 12 rows against 20 suffice, 9 do not.
          if (2 * overlap(L) >= overlap(metrics_[F])) {
            F = i;
            fGap = g;
          }
        }
      } else if (c.AttachesToLine(L.Box()) && g < aGap) {
        A = i;
        aGap = g;
      }
    }
    if (F >= 0) {
      metrics_[F].AddChar(c);
    } else if (A >= 0) {
      metrics_[A].AddChar(c);
    } else if (c.Accepted()) {
      CTextLineMetrics m;
      m.StartLine(c);
      // The id, not the index, ties characters to a line, because the sort below moves the lines.
      m.lineId = nextLineId_++;
      c.lineId = static_cast<uint32_t>(m.lineId);
      metrics_.push_back(m);
    }
  }
  // Lines from the top, characters line after line.
  std::stable_sort(metrics_.begin(), metrics_.end(),
                   [](const CTextLineMetrics& a, const CTextLineMetrics& b) { return a.ay < b.ay; });
  // Characters keep their relative order within a line, and those without a matching line id are
  // left out. Line order numbers start at 101.
  std::vector<CTextResult> ordered;
  ordered.reserve(chars_.size());
  uint32_t order = 101;
  for (const CTextLineMetrics& m : metrics_) {
    for (CTextResult& c : chars_)
      if (c.lineId == static_cast<uint32_t>(m.lineId)) {
        c.lineOrder = order;
        ordered.push_back(c);
      }
    ++order;
  }
  chars_ = std::move(ordered);
}

void CCharRecognizer::RejectSymbolLines() {
  // The escapes are the Latin-1 bytes of the German umlauts and sharp s. One character from this
  // list keeps the whole line; otherwise all its characters get state -1.
  static const char kWordy[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789&%\xE4\xC4\xFC\xDC\xF6\xD6\xDF";
  for (const CTextLineMetrics& m : metrics_) {
    bool wordy = false;
    for (const CTextResult& c : chars_)
      if (c.lineId == static_cast<uint32_t>(m.lineId) && c.TextHasAny(kWordy)) wordy = true;
    if (wordy) continue;
    for (CTextResult& c : chars_)
      if (c.lineId == static_cast<uint32_t>(m.lineId)) c.state = -1;
  }
}

void CCharRecognizer::AssembleText() {
  // Lines come first, since RejectSymbolLines judges by the line ids and metrics made here.
  AssignLines();
  RejectSymbolLines();
  MergePieces();
  BuildWords();
  GroupWordsIntoLines();
}
