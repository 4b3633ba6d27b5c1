// Piece merging, character corrections, words and the line list: the last steps of text
// assembly once the characters sit in ordered lines with their measurements.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "recog/text/CharRecognizer.h"
#include "recog/text/TextImage.h"
#include "recog/text/TextResult.h"

namespace {

bool Contains(const std::string& s, const char* set) { return s.find_first_of(set) != std::string::npos; }
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

void ReplaceAll(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

bool AllCapitals(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

int CentreX(const CTextResult& c) { return (c.left + c.right) / 2; }

// The numero sign after the N of the word `w`: a small raised glyph `o` (most often not read,
// or read as an o or a degree sign) standing on a short bar `bar` of about its own width, both
// beside the N and no taller than it.
bool NumeroSign(const CTextResult& w, const CTextResult& o, const CTextResult& bar) {
  if (w.text.empty() || w.text.back() != 'N' || o.lineId != w.lineId || bar.lineId != w.lineId) return false;
  if (bar.text != "-" && bar.text != "_") return false;
  if (o.Accepted() && o.text != "o" && o.text != "\xB0" && o.text != "~") return false;
  const int ow = o.right - o.left, bw = bar.right - bar.left;
  if (ow <= 0 || bw <= 0 || w.Height() <= 0) return false;
  const int overlap = std::min(o.right, bar.right) - std::max(o.left, bar.left);
  return overlap >= 0.7 * std::max(ow, bw) && o.bottom <= bar.top + 1 && bar.bottom <= w.bottom + w.Height() / 8 &&
         o.top >= w.top - w.Height() / 8 && o.Height() < w.Height() && o.left - w.right < w.Width();
}

// A glyph the tree rejected although its best label is a small letter, set close after a small
// letter and standing on the line's baseline with the size that letter has (x-height, ascender
// or descender), as kerned bold text at small sizes has them. Not when an accepted character
// (`next`, null at the end) already reads the same place, as the net's readings do.
bool LetterRejectedInWord(const CTextLineMetrics& M, const CTextResult& w, const CTextResult& c,
                          const CTextResult* next) {
  if (c.Accepted() || c.lineId != w.lineId || c.alternative.size() != 1 || w.text.empty()) return false;
  if (next && next->Accepted() && next->lineId == c.lineId &&
      std::min(c.right, next->right) - std::max(c.left, next->left) > 0.5 * std::min(c.Width(), next->Width()))
    return false;
  const char a = c.alternative[0], last = w.text.back();
  if (a < 'a' || a > 'z' || last < 'a' || last > 'z') return false;
  if (M.averageHeight <= 0 || M.averageWidth <= 0 || c.right <= w.right) return false;
  if (c.left - w.right > std::max(2.0, 0.35 * M.averageWidth)) return false;
  const double x = M.averageHeight, h = c.Height(), wd = c.Width();
  if (wd < 0.4 * M.averageWidth || wd > 1.6 * M.averageWidth) return false;
  const double base = M.HasAnchor2() ? M.Baseline(CentreX(c)) : M.ay;
  if (base <= 0) return false;
  const bool descends = std::strchr("gjpqy", a) != nullptr, ascends = std::strchr("bdfhklt", a) != nullptr;
  const double bottom = descends ? c.top + x : c.bottom;  // where the letter's body meets the baseline
  if (std::abs(bottom - base) > 0.2 * x) return false;
  if (descends || ascends) return h >= 1.2 * x && h <= 1.8 * x;
  return h >= 0.8 * x && h <= 1.25 * x;
}

// A line through or under the line of text, read as "_" or "-", longer than two letters: a
// verse's extender (or a long hyphen). It is no letter of the syllable before it or of the one
// after it.
bool LongLine(const CTextLineMetrics& M, const CTextResult& c) {
  if (c.text != "_" && c.text != "-") return false;
  const double letter = std::max<double>(M.averageWidth, 0.5 * M.averageHeight);
  return letter > 0 && c.Width() > 2 * letter && c.Height() < 0.35 * std::max(M.averageHeight, 1);
}

// A long line nearer the line's foot than its middle is an extender, "_", however it was read.
void ReadLongLine(const CTextLineMetrics& M, CTextResult& c) {
  if (c.text != "-" || !LongLine(M, c) || M.regularBottom <= M.regularTop) return;
  const double y = 0.5 * (c.top + c.bottom), middle = 0.5 * (M.regularTop + M.regularBottom);
  if (std::abs(y - M.regularBottom) < std::abs(y - middle)) c.text = "_";
}

}  // namespace

CTextBox RectListBounds(const std::vector<CTextResult>& words) {
  CTextBox b;
  if (words.empty()) return b;
  b = {words[0].left, words[0].top, words[0].right, words[0].bottom};
  for (size_t i = 1; i < words.size(); ++i) {
    b.left = std::min(b.left, words[i].left);
    b.top = std::min(b.top, words[i].top);
    b.right = std::max(b.right, words[i].right);
    b.bottom = std::max(b.bottom, words[i].bottom);
  }
  return b;
}

// ---------------------------------------------------------------- line measurements

void CTextLineMetrics::HyphenOrUnderscore(CTextResult& c) const {
  if (c.text != "-") return;
  bool low;
  if (HasAnchor2()) {
    low = Baseline(CentreX(c)) - c.Height() < c.bottom;
  } else if (ay != 0) {
    low = !(c.bottom <= ay - 3 * c.Height());
  } else {
    const int e = (c.top + c.bottom) / 2;
    low = !(std::abs(e - regularBottom) >= std::abs(e - (regularBottom + regularTop) / 2) ||
            std::abs(c.bottom - regularBottom) >= c.Height());
  }
  if (low) c.text = "_";
}

void CTextLineMetrics::CheckDot(CTextResult& c) const {
  if (c.text != ".") return;
  bool keep;
  if (HasAnchor2()) {
    keep = Baseline(CentreX(c)) - c.Height() < c.bottom;
  } else if (ax != 0) {
    keep = ay - c.Height() < c.bottom;
  } else {
    const int e = (c.top + c.bottom) / 2;
    keep = std::abs(e - (regularBottom + regularTop) / 2) <= std::abs(e - regularBottom) ||
           std::abs(c.bottom - regularBottom) < c.Height();
  }
  if (!keep) c.text = "*";
}

// ---------------------------------------------------------------- piece merging

const CTextLineMetrics* CCharRecognizer::MetricsOfLine(uint32_t lineId) const {
  for (const CTextLineMetrics& m : metrics_)
    if (static_cast<uint32_t>(m.lineId) == lineId) return &m;
  return nullptr;
}

double CCharRecognizer::MergeTwo(CTextResult& r, const CTextResult& n) {
  if (r.state == 2 && n.state == 2) return 0;
  if (!regionImage_) return 0;
  const GlyphBox u{std::min(r.left, n.left) - regionX_, std::min(r.top, n.top) - regionY_,
                   std::max(r.right, n.right) - regionX_, std::max(r.bottom, n.bottom) - regionY_};
  CTextResult reading = r;
  int count = 0;
  const double score = ClassifyGlyph(*regionImage_, u, reading, false, false, count, u.left, u.top);
  if (score > 0) {
    r.left = u.left + regionX_;
    r.top = u.top + regionY_;
    r.right = u.right + regionX_;
    r.bottom = u.bottom + regionY_;
    r.state = 1;
    r.alternative.clear();
    r.text = reading.text;
  }
  return score;
}

void CCharRecognizer::MergePieces() {
  size_t m = 0;
  size_t i = 0;
  while (i < chars_.size()) {
    while (m < metrics_.size() && static_cast<uint32_t>(metrics_[m].lineId) != chars_[i].lineId) ++m;
    if (m >= metrics_.size()) return;
    const CTextLineMetrics& M = metrics_[m];
    if (i + 1 >= chars_.size() || chars_[i + 1].lineId != chars_[i].lineId) {
      ++i;
      continue;
    }
    CTextResult& r = chars_[i];
    const CTextResult& n = chars_[i + 1];
    const int gap = n.left - r.right;
    bool removeNext = false, removeFirst = false;
    if (r.state == 3 && n.left < r.right && r.right - n.left >= n.Width() / 2.0) {
      removeNext = true;
    } else if (n.state == 3 && n.left < r.right && r.right - n.left >= r.Width() / 2.0) {
      removeFirst = true;
    } else if (!r.Accepted() && gap < 5 && (!n.Accepted() || n.Width() < 2 * r.Width())) {
      removeNext = MergeTwo(r, n) > 0;
    } else if (!r.text.empty() && !n.text.empty()) {
      const char a = r.text[0], b = n.text[0];
      const bool stroke = a == 'l' || a == 'I';
      const bool thin = stroke && (b == 'l' || b == 'I' || b == '*');
      if (thin && r.Height() > 0 && static_cast<double>(n.Height()) / r.Height() < 0.7 && gap <= r.Width()) {
        removeNext = MergeTwo(r, n) > 0;
      } else if (stroke && (b == 'l' || b == 'I') && !M.IsTall(r) && !M.IsTall(n) && gap <= r.Width()) {
        removeNext = MergeTwo(r, n) > 0;
      }
    }
    if (removeNext || removeFirst) {
      chars_.erase(chars_.begin() + static_cast<std::ptrdiff_t>(removeNext ? i + 1 : i));
      // The walk goes on after the pair.
      ++i;
    } else {
      ++i;
    }
  }
}

// ---------------------------------------------------------------- corrections

bool CCharRecognizer::ReadAgainInRegion(CTextResult& c) {
  if (!regionImage_) return false;
  const GlyphBox b{c.left - regionX_, c.top - regionY_, c.right - regionX_, c.bottom - regionY_};
  if (!(0.99 * CountSetPixels(b) > c.pixelCount)) return false;
  CTextResult reading = c;
  int count = 0;
  if (ClassifyGlyph(*regionImage_, b, reading, false, false, count, b.left, b.top) <= 0) return false;
  c.text = reading.text;
  return true;
}

void CCharRecognizer::CorrectChar(const CTextLineMetrics& M, CTextResult& c) {
  M.HyphenOrUnderscore(c);
  M.CheckDot(c);
  if (!c.Accepted()) {
    if (c.Width() <= 0.55 * M.averageWidth) c.text = "~";
    else if (c.Width() >= 1.5 * M.averageWidth) c.text = "*";
    else if (M.Descends(c)) c.text = "$";
    else if (M.IsTall(c)) c.text = "^";
    else c.text = "@";
    return;
  }
  const int h = c.Height();
  // Without a second anchor the baseline is level at the first one.
  const double base = M.HasAnchor2() ? M.Baseline(CentreX(c)) : M.ay;
  if ((Contains(c.text, "l9y5") || Contains(c.alternative, "l9y5")) && h <= 0.8 * M.averageHeight &&
      base + 0.3 * h < c.bottom) {
    c.text = ",";
    return;
  }
  if (h < 0.4 * M.averageHeight && !Contains(c.text, "._-',")) {
    c.text = "*";
    return;
  }
  if (Contains(c.text, "QWERTYUIOPASDFGHJKLZXCVBNMqtypdfghklb")) {
    const double cap = M.capitalCount < 2 ? M.highHeight
                                          : static_cast<double>(M.capitalHeightSum) / M.capitalCount;
    if (std::ceil(2 * cap / 3) >= h) ReadAgainInRegion(c);
  }
  if (!Contains(c.text, "qypjgf)(") && M.Descends(c)) ReadAgainInRegion(c);
  if (M.regularCount > 1 && M.SmallPToCapital(c)) c.text = "P";
  // Letters whose capitals differ only in size, the umlauted o and u among them.
  if (Contains(c.text, "cosuvxzw\xF6\xFC") && M.IsTall(c))
    for (char& ch : c.text) {
      const unsigned char u = static_cast<unsigned char>(ch);
      ch = (u == 0xF6 || u == 0xFC) ? static_cast<char>(u - 0x20) : static_cast<char>(std::toupper(u));
    }
}

// ---------------------------------------------------------------- words

void CCharRecognizer::AddWord(CTextResult w) {
  if (w.state < 0) return;
  std::string& t = w.text;
  if (t.size() > 1) {
    if (Has(t, "O") && Contains(t, "234567890")) ReplaceAll(t, 'O', '0');
    if (Has(t, "l") && Contains(t, "234567890")) ReplaceAll(t, 'l', '1');
    if (Has(t, "I") && Contains(t, "234567890")) ReplaceAll(t, 'I', '1');
    if (Has(t, "l") && !Contains(t, "qwertyuiopkjhgfdsazxcvbnm") && !Has(t, "ll")) ReplaceAll(t, 'l', 'I');
    // Between a letter and a small letter an I or a 1 is the l of a serif face ("AIlegro").
    for (size_t k = 1; k + 1 < t.size(); ++k)
      if ((t[k] == 'I' || t[k] == '1') && std::isalpha(static_cast<unsigned char>(t[k - 1])) && t[k + 1] >= 'a' &&
          t[k + 1] <= 'z')
        t[k] = 'l';
  }
  static const char kWordy[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789&%\xE4\xC4\xFC\xDC\xF6\xD6\xDF";
  if (!Contains(t, kWordy) && !Contains(t, "%&?!/=();:-_")) return;
  words_.push_back(std::move(w));
}

// The narrowest paper between the ink of the word so far and the next character, row by row
// in the lower half of the line's letters (above the baseline); -1 when no row holds ink of
// both or there is no region image.
static int LowerInkGap(const CImage* image, int ox, int oy, const CTextResult& W, const CTextResult& c, double base,
                       int letterHeight) {
  if (!image) return -1;
  const int y0 = std::max({W.top, c.top, static_cast<int>(base - 0.5 * letterHeight)});
  const int y1 = std::min({W.bottom, c.bottom, static_cast<int>(base) + 1});
  int best = -1;
  for (int y = y0; y < y1; ++y) {
    int right = -1;
    for (int x = W.right - 1; x >= W.left && x >= W.right - 2 * letterHeight; --x)
      if (image->GetPixel(x - ox, y - oy)) {
        right = x;
        break;
      }
    int left = -1;
    for (int x = c.left; x < c.right; ++x)
      if (image->GetPixel(x - ox, y - oy)) {
        left = x;
        break;
      }
    if (right < 0 || left < 0) continue;
    const int g = std::max(0, left - right - 1);
    if (best < 0 || g < best) best = g;
  }
  return best;
}

void CCharRecognizer::BuildWords() {
  if (chars_.empty()) return;
  const CTextLineMetrics* M = MetricsOfLine(chars_[0].lineId);
  if (!M) M = metrics_.empty() ? nullptr : &metrics_[0];
  if (!M) return;
  CorrectChar(*M, chars_[0]);
  ReadLongLine(*M, chars_[0]);
  CTextResult W = chars_[0];
  for (size_t i = 1; i < chars_.size(); ++i) {
    CTextResult& c = chars_[i];
    // In an italic face the bar may start left of the raised o.
    const bool barFirst = i + 1 < chars_.size() && NumeroSign(W, chars_[i + 1], chars_[i]);
    if (barFirst || (i + 1 < chars_.size() && NumeroSign(W, chars_[i], chars_[i + 1]))) {
      // The raised o and its bar are one letter "o" after the N; the bar is passed over.
      if (barFirst) c = chars_[i + 1];
      c.text = "o";
      c.alternative.clear();
      c.state = std::max(c.state, 1);
      chars_.erase(chars_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
    if (LetterRejectedInWord(*M, W, c, i + 1 < chars_.size() ? &chars_[i + 1] : nullptr)) {
      // The tree's own best letter: dropping the glyph would cut the word.
      c.text = c.alternative.substr(0, 1);
      c.alternative.clear();
      c.state = 1;
    }
    if (!c.Accepted()) {
      const double base = M->HasAnchor2() ? M->Baseline(CentreX(c)) : M->ay;
      if (Contains(c.alternative, "l19y5") && c.right > W.right && c.Height() <= 0.8 * M->averageHeight &&
          base + 0.3 * c.Height() < c.bottom) {
        W.right = c.right;
        W.top = std::min(W.top, c.top);
        W.text += ",";
      } else if (c.Height() < 0.45 * W.Height()) {
        continue;
      }
    }
    if (c.lineId == W.lineId) {
      CorrectChar(*M, c);
      double g = std::max(0, c.left - W.right);
      if (!c.text.empty() && c.text[0] == '.') g = std::max(1.0, g - c.Width() / 2.0);
      if (!W.text.empty() && W.text.back() == 'f') g += M->averageWidth / 5;
      const double a = M->letterGapMean, b = M->wordGapMean;
      const double tolerance = b > 10 ? 0.1 * b : 0.25 * b;
      bool join;
      // A gap narrower than a quarter of the line's mean letter width is kerning, never a space,
      // whatever the two gap means of a short line say.
      if (M->averageWidth > 0 && g < 0.25 * M->averageWidth) join = true;
      else if (std::abs(g - a) < tolerance) join = g <= b;
      else if (AllCapitals(W.text) && g < 0.25 * c.Width()) join = true;
      else if (g > 2.5 * a) join = false;
      else join = g <= b;
      // A gap already twice the letter gaps, measured between boxes, understates the space
      // before a letter with a slanted side or after one with an overhang ("der Wind", "of
      // Voice"): the ink further apart than the word gaps, row by row low in the line, is a space.
      if (join && a > 0 && g > 2 * a && g <= 2.5 * a && std::abs(g - a) >= tolerance && !AllCapitals(W.text)) {
        const double base = M->HasAnchor2() ? M->Baseline(CentreX(c)) : M->ay;
        if (LowerInkGap(regionImage_, regionX_, regionY_, W, c, base, M->averageHeight) > b) join = false;
      }
      ReadLongLine(*M, c);
      if (join && (LongLine(*M, c) || LongLine(*M, W))) {
        // The line read twice (by the tree and by the net) is one word.
        if (c.left >= W.left && c.right <= W.right) continue;
        join = false;
      }
      if (join) {
        const bool inside = c.bottom < W.top && c.top > W.bottom;
        if (c.right > W.right && (c.Accepted() || inside)) {
          W.right = c.right;
          W.top = std::min(W.top, c.top);
          W.bottom = std::max(W.bottom, c.bottom);
          W.text += c.text;
          W.alternative += c.alternative;
          W.state = std::max(W.state, c.state);
          W.flag += c.flag;
        }
      } else {
        AddWord(W);
        W = c;
      }
    } else {
      AddWord(W);
      const CTextLineMetrics* next = MetricsOfLine(c.lineId);
      if (next) M = next;
      CorrectChar(*M, c);
      ReadLongLine(*M, c);
      W = c;
    }
  }
  AddWord(W);
}

void CCharRecognizer::GroupWordsIntoLines() {
  std::stable_sort(words_.begin(), words_.end(), [](const CTextResult& a, const CTextResult& b) {
    if (a.lineOrder != b.lineOrder) return a.lineOrder < b.lineOrder;
    return a.left < b.left;
  });
  bool first = true;
  uint32_t id = 0;
  for (const CTextResult& w : words_) {
    if (first || w.lineId != id) {
      CTextLine line;
      line.left = w.left;
      line.top = w.top;
      line.right = w.right;
      line.bottom = w.bottom;
      lines_.push_back(std::move(line));
      first = false;
      id = w.lineId;
    }
    lines_.back().words.push_back(w);
  }
}
