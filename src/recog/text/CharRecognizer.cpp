/*
 * Reads glyph images as characters and collects them, sorted by left edge, in one list. A
 * component goes through ClassifyGlyph, which tries dot and dash, then the tree, then a second
 * reading in the region image, and last a cut into two parts that are read by the same method.
 * Pieces gather in pending_ on the way, and FlushPieces moves them to chars_ or replaces them by
 * one rejected result. All steps share picture_, which holds only the glyph attached last, so
 * anything that needs it must run before another glyph is read.
 */
#include "recog/text/CharRecognizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "recog/text/LinearClassifiers.h"
#include "recog/text/SvmTree.h"
#include "recog/text/TextImage.h"
#include "recog/text/TextModels.h"

namespace {

// The tree of the built-in tables, built once: every text reader of every thread reads it (a
// page reads many small boxes, each with a reader of its own).
std::shared_ptr<const CSVM> BuiltInTree() {
  // The language makes the first initialisation of a local static thread-safe, so readers starting
  // together still build one tree.
  static const std::shared_ptr<const CSVM> tree = BuildSvmTree(BuiltInTextModels());
  return tree;
}

}  // namespace

// The extractor keeps the address of this object's own picture, which is one reason the class
// cannot be copied.
CCharRecognizer::CCharRecognizer() : models_(BuiltInTextModels()), tree_(BuiltInTree()) {
  extractor_.SetPicture(&picture_);
}

CCharRecognizer::CCharRecognizer(const TextModelSet& models)
    : models_(models), tree_(BuildSvmTree(models)) {
  extractor_.SetPicture(&picture_);
}

CCharRecognizer::~CCharRecognizer() = default;

// Only the pointer is stored, so the image must outlive its use here. The offsets are added to
// piece positions in FlushPieces; a null image turns the second reading off.
void CCharRecognizer::SetRegionImage(const CImage* image, int x, int y) {
  regionImage_ = image;
  regionX_ = x;
  regionY_ = y;
}

std::string CCharRecognizer::ClassifyCharacter(const CVector& features) {
  if (!models_.trained) return "*";
  std::string a = tree_->Classify(features);
  // A longer label starting with g or G stands for the sharp s, byte DF in Latin-1.
  if (a.size() > 1 && (a[0] == 'g' || a[0] == 'G')) a = "\xDF";
  return a;
}

bool CCharRecognizer::IsOutlier(const CVector& features, char c0, char c1) const {
  return IsFeatureOutlier(models_, features.Data(), c0, c1);
}

// Answers a reference to current_, which the next call overwrites, so callers copy it. State 1 is
// a reading, -1 a rejection by the tree and -2 an outlier. The sharp s returns early, without
// outlier test or flag.
CTextResult& CCharRecognizer::Classify(CGlyphFeatureExtractor& extractor, const GlyphBox& box) {
  extractor.FillFeatures(kGlyphFeatureCount, features_);
  std::string label = ClassifyCharacter(features_);
  current_.left = box.left;
  current_.top = box.top;
  current_.right = box.right;
  current_.bottom = box.bottom;
  if (label == "\xDF") {
    current_.text = label;
    current_.alternative.clear();
    current_.state = 1;
    return current_;
  }
  if (!label.empty() && label[0] == '*') {
    current_.state = -1;
  } else {
    // A two-character label is passed as prefix and letter, a single one with a zero prefix: "sa"
    // gives 's' and 'a', "b" gives 0 and 'b'.
    const char c0 = label.size() == 2 ? label[0] : 0;
    const char c1 = label.size() == 2 ? label[1] : (label.empty() ? 0 : label[0]);
    if (IsOutlier(features_, c0, c1)) {
      label = "*" + label;
      current_.state = -2;
    }
  }
  // Both kinds of rejection end here. An outlier "*b" becomes text "*" with "b" kept as the
  // alternative, while a plain "*" leaves the alternative empty.
  if (!label.empty() && label[0] == '*') {
    current_.alternative = label.substr(1);
    current_.text = "*";
    return current_;
  }
  current_.text = LabelToText(label);
  current_.alternative.clear();
  current_.state = 1;
  current_.flag = CCharFlagModel::ComputeFlag(models_, features_);
  return current_;
}

