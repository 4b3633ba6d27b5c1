#pragma once
// Key-signature recognisers that walk every stave of a page from left to right: they find the
// first two signs of a row by the shape of their strokes in the page's black-pixel columns,
// let the classifier confirm each sign, extend the row sign by sign at the positions the clef
// prescribes and write one candidate per row. This header holds the base with its column
// profiles and the sharp recognisers; flats and naturals have headers of their own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/StaveTable.h"
#include "recog/signs/KeySignatureCandidate.h"

namespace cant::recog {

class CRecogRunLengths;

// Symbol labels of the classifier for key-signature signs; 171 rejects.
enum SignLabel : int { kLabelSharp = 120, kLabelFlat = 121, kLabelNatural = 122 };

// The classifier's answer for a box of the page image (its best label; 0 when it has none).
class ISignClassifier {
 public:
  virtual ~ISignClassifier() = default;
  virtual int ClassifySign(const CRecogBox& box) = 0;
};

// Black counts of the four columns x .. x + 3 in the band one line spacing tall around a
// staff position (lines taken at x): what a column scan reads, kept for one stave so that the
// recognisers scanning it one after the other count each column once.
class StripCountCache {
 public:
  static constexpr int kLowest = -16, kPositions = 48;
  using Counts = std::array<int16_t, 4>;
  void Reset(int left, int count) {
    left_ = left;
    count_ = std::max(count, 0);
    for (auto& v : byPosition_) v.clear();
  }
  // The entry of (position, x), its first count -1 until filled; null outside the cache.
  Counts* At(int position, int x) {
    const int p = position - kLowest;
    if (p < 0 || p >= kPositions || x < left_ || x >= left_ + count_) return nullptr;
    auto& v = byPosition_[p];
    if (v.empty()) v.assign(static_cast<size_t>(count_), Counts{-1, -1, -1, -1});
    return &v[x - left_];
  }

 private:
  int left_ = 0, count_ = 0;
  std::array<std::vector<Counts>, kPositions> byPosition_;
};

// One stave as the recognisers see it: its page-wide index, its detected record (line
// spacing, ends, line samples) and its vertical segment rectangles (stored by decreasing
// left edge), read by the flat recognisers.
struct KeySignStave {
  int index = 0;
  const RecogStaveRecord* record = nullptr;
  const CRecogBox* segments = nullptr;
  int segmentCount = 0;
  // The lines interpolated at columns lineLeft .. lineLeft + lineCount - 1 (may be null).
  const CStaveLineSet* lines = nullptr;
  int lineLeft = 0;
  int lineCount = 0;
  StripCountCache* counts = nullptr;  // may be null
};

// What a recogniser works with: the page's run tables, a work buffer as wide as the page, the
// classifier, and the number of candidate records it may fill.
struct KeySignPage {
  const CRecogRunLengths* runs = nullptr;
  int16_t* buffer = nullptr;
  ISignClassifier* classifier = nullptr;
  int capacity = 128;
};

// The expected black shape of one vertical stroke: strips one line spacing tall centred on
// staff positions, each at least (black) or at most (white) a per-mille darkness.
struct ColumnProfile {
  struct Rule {
    int position = 0;
    int threshold = 0;
    uint8_t black = 0;
  };
  static constexpr int kMaxRules = 20;
  std::array<Rule, kMaxRules> rules{};
  int count = 0;
  int centre = 0;
  void Add(int position, int threshold, bool black) {
    if (count < kMaxRules) rules[count++] = {position, threshold, static_cast<uint8_t>(black ? 1 : 0)};
  }
};

struct SignRange {
  int x = 0;
  int width = 0;
};

struct StrokePair {
  CRecogBox left, right;
};

// The clef's sign positions (staff positions from the top line); a table not listed leaves
// `out` as it was.
void GetKeySignaturePositions(bool flats, int clefTable, int* out);

class KeySignatureRecognizer {
 public:
  explicit KeySignatureRecognizer(const KeySignPage& page) : page_(page) {}
  virtual ~KeySignatureRecognizer() = default;

  // Every stave in order; candidates accumulate over the page. Returns their number.
  virtual int RecognizeAll(const KeySignStave* staves, int staveCount, KeySignatureCandidate* candidates);
  virtual int RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates, int n);
  virtual void InitCandidate(KeySignatureCandidate&) {}
  virtual int FindFirst(const KeySignStave&, int, KeySignatureCandidate&) { return -1; }
  virtual void FindRest(const KeySignStave&, KeySignatureCandidate&) {}

  // First column of the range (refined by the strips' votes) where every rule holds; -1.
  int ScanProfile(const KeySignStave& stave, SignRange range, const ColumnProfile& profile);
  // The middle of the darkest run of 2-column strips around x (three line spacings tall).
  int RefineX(const KeySignStave& stave, int x, int position);
  StrokePair FindStrokePair(const KeySignStave& stave, SignRange range, const ColumnProfile& first,
                            const ColumnProfile& second);
  // The next stroke pair of a search from x to the stave's right end - 10, moving x past the
  // pair's left stroke (and at least 2 past the previous start, kept in `prev`); false when
  // the search is over (no left stroke left).
  bool NextStrokePair(const KeySignStave& stave, int& x, int& prev, const ColumnProfile& first,
                      const ColumnProfile& second, StrokePair& pair);

  // Black pixels of columns left .. right - 1, rows top .. bottom - 1; 0 off the page.
  int StripBlack(int left, int top, int right, int bottom) const;
  int StripBlack(const CRecogBox& b) const { return StripBlack(b.x, b.y, b.x + b.width, b.y + b.height); }
  // Black pixels of one column, rows top .. bottom - 1; 0 off the page.
  int ColumnBlack(int x, int top, int bottom) const;
  CStaveLineSet LinesAt(const KeySignStave& stave, int x) const;
  bool Confirm(const CRecogBox& box, int label) const;
  static int Spacing(const KeySignStave& stave) { return stave.record ? stave.record->lineSpacing : 0; }
  static int RightX(const KeySignStave& stave) { return stave.record ? stave.record->right : 0; }
  static int LeftX(const KeySignStave& stave) { return stave.record ? stave.record->left : 0; }

 protected:
  const KeySignPage& page_;
};

class SharpSignatureRecognizer : public KeySignatureRecognizer {
 public:
  using KeySignatureRecognizer::KeySignatureRecognizer;
  int RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates, int n) override;
  virtual void BuildProfiles(ColumnProfile*) {}
  virtual void GetPositions(int*) {}
  virtual bool AcceptCandidate(const KeySignStave&, const StrokePair&, const StrokePair&) { return true; }

  int FindSecondStem(const KeySignStave& stave, int x, int position);
  bool MakeStemBoxes(const KeySignStave& stave, int x, int position, CRecogBox& left, CRecogBox& right);
  bool StemsAlike(const CRecogBox& left, const CRecogBox& right) const;
  bool IsLightBetween(const KeySignStave& stave, const StrokePair& pair, int position, int threshold, int margin);
  CRecogBox ConfirmSharp(const CRecogBox& left, const CRecogBox& right, int position, const KeySignStave& stave);
  void ExtendSharps(const KeySignStave& stave, const CRecogBox& firstLeft, const StrokePair& second,
                    KeySignatureCandidate& c, const ColumnProfile* profiles, const int* positions);
  static int MeanStep(const KeySignatureCandidate& c);
};

class TrebleSharpSignatureRecognizer : public SharpSignatureRecognizer {
 public:
  using SharpSignatureRecognizer::SharpSignatureRecognizer;
  void InitCandidate(KeySignatureCandidate& c) override;
  void BuildProfiles(ColumnProfile* profiles) override;
  void GetPositions(int* positions) override;
  bool AcceptCandidate(const KeySignStave& stave, const StrokePair& first, const StrokePair& second) override;
};

class BassSharpSignatureRecognizer : public SharpSignatureRecognizer {
 public:
  using SharpSignatureRecognizer::SharpSignatureRecognizer;
  void InitCandidate(KeySignatureCandidate& c) override;
  void BuildProfiles(ColumnProfile* profiles) override;
  void GetPositions(int* positions) override;
  bool AcceptCandidate(const KeySignStave& stave, const StrokePair& first, const StrokePair& second) override;
};

// Sharps of the C clefs (tenor, alto, soprano tables), found by pairs of strokes.
class CClefSharpSignatureRecognizer : public SharpSignatureRecognizer {
 public:
  using SharpSignatureRecognizer::SharpSignatureRecognizer;
  int RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates, int n) override;
  int FindFirst(const KeySignStave& stave, int x, KeySignatureCandidate& c) override;
  void FindRest(const KeySignStave& stave, KeySignatureCandidate& c) override;
  bool AcceptCandidate(const KeySignStave& stave, const StrokePair& first, const StrokePair& second) override;
  // The stroke of a sign at position p: black where it stands, white well above and below.
  static void BuildStrokeProfile(int position, ColumnProfile& profile);
  bool PairShapeFits(const KeySignStave& stave, const StrokePair& first, const StrokePair& second);
  void SetTable(const int* table) { table_ = table; }

 private:
  const int* table_ = nullptr;
};

}  // namespace cant::recog