// The picture's top is in image rows and its bottom is inclusive. With yOffset 10, top 13 and
// bottom 20, box.top moves down by 3 and the height becomes 8. Left and right stay as they are.
int CCharRecognizer::AttachAndTrim(const CImage& image, GlyphBox& box, int xOffset, int yOffset) {
  picture_.AttachNormalized(&image, box.left, box.top, box.right, box.bottom, xOffset, yOffset);
  const int trimmedTop = picture_.GetTop();
  const int trimmedHeight = picture_.GetBottom() - picture_.GetTop() + 1;
  box.top += trimmedTop - yOffset;
  box.bottom = box.top + trimmedHeight;
  return trimmedTop;
}

// The score is 0 for a refused glyph, 0.25 for a thin mark and 1 for other characters, and n grows
// by the pieces counted. The box is a copy, so the caller's box keeps its untrimmed rows.
double CCharRecognizer::ClassifyGlyph(const CImage& image, GlyphBox box, CTextResult& r,
                                      bool splitAllowed, bool collect, int& n, int xOffset,
                                      int yOffset) {
  // A further cut that can no longer give two single letters is dropped whatever its parts read.
  if (twoLettersFrom_ != kNoRetry && !CanStillReadTwoLetters(twoLettersFrom_, 0, 0)) return 0;
  if (box.Height() < 2 || box.Width() > 350) {
    r.text = "*";
    r.alternative.clear();
    return 0;
  }
  // From here on yOffset is the first row of the trimmed glyph, which the dot test and the cut
  // parts rely on to read the right pixels.
  yOffset = AttachAndTrim(image, box, xOffset, yOffset);
  if (box.Height() < 12) {
    if (box.Width() < 12 && TestDot(box, image, xOffset, yOffset)) {
      r.text = ".";
      r.alternative.clear();
      r.state = 1;
      ++n;
      return 0.25;
    }
    if (TestDash(box)) {
      r.text = "-";
      r.alternative.clear();
      r.state = 1;
      ++n;
      return 0.25;
    }
    // Glyphs of 7 to 11 rows that are neither dot nor dash still go on to the tree.
    if (box.Height() <= 6) {
      r.text = "*";
      r.alternative.clear();
      return 0;
    }
  }
  extractor_.ComputeMaps(0);
  {
    // Assigning the whole result would wipe these two fields, which Classify does not set for this
    // glyph.
    const int pixels = r.pixelCount, mark = r.markValue;
    r = Classify(extractor_, box);
    r.pixelCount = pixels;
    r.markValue = mark;
  }
  if (r.Accepted()) {
    ++n;
    if (n > 1) r.state = 2;
    if (collect) AddPiece(r);
    // At 0.25 a lone mark passes ClassifyComponent only because it is a single piece; a cut that
    // yields nothing but such marks stays below the 0.5 needed there.
    return r.text.find_first_of(".-=_/") != std::string::npos ? 0.25 : 1.0;
  }
  double score = 0;
  if (collect && n == 0 && regionImage_) {
    const int count = CountSetPixels(box);
    // The region must show clearly more ink than the component had: against 90 pixels, a count of
    // 100 passes (95 > 90) and one of 94 does not (89.3).
    if (0.95 * count > r.pixelCount) {
      const std::string alt = r.alternative;
      // Passing false for both splitting and collecting keeps this nested call from cutting the
      // glyph or starting yet another reading.
      const double s = ClassifyGlyph(*regionImage_, box, r, false, false, n, box.left, box.top);
      if (s > 0) r.state = 3;
      else r.alternative = alt;
      r.pixelCount = count;
      // The nested call may have counted the glyph already; it is counted once, further down.
      n = 0;
      score = s;
    }
  }
  // Only glyphs at least 15 wide and half as wide as high are cut, so 20 by 40 qualifies and 14 by
  // 20 does not.
  if (splitAllowed && !r.Accepted() && box.Height() > 0 &&
      static_cast<double>(box.Width()) / box.Height() >= 0.5 && box.Width() >= 15) {
    // Reading the parts overwrites r, so the whole glyph's alternative is put back afterwards.
    const std::string remembered = n == 0 ? r.alternative : std::string();
    const double s = SplitGlyph(box, image, r, n, xOffset, yOffset);
    if (!remembered.empty()) r.alternative = remembered;
    return s;
  }
  // An unread glyph counts as a piece too, which lets a component made of it alone keep its "*" in
  // the list.
  ++n;
  if (collect) AddPiece(r);
  return score;
}

// The score is the mean of both parts weighted by area and piece count. Parts 10 and 30 wide, 20
// high, one piece each, scoring 1 and 0.25 give (200 + 150) / (200 + 600) = 0.4375.
double CCharRecognizer::SplitAt(int c, const GlyphBox& box, const CImage& image, CTextResult& r, int& n,
                                 int xOffset, int yOffset, bool twoLettersOnly) {
  // The right edge is exclusive, so column c belongs to the right part alone and no pixel is read
  // twice.
  const GlyphBox lb{box.left, box.top, box.left + c, box.bottom};
  const GlyphBox rb{box.left + c, box.top, box.right, box.bottom};
  const size_t pending0 = pending_.size();
  int nl = n, nr = n;
  const double sl = ClassifyGlyph(image, lb, r, true, true, nl, xOffset, yOffset);
  if (twoLettersOnly && !CanStillReadTwoLetters(pending0, n, nl)) {
    // The caller keeps this cut only as two single letters; the left part already rules that
    // out, and the right part can only add pieces and counts.
    n = nl;
    return 0;
  }
  const double sr = ClassifyGlyph(image, rb, r, true, true, nr, xOffset + c, yOffset);
  n = nl + nr;
  const double h = box.Height();
  const double wl = lb.Width(), wr = rb.Width();
  const double den = wl * h * nl + wr * h * nr;
  // Two parts both refused unread (no piece) score 0.
  if (den == 0) return 0;
  return (sl * wl * h * nl + sr * wr * h * nr) / den;
}

double CCharRecognizer::SplitGlyph(const GlyphBox& box, const CImage& image, CTextResult& r, int& n,
                                   int xOffset, int yOffset) {
  // The cut column must be found first, because reading a part attaches another picture.
  int c = FindCutColumn();
  // Each part needs at least 3 columns: in a box 20 wide, a cut at 18 leaves 2 and is replaced by
  // 10.
  if (c < 3 || box.Width() - c < 3) c = box.Width() / 2;
  const size_t pending0 = pending_.size();
  const int n0 = n;
  const CTextResult r0 = r;
  // A part that is cut again during the trials gets one cut only; otherwise the trials would
  // multiply at each level.
  if (cutRetry_) return SplitAt(c, box, image, r, n, xOffset, yOffset);
  // The cut gave pieces that all read as characters.
  auto allRead = [&] {
    if (pending_.size() <= pending0 || n - n0 > 6) return false;
    for (size_t i = pending0; i < pending_.size(); ++i)
      if (!pending_[i].Accepted()) return false;
    return true;
  };
  // The cut gave two letters or digits.
  auto twoLetters = [&] {
    if (pending_.size() != pending0 + 2 || n - n0 != 2) return false;
    for (size_t i = pending0; i < pending_.size(); ++i) {
      const std::string& t = pending_[i].text;
      // Text may hold bytes above 127, and std::isalnum is undefined for negative values, hence
      // the cast.
      if (!pending_[i].Accepted() || t.size() != 1 || !std::isalnum(static_cast<unsigned char>(t[0]))) return false;
    }
    return true;
  };
  cutRetry_ = true;
  double score = SplitAt(c, box, image, r, n, xOffset, yOffset);
  if (allRead()) {
    cutRetry_ = false;
    return score;
  }
  // Two letters joined by their serifs (bold "Ar", "All", "gi") leave a stub of the one on the
  // other at the cut, and the tree rejects the stubbed part. Cuts a few columns to either side
  // free one part or the other; the first that reads as two letters is taken, else the first
  // cut. (Marks are not taken: a rejected "s" cut at another column reads "!?".)
  std::vector<CTextResult> firstPieces(pending_.begin() + static_cast<std::ptrdiff_t>(pending0), pending_.end());
  const CTextResult firstR = r;
  const int firstN = n;
  const double firstScore = score;
  bool found = false;
  // The nearest columns come first: from a cut at 10 the trials run 11, 9, 12, 8 and so on.
  for (int d : {1, -1, 2, -2, 3, -3, 4, -4}) {
    const int cc = c + d;
    if (cc < 3 || box.Width() - cc < 3) continue;
    // Each trial starts from the pieces, count and result that stood before the first cut.
    pending_.resize(pending0);
    n = n0;
    r = r0;
    // While this is set, SplitAt and ClassifyGlyph give up early on a hopeless cut. It must be
    // reset right after the trial, or later glyphs would be dropped unread.
    twoLettersFrom_ = pending0;
    score = SplitAt(cc, box, image, r, n, xOffset, yOffset, true);
    twoLettersFrom_ = kNoRetry;
    if (twoLetters()) {
      found = true;
      break;
    }
  }
  cutRetry_ = false;
  if (found) return score;
  // No trial succeeded, so the last one's leftovers give way to the saved outcome of the first
  // cut.
  pending_.resize(pending0);
  pending_.insert(pending_.end(), firstPieces.begin(), firstPieces.end());
  r = firstR;
  n = firstN;
  return firstScore;
}

bool CCharRecognizer::CanStillReadTwoLetters(size_t pending0, int n0, int nl) const {
  // Two letters are two pieces, each an accepted letter or digit, and a count nl + nr of
  // n0 + 2; the right part's count nr starts from n0 and only grows, so nl may not pass 2.
  (void)n0;
  // No piece at all still passes here; twoLetters makes the exact check once both parts are read.
  if (pending_.size() > pending0 + 2 || nl > 2) return false;
  for (size_t i = pending0; i < pending_.size(); ++i) {
    const std::string& t = pending_[i].text;
    if (!pending_[i].Accepted() || t.size() != 1 || !std::isalnum(static_cast<unsigned char>(t[0]))) return false;
  }
  return true;
}

// Looks for the column whose white run from the top or the bottom is longest, as touching letters
// usually meet in a short stretch of ink. Grid mode is switched off for the scan and restored, so
// the picture ends as it began despite the const_cast.
int CCharRecognizer::FindCutColumn() const {
  CNormalizedPictureInterface& p = const_cast<CNormalizedPictureInterface&>(picture_);
  const bool saved = p.GridMode();
  p.SetGridMode(false);
  const int last = p.bottom - p.top;
  // The longer of the two runs counts: 5 white rows above the ink and 12 below give 12.
  auto gap = [&](int x) {
    int a = 0;
    for (int y = 0; y < last && p.IsBlack(x, y) != 1; ++y) ++a;
    int b = 0;
    for (int y = last - 1; y >= 0 && p.IsBlack(x, y) != 1; --y) ++b;
    return std::max(a, b);
  };
  const int span = p.right - p.left;
  const int m = span / 2;
  int best = m, g = gap(m);
  const int limit = static_cast<int>(std::trunc(0.25 * span));
  // The search moves outwards from the middle over a quarter of the width: a span of 40 covers
  // columns 11 to 29. Only a strictly longer run replaces the best, so ties stay nearer the
  // middle.
  for (int k = 0; k < limit; ++k) {
    const int a = gap(m + k), b = gap(m - k);
    if (b > std::max(g, a)) best = m - k;
    else if (a > g) best = m + k;
    g = std::max(g, std::max(a, b));
  }
  p.SetGridMode(saved);
  return best;
}

// Follows the order of ClassifyGlyph, but leaves larger glyphs to the digit classifier and has no
// second reading in the region image.
double CCharRecognizer::ClassifyDigitGlyph(const CImage& image, GlyphBox box, CTextResult& r,
                                           bool splitAllowed, bool collect, int& n, int xOffset,
                                           int yOffset) {
  if (box.Height() < 2 || box.Width() > 350) {
    r.text = "*";
    r.alternative.clear();
    return 0;
  }
  const int trimmedTop = AttachAndTrim(image, box, xOffset, yOffset);
  if (picture_.GetInkDensity() == 1.0) {
    r.text = "*";
    r.alternative.clear();
    return 0;
  }
  if (box.Height() < 12) {
    if (box.Width() < 12 && TestDot(box, image, xOffset, trimmedTop)) {
      r.text = ".";
      r.alternative.clear();
      ++n;
      return 0.25;
    }
    if (TestDash(box)) {
      r.text = "-";
      r.alternative.clear();
      ++n;
      return 0.25;
    }
  }
  if (box.Height() < 7) {
    r.text = "*";
    r.alternative.clear();
    return 0;
  }
  extractor_.ComputeMaps(0);
  CDigitClassifier digits(models_);
  int best = -1;
  digits.Recognize(extractor_, box.left, box.top, box.right, box.bottom, *this, &best);
  // The classifier delivers its result through pending_, which must hold at least one piece here,
  // since back() on an empty vector is undefined.
  r.text = pending_.back().text;
  r.alternative = pending_.back().alternative;
  return r.text.find_first_of(".-=_/") != std::string::npos ? 0.25 : 1.0;
}

// A mark value of 0 returns before anything is flushed, so the character list stays unchanged. A
// positive one turns a vowel into its umlaut.
double CCharRecognizer::ClassifyComponent(const CImage& image, const GlyphBox& box, CTextResult& r,
                                          bool splitAllowed) {
  pending_.clear();
  const int m = r.markValue;
  if (m == 0) return -1;
  int n = 0;
  const double score = ClassifyGlyph(image, box, r, splitAllowed, true, n, 0, 0);
  r.left = box.left;
  r.top = box.top;
  r.right = box.right;
  r.bottom = box.bottom;
  if (m > 0) {
    static const char kFrom[] = "aAuUoO";
    static const char kTo[] = "\xE4\xC4\xFC\xDC\xF6\xD6";
    if (!r.text.empty()) {
      // std::strchr also matches the terminating zero, so *p is checked before the position is
      // used as an index.
      const char* p = std::strchr(kFrom, r.text[0]);
      if (p && *p) r.text = std::string(1, kTo[p - kFrom]);
    }
    // A marked component enters the list as one character over its whole box, whatever pieces were
    // read inside it.
    pending_.assign(1, r);
  }
  // One piece is kept whatever its score; several need an average of 0.5 and may not number more
  // than 6.
  const bool accept = (n <= 6 && score >= 0.5) || n == 1;
  FlushPieces(accept, r);
  return score;
}

double CCharRecognizer::ClassifyDigitComponent(const CImage& image, const GlyphBox& box,
                                               CTextResult& r, bool splitAllowed) {
  pending_.clear();
  int n = 0;
  const double score = ClassifyDigitGlyph(image, box, r, splitAllowed, true, n, 0, 0);
  r.left = box.left;
  r.top = box.top;
  r.right = box.right;
  r.bottom = box.bottom;
  const bool accept = (n <= 6 && score >= 0.5) || n == 1;
  FlushPieces(accept, r);
  return score;
}

void CCharRecognizer::FlushPieces(bool accept, CTextResult& r) {
  if (!accept) {
    pending_.clear();
    r.state = -1;
  }
  // The count is taken before r itself may be added, so the last line sees only pieces that were
  // really read.
  const size_t p = pending_.size();
  if (p == 0) {
    if (r.text.empty()) r.text = "*";
    pending_.push_back(r);
  }
  // Each piece is a copy shifted by the region's offset. Inserting before the first character
  // further right keeps chars_ sorted, with equal left edges in order of arrival.
  for (CTextResult piece : pending_) {
    piece.left += regionX_;
    piece.right += regionX_;
    piece.top += regionY_;
    piece.bottom += regionY_;
    auto it = std::find_if(chars_.begin(), chars_.end(),
                           [&](const CTextResult& c) { return c.left > piece.left; });
    chars_.insert(it, piece);
  }
  pending_.clear();
  // Several characters came out of one component, so r has no single reading to report.
  if (p > 1) r.text = "*";
}

// Measures the fill without the outermost pixels, which is why 3 by 3 is the least size. A 5 by 5
// box has 9 inner pixels and needs 8 set; 5 by 4 fails on its ratio of 1.25. A success adds the
// piece itself.
bool CCharRecognizer::TestDot(const GlyphBox& box, const CImage& image, int xOffset, int yOffset) {
  const int w = box.Width(), h = box.Height();
  if (w < 3 || h < 3) return false;
  int n = 0;
  for (int y = 1; y <= h - 2; ++y)
    for (int x = 1; x <= w - 2; ++x) n += image.GetPixel(xOffset + x, yOffset + y);
  const double fill = static_cast<double>(n) / ((w - 2) * (h - 2));
  const double ratio = static_cast<double>(w) / h;
  if (fill < 0.8 || ratio < 0.8 || ratio > 1.2) return false;
  CTextResult piece;
  piece.left = box.left;
  piece.top = box.top;
  piece.right = box.right;
  piece.bottom = box.bottom;
  piece.text = ".";
  piece.alternative = ".";
  piece.state = 1;
  AddPiece(piece);
  return true;
}

// Reads picture_, so the glyph must be attached first; like TestDot it adds its own piece on
// success.
bool CCharRecognizer::TestDash(const GlyphBox& box) {
  const int w = box.Width(), h = box.Height();
  if (w <= 2 || h <= 0 || static_cast<double>(w) / h < 1.5) return false;
  // A stroke one or two pixels thin (a lyric hyphen) is a dash when three times as long as
  // thick and filled along its whole box.
  if (h <= 2 && w < 3 * h) return false;
  const bool saved = picture_.GridMode();
  picture_.SetGridMode(false);
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += picture_.IsBlack(x, y) == 1;
  picture_.SetGridMode(saved);
  // For thin strokes the inner area would be zero or negative, so the whole box is used: 6 by 2
  // needs 10 of 12 pixels. For thicker ones the border counts as ink but not as area, so 12 by 4
  // needs more than 16.
  const int inner = h <= 2 ? w * h : (w - 2) * (h - 2);
  if (static_cast<double>(n) / inner <= 0.8) return false;
  CTextResult piece;
  piece.left = box.left;
  piece.top = box.top;
  piece.right = box.right;
  piece.bottom = box.bottom;
  piece.text = "-";
  piece.state = 1;
  AddPiece(piece);
  return true;
}

// The box is taken in the region image's own coordinates, without the region offset.
int CCharRecognizer::CountSetPixels(const GlyphBox& box) const {
  if (!regionImage_) return 0;
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) n += regionImage_->GetPixel(x, y);
  return n;
}

// An underscore prefix is dropped, and an s prefix names a mark by its position in the two tables:
// "sd" gives "." and "sq" gives "?". Unknown pairs come back unchanged.
std::string CCharRecognizer::LabelToText(const std::string& label) {
  if (label.size() == 2 && label[0] == '_') return label.substr(1);
  if (label.size() == 2 && label[0] == 's') {
    static const char kFrom[] = "acdefhijlmnqrst";
    static const char kTo[] = "',.!%#:;(-&?)/=";
    const char* p = std::strchr(kFrom, label[1]);
    if (p && *p) return std::string(1, kTo[p - kFrom]);
  }
  return label;
}

// A code is the character's ASCII value less 31, so 'A' is 34 and 'a' is 66; the switch keeps to
// the same offset. 0 means the label has no code.
int CCharRecognizer::LabelToCode(const std::string& label) {
  if (label.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(label[0]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c - 31;
    switch (c) {
      case '"': return 3;
      case '*': return 11;
      case ',': return 13;
      case '-': return 14;
      case '.': return 15;
      case ':': return 27;
      case ';': return 28;
      case '?': return 32;
      case '_': return 64;
      default: return 0;
    }
  }
  if (label.size() == 2 && label[0] == '_') return LabelToCode(label.substr(1));
  if (label.size() == 2 && label[0] == 's') {
    // Marks go through their text first: "sd" becomes "." and then 46 - 31 = 15. An unknown pair
    // keeps two characters and yields 0.
    const std::string t = LabelToText(label);
    if (t.size() != 1) return 0;
    return static_cast<unsigned char>(t[0]) - 31;
  }
  return 0;
}

// Reverses the offset of LabelToCode: 66 gives "a", and 95 gives "~", the last printable ASCII
// character.
std::string CCharRecognizer::CodeToText(int code, const std::string& unchanged) {
  if (code == 1) return " ";
  if (code >= 2 && code <= 95) return std::string(1, static_cast<char>(code + 31));
  return unchanged;
}
